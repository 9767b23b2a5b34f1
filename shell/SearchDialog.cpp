/*
 * Lets the user pick a field and type a value, and turns both into a MATCH filter expression.
 * vsFind drives it: the field list is parsed from one string, the dialog opens on the last field
 * and value, and each change of either input passes through rebuild(), which refreshes the
 * expression and its display. The two search buttons differ just in the flag they leave for the
 * caller. Cancelling empties the expression, so an empty result means there is nothing to search
 * for.
 */
#include "shell/SearchDialog.h"

#include <algorithm>
#include <cstdlib>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::shell {

// Splits at every bar and takes the parts in groups of three, one group per field. An empty part
// between two bars still counts, so the groups stay aligned.
std::vector<SearchField> parseSearchFields(std::string_view spec)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < spec.size()) {
        size_t bar = spec.find('|', start);
        if (bar == std::string_view::npos)
            bar = spec.size();
        parts.emplace_back(spec.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<SearchField> fields;
    // Parts left over after the last full group are ignored: seven parts give two fields.
    for (size_t i = 0; i + 2 < parts.size(); i += 3) {
        SearchField f{std::string(cutToChars(clip(parts[i]), 32)), clip(parts[i + 1]),
                      std::string(cutToChars(clip(parts[i + 2]), 32))};
        if (!f.name.empty() || !f.label.empty())
            fields.push_back(std::move(f));
    }
    return fields;
}

// A picture containing an s or S counts as text. For such a field a typed Mei becomes *Mei* and so
// matches anywhere, while Mei* is kept as typed because the user has set the wildcards. With other
// pictures the value goes in unchanged. The finished expression is cut to 1024 characters.
std::string searchExpression(const SearchField& field, std::string_view typed)
{
    std::string value(typed);
    bool wildcards = value.find_first_of("*?") != std::string::npos;
    bool textField = field.picture.find_first_of("sS") != std::string::npos;
    if (!wildcards && textField)
        value = "*" + clip(value) + "*";
    std::string expression = "MATCH(" + field.label + "," + enclosed(value, '\'', '\'') + ",17)";
    return std::string(cutToChars(expression, 1024));
}

SearchDialog::SearchDialog(ui::ContextRef context, std::string_view fieldSpec, const std::string& lastField,
                           const std::string& lastValue, QWidget* parent)
    : ui::Window("vsFind", context, parent), specFields_(parseSearchFields(fieldSpec))
{
    setWindowTitle(QStringLiteral("Suchen..."));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(ui::kPromptSpacing);
    fields_ = new QComboBox(this);
    for (auto& f : specFields_)
        fields_->addItem(QString::fromStdString(f.name));
    value_ = new QLineEdit(this);
    value_->setMinimumWidth(value_->fontMetrics().averageCharWidth() * 40);
    form->addRow(QStringLiteral("&Feld"), fields_);
    form->addRow(QStringLiteral("&Suchbegriff"), value_);
    layout->addLayout(form);
    shown_ = new QLabel(this);
    shown_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown_->setProperty("qavNoTranslate", true);
    shown_->setWordWrap(true);
    layout->addWidget(shown_);
    auto* buttons = new QHBoxLayout;
    suchen_ = new QPushButton(QStringLiteral("&Suchen"), this);
    weiter_ = new QPushButton(QStringLiteral("&Weiter"), this);
    abbrechen_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    suchen_->setDefault(true);
    weiter_->setAutoDefault(false);
    abbrechen_->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(suchen_);
    buttons->addWidget(weiter_);
    buttons->addWidget(abbrechen_);
    layout->addLayout(buttons);

    value_->setToolTip(QStringLiteral("Search for this value (wildcards accepted)"));
    // The last search value is kept in 60 characters.
    value_->setMaxLength(60);
    // Without fields the index is -1; selected() then gives null and search() refuses to finish.
    fields_->setCurrentIndex(specFields_.empty() ? -1 : 0);
    if (!clip(lastField).empty()) {
        // The combo box was filled in the order of specFields_, so the row found is also the index
        // there. A name that isn't listed leaves the first field chosen.
        int index = fields_->findText(QString::fromStdString(clip(lastField)));
        if (index >= 0) {
            fields_->setCurrentIndex(index);
            takePicture(specFields_[size_t(index)].picture);
        }
    }
    // Set after the length limits, since QLineEdit cuts a longer text to the maximum in force.
    if (!clip(lastValue).empty())
        value_->setText(QString::fromStdString(clip(lastValue)));

    // Connected only after the inputs are filled, so the opening values cause no rebuild of their
    // own; the single call at the end covers them.
    connect(fields_, &QComboBox::currentIndexChanged, this, &SearchDialog::rebuild);
    connect(value_, &QLineEdit::textChanged, this, &SearchDialog::rebuild);
    connect(suchen_, &QPushButton::clicked, this, [this] { search(false); });
    connect(weiter_, &QPushButton::clicked, this, [this] { search(true); });
    connect(abbrechen_, &QPushButton::clicked, this, &SearchDialog::reject);
    rebuild();
}

void SearchDialog::takePicture(const std::string& picture)
{
    // A text picture limits the length (within the 60 kept), a number stands right.
    if (picture.size() >= 2 && picture[0] == '@' && (picture[1] == 's' || picture[1] == 'S')) {
        // "@s20" allows 20 characters and "@s80" stays at 60; "@s" without digits reads as 0 and
        // leaves the limit alone.
        int width = std::atoi(picture.c_str() + 2);
        if (width > 0)
            value_->setMaxLength(std::min(width, 60));
    } else if (picture.size() >= 2 && picture[0] == '@' && (picture[1] == 'n' || picture[1] == 'N')) {
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// Points into specFields_, so the result is valid only while the dialog lives; null when no row is
// chosen.
const SearchField* SearchDialog::selected() const
{
    int i = fields_->currentIndex();
    return i >= 0 && size_t(i) < specFields_.size() ? &specFields_[size_t(i)] : nullptr;
}

std::string SearchDialog::chosenField() const
{
    const SearchField* f = selected();
    return f ? f->name : std::string();
}

std::string SearchDialog::typedValue() const { return value_->text().toStdString(); }

void SearchDialog::rebuild()
{
    const SearchField* f = selected();
    expression_ = f ? searchExpression(*f, typedValue()) : std::string();
    shown_->setText(QString::fromStdString(expression_));
}

void SearchDialog::search(bool next)
{
    if (!selected()) {
        Message("Select a field first.", "Error", Icon::Exclamation);
        return;
    }
    // Built anew just before closing, so the expression agrees with the field and value that
    // vsFind reads back.
    rebuild();
    findNext_ = next;
    finish(ui::Response::Completed);
}

void SearchDialog::reject()
{
    expression_.clear();
    finish(ui::Response::Cancelled);
}

// On cancel lastField and lastValue keep what the caller passed, findNext is 0 and the result is
// empty. Otherwise both take the dialog's inputs, and findNext is 1 for "Weiter" and 0 for
// "Suchen".
std::string vsFind(std::string_view fieldSpec, std::string& lastField, std::string& lastValue, int& findNext,
                   QWidget* parent)
{
    findNext = 0;
    SearchDialog w(data::threadContext(), fieldSpec, lastField, lastValue, parent);
    if (w.run() != ui::Response::Completed)
        return {};
    lastField = w.chosenField();
    lastValue = w.typedValue();
    findNext = w.findNext() ? 1 : 0;
    return w.expression();
}

} // namespace qav::shell

/*
 * Lets the user pick, list and edit stored SQL statements. The list works on a record buffer that
 * follows the selection, so the preview below it and the picker's result are both read from that
 * buffer. The edit form binds its entries to the same kind of buffer; its builder buttons first
 * take what was typed into the record, then extend the statement there and show it again. As a
 * picker the list runs on the caller's context, for maintenance on a fresh one.
 */
#include "sqltools/ui/SavedQueryWindows.h"

#include <QFont>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "runtime/FixedText.h"
#include "runtime/widgets/TextBox.h"
#include "sqltools/SavedQueries.h"
#include "sqltools/ui/FormRows.h"
#include "sqltools/ui/SelectTableField.h"

namespace qav::sqltools::ui {

using qav::ui::BrowseAction;
using qav::ui::LocatorKind;
using qav::ui::Request;
using qav::ui::SortOrder;

// The table name is cut to 40 characters and kept for the filter's second branch; it plays no part
// while the first tab is showing.
ListeSQL_QBEWindow::ListeSQL_QBEWindow(qav::ui::ContextRef context, std::string tableName, Request request,
                                       QWidget* parent)
    : qav::ui::BrowseWindow("ListeSQL_QBE", context, "SQLQuerries", request, parent),
      tableName_(std::string(cutToChars(tableName, 40)))
{
    setWindowTitle(QStringLiteral("Query-Liste"));
    qav::ui::BrowseList& l = list();
    l.addSortOrder({.tab = "Erstellt am", .key = "DESCRIPTIONKEY", .locator = LocatorKind::Step,
                    .locatorField = "SQLQBE:DESCRIPTION"});
    l.addSortOrder({.tab = "Beschreibung", .key = "KEY_SQLID", .locator = LocatorKind::Step});
    // The first tab lists every query that has a description, the second those meant
    // for the list's table.
    l.names().bind("Loc:filename2", [this] { return Value(tableName_); });
    // Both names are bound as functions, so the filter gets the tab and the table as they are when
    // it asks, and a change of tab needs no new filter text.
    l.names().bind("Loc:ByTable", [this] { return Value(int64_t(list().currentOrder() == 1 ? 1 : 0)); });
    l.setFilter("(Loc:ByTable = 0 AND SQLQBE:DESCRIPTION <> '') OR (Loc:ByTable = 1 AND SQLQBE:FileName = Loc:filename2)");
    l.addColumn({.caption = "Beschreibung", .field = "SQLQBE:DESCRIPTION", .picture = "@s60", .width = 48});
    l.addColumn({.caption = "Name", .field = "SQLQBE:Name", .picture = "@s20", .width = 16});
    // Digits are wider than the average character: room for a whole date.
    l.addColumn({.caption = "Datum", .field = "SQLQBE:Datum", .picture = "@D6.", .width = 12});
    l.addColumn({.caption = "Tabelle", .field = "SQLQBE:FileName", .picture = "@s20", .width = 12});
    l.setColours(qav::ui::salesListColours());
    // The preview handler and ListeSQL_QBE read ctx().SQLQBE directly; without this setting the
    // buffer need not hold the selected row.
    l.setBufferFollowsSelection(true);
    l.setUpdateProcedure([this](const qav::ui::UpdateCall& call) { return UpdateSQL_QBE1(ctx(), call, this); });

    queryView_ = new QPlainTextEdit(this);
    queryView_->setReadOnly(true);
    queryView_->setMaximumHeight(90);
    layout()->addWidget(queryView_);
    connect(&l, &qav::ui::BrowseList::rowChanged, this,
            [this] { queryView_->setPlainText(QString::fromStdString(clip(ctx().SQLQBE.QUERY.str()))); });

    // ListeSQL_QBE asks for Request::Select and gets this button; the list started by
    // startListeSQL_QBE does not.
    if (selectMode())
        addButton(QStringLiteral("&Select"), BrowseAction::Select);
    addMaintenanceButtons(*this);
    resize(820, 460);
}

UpdateSQL_QBE1Window::UpdateSQL_QBE1Window(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent)
    : qav::ui::UpdateForm("UpdateSQL_QBE1", context, "SQLQuerries", std::move(call), parent)
{
    setWindowTitle(request() == Request::Insert ? QStringLiteral("Adding a SFLQUERY Record")
                                                : QStringLiteral("Changing a saved query"));
    auto& Q = ctx().SQLQBE;
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);
    addEntryRows(*form, bindings(), this,
                 {{"Name", Q.Name, "@s20", "wer ?"},
                  {"Erstellt am", Q.Datum, "@D6."},
                  {"Tabelle", Q.FileName, "@s20", "Tabelle für Query"},
                  {"Beschreibung", Q.DESCRIPTION, "@s60", "Description"},
                  {"Headline", Q.HeadLine, "@s100", "Kopfzeile für Browse oder Exportfile"}});
    // The local pointer keeps the TextBox type for the binding call below, while the member is
    // only the plain Qt base type.
    auto* query = new TextBox(this);
    query_ = query;
    query_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow(QStringLiteral("QBE String"), query_);
    bindings().text(query, Q.QUERY);
    layout->addLayout(form);

    auto* builder = new QHBoxLayout;
    // Caption on the button first, text for the statement second: the words carry a leading blank,
    // the parentheses do not.
    const std::pair<const char*, const char*> appends[] = {{"(", "("}, {")", ")"}, {"AND", " AND"}, {"OR", " OR"}};
    for (const auto& [text, addition] : appends) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        // Each click handler holds its own copy of the text, since it runs long after the loop has
        // ended.
        std::string add = addition;
        connect(b, &QPushButton::clicked, this, [this, add] { append(add); });
        builder->addWidget(b);
        builders_.push_back(b);
    }
    auto* fields = new QPushButton(QStringLiteral("Feldliste"), this);
    connect(fields, &QPushButton::clicked, this, [this] {
        // Entries are taken before the field picker opens, so a refused entry stops the user here
        // and not after a field was chosen.
        if (!qav::ui::takeEntries(bindings()))
            return;
        std::string table = "ARCHIVK", field, picture;
        // Closed without a choice: the result is empty and nothing is appended.
        append(SelectTableField(table, field, picture, this));
    });
    builder->addWidget(fields);
    builders_.push_back(fields);
    builder->addStretch(1);
    layout->addLayout(builder);
    layout->addWidget(createButtonBar());
    resize(640, 420);
}

// The caption must match exactly; an unknown one gives null.
QPushButton* UpdateSQL_QBE1Window::builderButton(const QString& text) const
{
    for (auto* b : builders_)
        if (b->text() == text)
            return b;
    return nullptr;
}

bool UpdateSQL_QBE1Window::primeFields()
{
    // The running number: the highest so far plus one, read on a context of its own so
    // that the form's record buffer stays as primed.
    data::DataContext scan;
    auto& S = scan.SQLQBE;
    S.openDirect();
    int64_t highest = 0;
    if (S.errorCode() == data::NoError) {
        // Positioned behind the end of the key, one step back reads the last record. With 41 there
        // the new ID is 42; in an empty file the step fails, highest stays 0 and the first ID is
        // 1.
        S.setLast(S.KEY_SQLID);
        S.previous();
        if (S.errorCode() == data::NoError)
            highest = S.ID.value();
        S.closeDirect();
    }
    ctx().SQLQBE.ID = highest + 1;
    return true;
}

void UpdateSQL_QBE1Window::append(const std::string& addition)
{
    // The typed text must reach the record first: the addition is joined to the record's
    // statement, and displayAll then overwrites the box with it.
    if (!qav::ui::takeEntries(bindings()))
        return;
    auto& Q = ctx().SQLQBE;
    Q.QUERY = appendToQuery(Q.QUERY.str(), addition);
    bindings().displayAll();
}

std::optional<std::string> ListeSQL_QBE(data::DataContext& ctx, const std::string& tableName, QWidget* parent)
{
    ListeSQL_QBEWindow list(ctx, tableName, Request::Select, parent);
    if (list.run() != qav::ui::Response::Completed)
        return std::nullopt;
    // The list ran on the caller's context, so the chosen record is still in its buffer after the
    // window has closed.
    return clip(ctx.SQLQBE.QUERY.str());
}

bool startListeSQL_QBE(qav::ui::MdiHost* host)
{
    auto* window = new ListeSQL_QBEWindow(qav::ui::ContextRef::fresh(), "", Request::None);
    return window->start(host);
}

qav::ui::Response UpdateSQL_QBE1(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent)
{
    UpdateSQL_QBE1Window form(ctx, call, parent);
    return form.run();
}

} // namespace qav::sqltools::ui

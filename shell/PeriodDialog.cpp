#include "shell/PeriodDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"

namespace qav::shell {

PeriodDialog::PeriodDialog(ui::ContextRef context, QWidget* parent)
    : ui::Window("src_SelectionZeitraum", context, parent)
{
    setWindowTitle(QStringLiteral("Zeitraum bestimmen"));
    std::string year = std::to_string(qav::year(today()));
    fromYearText_ = year;
    toYearText_ = year;

    auto* layout = new QVBoxLayout(this);

    auto* years = new QGroupBox(QStringLiteral("Jahr"), this);
    auto* yearsRow = new QHBoxLayout(years);
    yearsRow->setSpacing(ui::kPromptSpacing);
    auto* abLabel = new QLabel(QStringLiteral("ab"), years);
    fromYear_ = new QLineEdit(years);
    auto* bisLabel = new QLabel(QStringLiteral("bis"), years);
    toYear_ = new QLineEdit(years);
    for (QLineEdit* e : {fromYear_, toYear_})
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    abLabel->setBuddy(fromYear_);
    bisLabel->setBuddy(toYear_);
    yearsRow->addWidget(abLabel);
    yearsRow->addWidget(fromYear_);
    yearsRow->addSpacing(12);
    yearsRow->addWidget(bisLabel);
    yearsRow->addWidget(toYear_);
    yearsRow->addStretch(1);
    layout->addWidget(years);

    auto* months = new QGroupBox(QStringLiteral("Monat"), this);
    auto* grid = new QGridLayout(months);
    std::vector<std::pair<QAbstractButton*, Value>> radios;
    const auto& choices = periodChoices();
    for (size_t i = 0; i < choices.size(); ++i) {
        auto* b = new QRadioButton(QString::fromStdString(choices[i]), months);
        // Months in three columns of four, then the year and the quarters.
        int index = int(i);
        if (index < 12)
            grid->addWidget(b, index % 4, index / 4);
        else
            grid->addWidget(b, index - 12, 3);
        choices_[choices[i]] = b;
        radios.push_back({b, Value(choices[i])});
    }
    layout->addWidget(months);

    auto* shown = new QHBoxLayout;
    fromDisplay_ = new QLabel(this);
    toDisplay_ = new QLabel(this);
    shown->addWidget(new QLabel(QStringLiteral("Auswerte-Zeitraum ab:"), this));
    shown->addWidget(fromDisplay_);
    shown->addWidget(new QLabel(QStringLiteral("bis"), this));
    shown->addWidget(toDisplay_);
    shown->addStretch(1);
    layout->addLayout(shown);

    auto* buttons = new QHBoxLayout;
    abbrechen_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    weiter_ = new QPushButton(QStringLiteral("Weiter"), this);
    weiter_->setDefault(true);
    abbrechen_->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(abbrechen_);
    buttons->addWidget(weiter_);
    layout->addLayout(buttons);

    auto* b = new ui::Bindings(this);
    bindings_ = b;
    b->entry(fromYear_, ui::Var(fromYearText_), "@s4");
    b->entry(toYear_, ui::Var(toYearText_), "@s4");
    b->radio(radios, ui::Var(choice_));
    connect(b, &ui::Bindings::accepted, this, [this](QWidget* control) {
        recompute(control == fromYear_ || control == toYear_);
        applyShown();
    });
    // The shown period follows typing, without complaining about half a year.
    for (QLineEdit* e : {fromYear_, toYear_})
        connect(e, &QLineEdit::textEdited, this, [this] {
            recompute(false);
            applyShown();
        });
    connect(weiter_, &QPushButton::clicked, this, &PeriodDialog::weiter);
    connect(abbrechen_, &QPushButton::clicked, this, [this] {
        // Like "Weiter" it takes the screen's values; a year that is not one is let go.
        recompute(false);
        applyShown();
        finish(ui::Response::Cancelled);
    });
    recompute(false);
}

bool PeriodDialog::init()
{
    // The dialog opens on the whole current year, and so does the period in force.
    setPeriod(yearPeriod(qav::year(today())));
    return true;
}

void PeriodDialog::applyShown()
{
    if (shown_ && isRunning())
        setPeriod(*shown_);
}

QRadioButton* PeriodDialog::choiceButton(const std::string& choice) const
{
    auto it = choices_.find(choice);
    return it == choices_.end() ? nullptr : it->second;
}

void PeriodDialog::recompute(bool complain)
{
    bindings_->takeAll();
    shown_ = computePeriod(choice_, fromYearText_, toYearText_);
    // A start year after the end year gives no period: nothing of it is set.
    backwards_ = shown_ && !boundsPeriod(shown_->fromDate, shown_->toDate);
    if (backwards_)
        shown_.reset();
    if (shown_) {
        fromDisplay_->setText(QString::fromStdString(formatPicture(Value(shown_->fromDate), "@d6.")));
        toDisplay_->setText(QString::fromStdString(formatPicture(Value(shown_->toDate), "@d6.")));
    } else {
        fromDisplay_->clear();
        toDisplay_->clear();
        if (complain && !backwards_) {
            Message("Bitte geben Sie als Jahr eine Zahl von 1801 bis 9999 ein.", "Zeitraum bestimmen",
                    Icon::Exclamation);
            // The year to correct gets the focus back, also once a focus change that left
            // it (Tab) is done.
            QPointer<QLineEdit> year = !readPeriodYear(fromYearText_) ? fromYear_ : toYear_;
            ui::showControl(year);
            QTimer::singleShot(0, this, [year] {
                if (year && year->isVisible() && QApplication::focusWidget() != year)
                    ui::showControl(year);
            });
        }
    }
}

void PeriodDialog::weiter()
{
    recompute(true);
    if (backwards_) {
        // Said only here: while the years are typed, the end year may follow.
        Message("Das Jahr \"bis\" liegt vor dem Jahr \"ab\": der Zeitraum endet vor seinem Beginn.",
                "Zeitraum bestimmen", Icon::Exclamation);
        ui::showControl(toYear_);
        return;
    }
    if (!shown_)
        return; // the message has been shown; the period in force stays
    setPeriod(*shown_);
    finish(ui::Response::Completed);
}

void PeriodDialog::reject()
{
    // Escape and the close box leave the period its choices set last.
    finish(ui::Response::Cancelled);
}

bool src_SelectionZeitraum(ui::MdiHost* host)
{
    auto* w = new PeriodDialog(ui::ContextRef::fresh());
    return w->start(host);
}

} // namespace qav::shell

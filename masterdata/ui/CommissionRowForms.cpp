/*
 * Builds the form for one commission row, with or without order currency, from a single class. The
 * constructor binds the controls to the VERUM buffer and records them under their field names, so
 * that init and outside callers can find them again. The currency variant adds currency, factor,
 * discount and a second set of amounts. Priming fills the buffer with start values, and init
 * decides whether the discount controls are visible.
 */
#include "masterdata/ui/CommissionRowForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "data/DataContext.h"
#include "masterdata/OrganisationSettings.h"
#include "masterdata/ui/Pictures.h"
#include "runtime/DateTime.h"
#include "runtime/widgets/TextBox.h"
#include "ui/BrowseList.h"

namespace qav::masterdata::ui {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

// The flag picks the procedure name given to the base and is kept for init, which must know
// whether the discount controls exist.
CommissionRowForm::CommissionRowForm(bool withCurrency, qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : UpdateForm(withCurrency ? "EditBeraterUmsatzCur" : "EditBeraterUmsatz", context, "QAVVertreterUmsatz",
                 std::move(call), parent),
      withCurrency_(withCurrency)
{
    setWindowTitle(QStringLiteral("Berater-Umsatz"));
    setCancelQuestion(CancelQuestion::SaveChanges);
    auto& U = ctx().VERUM;
    // Viewing makes line entries read-only but disables drop lists and the check box, which have
    // no read-only mode.
    const bool viewOnly = request() == Request::View;
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    auto* columns = new QHBoxLayout(general);

    // Creates, binds and registers one line entry. The tip may be empty but not null, as its first
    // character is read. The width is counted in digits and capped at 40, plus 16 pixels for the
    // frame.
    auto entry = [&](QFormLayout* form, const char* prompt, data::Field& field, const char* picture, const char* tip,
                     int chars, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        e->setReadOnly(viewOnly);
        if (*tip)
            e->setToolTip(QString::fromUtf8(tip));
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * std::min(chars, 40) + 16);
        // The second character of the picture gives its kind: @n8.`2 is numeric and aligned right,
        // @s30 is text and stays left.
        if (picture[1] == 'n')
            e->setAlignment(Qt::AlignRight);
        bindings().entry(e, field, picture);
        form->addRow(QString::fromUtf8(prompt), e);
        // Registers the entry as, for example, VERUM:fRabatt, the very key init asks for; a
        // renamed field must be changed there too.
        controls_[std::string("VERUM:") + field.name()] = e;
        return e;
    };
    // The choices come as one text parted by bars: A|B|M|Z gives four items, with the caption also
    // serving as the stored value. Changing a caption therefore changes what is written to the
    // row.
    auto dropList = [&](QFormLayout* form, const char* prompt, data::Field& field, const char* choices, const char* tip,
                        QWidget* parent) {
        auto* c = new QComboBox(parent);
        c->setEnabled(!viewOnly);
        c->setToolTip(QString::fromUtf8(tip));
        std::vector<std::pair<QString, Value>> list;
        for (const QString& choice : QString::fromUtf8(choices).split(QLatin1Char('|')))
            list.emplace_back(choice, Value(choice.toStdString()));
        bindings().dropList(c, field, list);
        form->addRow(QString::fromUtf8(prompt), c);
        controls_[std::string("VERUM:") + field.name()] = c;
        return c;
    };

    auto* left = new QFormLayout;
    left->setHorizontalSpacing(qav::ui::kPromptSpacing);
    dropList(left, "DS-Typ", U.DSTyp, "A|B|M|Z",
             "Datensatztyp (A = Provision, B = Bonus, M = Manuell, Z = Reserviert für Erweiterung)", general);
    entry(left, "Auftrags Nr.", U.cAuftragsNr, "@s30", "Auftrags- und  Rechnungs-Nr.", 30, general);
    entry(left, "Kunden-Nr.", U.cKundenNr, "@s30", "", 30, general);
    entry(left, "Kunde", U.cKunde, "@s120", "Firma, Name, Vorname", 40, general);
    if (withCurrency_) {
        entry(left, "Währung", U.cWaehrung, "@s20", "Auftragswährung", 20, general);
        entry(left, "Faktor", U.fFaktor, "@n20.`13B", "Faktor zur Umrechnung Auftragswährung --> Euro", 20, general);
    }
    entry(left, "Anzahl", U.nAnzahl, kAmountPicture, "", 12, general);
    entry(left, "ProzSatz", U.fProzSatz, "@n8.`2", "Prozentsatz Provision", 8, general);
    entry(left, "Zeitraum", U.CZeitraum, "@s6", "Jahr Monat (201002)", 6, general);
    entry(left, "Rechnungsdatum", U.dRechDat_DATE, kDatePicture, "", 10, general);
    entry(left, "Zahlungsdatum", U.dZahlDat_DATE, kDatePicture, "", 10, general);
    entry(left, "Erstellt", U.dErstellt_DATE, kDatePicture, "", 10, general);
    dropList(left, "Status", U.Status, "bezahlt|nicht bezahlt|keine Rechnung|Anzahlung",
             "enthält Info über Rechnung (bezahlt, nicht bezahlt keine Rechnung)", general);
    if (withCurrency_) {
        QLineEdit* discount = entry(left, "Rabatt", U.fRabatt, "@n6.`2", "gewährter Rabatt in %", 6, general);
        // The prompt label is created inside addRow, so it is fetched back here; hiding the entry
        // alone would leave its caption standing.
        discountPrompt_ = left->labelForField(discount);
        auto* limit = new QCheckBox(QStringLiteral("Grenzrabatt erreicht"), general);
        limit->setEnabled(!viewOnly);
        bindings().check(limit, U.bGrenzRabatt, 1, 0);
        left->addRow(QString(), limit);
        // The check box does not go through the entry helper, so it has to be registered by hand.
        controls_["VERUM:bGrenzRabatt"] = limit;
    }
    columns->addLayout(left);

    // Lays out the same four amounts for either the euro fields or the currency fields. The
    // returned layout has no owner yet; the caller must put it into a group box or another layout.
    auto amounts = [&](QWidget* parent, bool currency) {
        auto* form = new QFormLayout;
        form->setHorizontalSpacing(qav::ui::kPromptSpacing);
        if (currency) {
            entry(form, "Brutto", U.fBrutto_Cur, "@n-12.`2B", "Auftragswert (Brutto) in Auftragswährung", 12, parent);
            entry(form, "Netto", U.fNetto_Cur, "@n-12.`2B", "Auftragswert (Netto) in Auftragswährung", 12, parent);
            entry(form, "Deckungsbeitrag", U.fDB_Cur, "@n-12.`2B", "Auftragswert (Deckungsbeitrag) in Auftragswährung", 12,
                  parent);
            entry(form, "Provision", U.fProvision_Cur, "@n-12.`2B", "anteiliege Provision in Auftragswährung", 12, parent);
        } else {
            entry(form, "Brutto", U.fBrutto, kAmountPicture, "Auftragswert (Brutto)", 12, parent);
            entry(form, "Netto", U.fNetto, kAmountPicture, "Auftragswert (Netto)", 12, parent);
            entry(form, "Deckungsbeitrag", U.fDB, kAmountPicture, "Auftragswert (Deckungsbeitrag)", 12, parent);
            entry(form, "Provision", U.fProvision, kAmountPicture, "anteiliege Provision", 12, parent);
        }
        return form;
    };
    auto* right = new QVBoxLayout;
    if (withCurrency_) {
        auto* euro = new QGroupBox(QStringLiteral("Euro"), general);
        euro->setLayout(amounts(euro, false));
        right->addWidget(euro);
        auto* currency = new QGroupBox(QStringLiteral("Auftragswährung"), general);
        currency->setLayout(amounts(currency, true));
        right->addWidget(currency);
    } else {
        right->addLayout(amounts(general, false));
    }
    right->addStretch(1);
    columns->addSpacing(24);
    columns->addLayout(right);
    columns->addStretch(1);
    tabs->addTab(general, QStringLiteral("General"));

    auto* note = new QWidget(tabs);
    auto* noteLayout = new QFormLayout(note);
    auto* text = new TextBox(note);
    text->setReadOnly(viewOnly);
    bindings().text(text, U.cAnmerkung);
    noteLayout->addRow(text);
    controls_["VERUM:cAnmerkung"] = text;
    entry(noteLayout, "Hersteller", U.cHersteller, "@s50", "", 40, note);
    tabs->addTab(note, QStringLiteral("Notiz"));

    layout->addWidget(tabs);
    layout->addWidget(createButtonBar());
}

// Returns null for an unknown name, and also for currency fields such as VERUM:fFaktor on the
// plain form.
QWidget* CommissionRowForm::control(const std::string& field) const
{
    auto it = controls_.find(field);
    return it == controls_.end() ? nullptr : it->second;
}

// Writes the start values into the buffer. DSTyp and Status must be among the choices of their
// drop lists. The order date is set here as well, although the form has no entry for it.
bool CommissionRowForm::primeFields()
{
    auto& U = ctx().VERUM;
    const int32_t day = today();
    U.DSTyp = "M";
    U.dErstellt_DATE = day;
    U.dErstellt_TIME = 0;
    U.dAuftrag_DATE = day;
    U.dAuftrag_TIME = 0;
    char period[16];
    // Year and month with leading zeros make the six characters the field shows: a day in February
    // 2010 gives 201002. Without the padding, periods would differ in length and no longer sort by
    // time.
    std::snprintf(period, sizeof period, "%04d%02d", year(day), month(day));
    U.CZeitraum = period;
    U.Status = "bezahlt";
    return true;
}

// The base init comes first, and a failure there ends the start before any control is touched.
bool CommissionRowForm::init()
{
    if (!UpdateForm::init())
        return false;
    if (withCurrency_) {
        // Discount, prompt and check box appear together, and only if the setting is on and the
        // row has a discount: 5 shows them, 0 hides them. This is decided once, so editing the
        // discount to 0 leaves them visible until the form is opened again.
        const bool shown = OrganisationSettings::fromGlobals().limitDiscount && ctx().VERUM.fRabatt > 0;
        for (QWidget* w : {control("VERUM:fRabatt"), discountPrompt_, control("VERUM:bGrenzRabatt")})
            if (w)
                w->setVisible(shown);
    }
    return true;
}

// Both entry points run the same class on the same table; only the flag differs.
Response EditBeraterUmsatzCur(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    CommissionRowForm form(true, ctx, call, parent);
    return form.run();
}

Response EditBeraterUmsatz(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    CommissionRowForm form(false, ctx, call, parent);
    return form.run();
}

} // namespace qav::masterdata::ui

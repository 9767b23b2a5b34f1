/*
 * Builds the tabbed form for the ARC settings row and binds its input controls to row fields or to
 * members of the form. init() opens the tables, decides between changing and inserting, fills the
 * members and shows the values. From then on a change arrives through Bindings::accepted, and
 * applyRules() works out from the record which controls are usable. The process-wide values under
 * globalsMutex() are read in init() and written back in saved(). Tables opened by init() are noted
 * in flags, and kill() closes only those.
 */
#include "shell/Frm_SysSetup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <map>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "runtime/FixedText.h"
#include "runtime/LogWriter.h"
#include "runtime/Value.h"
#include "shell/SettingsGlobals.h"
#include "ui/DatabaseReadiness.h"

namespace qav::shell {

namespace {

// Holds the one picker shared by all instances of the form. It is returned by reference so that
// setLogoFilePicker() can replace it in place; until then it opens the Qt file dialog.
Frm_SysSetup::FilePicker& logoPicker()
{
    static Frm_SysSetup::FilePicker picker = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Logodatei auswählen"), QString(),
                                            QStringLiteral("BitMap (*.BMP *.bmp);;JPG (*.JPG *.jpg)"));
    };
    return picker;
}

// The position is part of the stored data: text i labels reports_[i], which is character i of
// ActiveReport. Reordering the texts would give the saved Y/N characters another meaning, and a
// new entry also needs larger arrays in the header and a higher bound in the loop of the report
// tab.
const char* kReportTexts[9] = {
    "Buchauszug (A)",
    "Beraterabrechnung (A)",
    "Beraterabrechnung detailliert (A)",
    "Beraterabrechnung detailliert (Hersteller)",
    "Beraterabrechnung gesamt (Hersteller) (A)",
    "Beraterabrechnung gesamt (Kunde - Hersteller) (A)",
    "Beraterabrechnung gesamt (Kunde - Hersteller - Artikel) (A)",
    "Beraterabrechnung aller nichtbezahlten Aufträge",
    "Beraterabrechnung gesamt",
};

} // namespace

// An empty picker is stored as empty and does not bring the file dialog back; pickLogo() then acts
// as if the user had chosen no file.
void Frm_SysSetup::setLogoFilePicker(FilePicker picker)
{
    logoPicker() = picker ? std::move(picker) : FilePicker{};
}

// Only builds and binds the controls; the row is read later, in init(). The three lambdas below
// keep creation and binding together, so a control made through them cannot be left unbound.
Frm_SysSetup::Frm_SysSetup(ui::ContextRef context, ui::UpdateCall call, QWidget* parent)
    : ui::UpdateForm("Frm_SysSetup", context, "QAVARCTRL", std::move(call), parent)
{
    setWindowTitle(QStringLiteral("System-Einstellungen"));
    setStatusTexts(QStringLiteral("Datensatz neu anlegen"), QStringLiteral("Datensatz ändern"),
                   QStringLiteral("View Record"));
    refuseRequest(ui::Request::Delete, "Die System-Einstellungen können nicht gelöscht werden.");
    auto& arc = ctx().ARC;
    ui::Bindings& b = bindings();
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);

    auto entry = [&](QWidget* parent, data::Field& field, const char* picture, int chars) {
        auto* e = new QLineEdit(parent);
        // The width follows the font: with an average character width of 7 pixels, 6 characters
        // give 6 * 7 + 16 = 58 pixels. It limits only what is visible, not the length of the
        // input.
        e->setFixedWidth(e->fontMetrics().averageCharWidth() * chars + 16);
        b.entry(e, field, picture);
        return e;
    };
    // Passes no on and off values to the binding, unlike the boxes for TLAktiv and the reports,
    // which name theirs because they are bound to text.
    auto check = [&](QWidget* parent, const char* text, data::Field& field, const char* tip = nullptr) {
        auto* c = new QCheckBox(QString::fromUtf8(text), parent);
        if (tip)
            c->setToolTip(QString::fromUtf8(tip));
        b.check(c, field);
        return c;
    };
    // Makes one button per pair of stored value and caption and binds them together to a single
    // field. tipOf names the stored value whose button gets the tooltip. Each button is also
    // entered in choices_ under the field's own name, a colon and the stored value, which is the
    // key choice() builds.
    auto radios = [&](QGroupBox* group, data::Field& field, std::vector<std::pair<const char*, const char*>> items,
                      const char* tipOf = nullptr, const char* tip = nullptr) {
        auto* box = new QVBoxLayout(group);
        std::vector<std::pair<QAbstractButton*, Value>> buttons;
        std::map<std::string, QAbstractButton*> byValue;
        for (auto& [value, text] : items) {
            auto* r = new QRadioButton(QString::fromUtf8(text), group);
            // One side has to be a std::string; comparing the two const char pointers would
            // compare addresses instead of text.
            if (tipOf && std::string(tipOf) == value)
                r->setToolTip(QString::fromUtf8(tip));
            box->addWidget(r);
            buttons.push_back({r, Value(value)});
            byValue[value] = r;
        }
        b.radio(buttons, field);
        for (auto& [value, button] : byValue)
            choices_[std::string(field.name()) + ":" + value] = button;
    };

    // ---- Nummernkreise / Provisionsart
    auto* numbers = new QWidget(tabs_);
    auto* numbersLayout = new QVBoxLayout(numbers);
    auto* ranges = new QGroupBox(QStringLiteral("Nummernkreise"), numbers);
    auto* grid = new QGridLayout(ranges);
    grid->setHorizontalSpacing(ui::kPromptSpacing);
    grid->addWidget(new QLabel(QStringLiteral("Präfix"), ranges), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("nächste Nummer"), ranges), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Berater"), ranges), 1, 0);
    grid->addWidget(entry(ranges, arc.PF_Berater, "@s2", 3), 1, 1);
    grid->addWidget(entry(ranges, arc.NEXTBERAT, "@n_6", 7), 1, 2);
    // This prompt, like vlPrompt_ and grenzPrompt_, is kept as a member because applyRules() greys
    // it together with its entries.
    tlPrompt_ = new QLabel(QStringLiteral("Teamleiter"), ranges);
    grid->addWidget(tlPrompt_, 2, 0);
    grid->addWidget(entry(ranges, arc.PF_Teamleiter, "@s2", 3), 2, 1);
    grid->addWidget(entry(ranges, arc.NEXTTEAML, "@n_6", 7), 2, 2);
    vlPrompt_ = new QLabel(QStringLiteral("Verkaufsleiter"), ranges);
    grid->addWidget(vlPrompt_, 3, 0);
    grid->addWidget(entry(ranges, arc.PF_Verkaufsleiter, "@s2", 3), 3, 1);
    grid->addWidget(entry(ranges, arc.NEXTVERKL, "@n_6", 7), 3, 2);
    grid->setColumnStretch(3, 1);
    numbersLayout->addWidget(ranges);
    auto* tlBox = new QCheckBox(QStringLiteral("Teamleiter aktivieren"), numbers);
    // Bound to the texts "1" and "0", which is why applyRules() reads this field through
    // parseNumber() while it compares VLAktiv with 1 directly.
    b.check(tlBox, arc.TLAktiv, Value("1"), Value("0"));
    numbersLayout->addWidget(tlBox);
    numbersLayout->addWidget(check(numbers, "Verkaufsleiter aktivieren", arc.VLAktiv));
    auto* provArt = new QGroupBox(QStringLiteral("Provisionsart"), numbers);
    radios(provArt, arc.ProvArt,
           {{"ProvArt2", "Mengenabhängig mit festem Provisionssatz pro Auftrag"},
            {"ProvArt3", "Prozentsatz pro Artikelnummer"},
            {"ProvArt4", "Mengenabhängig (Festwert Menge 1 und reduzierter Wert Menge > 1)"}});
    numbersLayout->addWidget(provArt);
    auto* basis = new QGroupBox(QStringLiteral("Provision berechnen von"), numbers);
    radios(basis, arc.ProvBasis, {{"ProvBrutto", "Brutto-VK"}, {"ProvNetto", "Netto-VK"}, {"ProvDB", "Deckungsbeitrag"}},
           "ProvDB", "DB = Nettoerlös - Rabatt - durchschn. EK");
    numbersLayout->addWidget(basis);
    numbersLayout->addStretch(1);
    tabs_->addTab(numbers, QStringLiteral("Nummernkreise/ Provisionsart"));

    // ---- the switches of the calculation
    auto* calc = new QWidget(tabs_);
    auto* calcLayout = new QVBoxLayout(calc);
    calcLayout->addWidget(check(calc, "Rabatt bei Provisionsberechnung nicht berücksichtigen", arc.NoRabatt));
    calcLayout->addWidget(check(calc, "Gutscheine berücksichtigen (nur bei Netto-Provision möglich)", arc.Gutschein));
    calcLayout->addWidget(
        check(calc, "Provisionsatz von Berater verwenden, wenn Artikel\nkein Provisionsatz zugeordnet ist", arc.ProvfBerat));
    calcLayout->addWidget(check(calc, "Ausführungszeit nach Berechnung anzeigen", arc.ShowTime));
    calcLayout->addWidget(check(calc, "DB-Berechnung erfolgt unter Abzug der Provision", arc.DBMinusProv));
    calcLayout->addWidget(check(calc, "Provisionen auf alle Rechnungen (bezahlt und unbezahlt) ermitteln", arc.ALLERECHNUNGEN));
    calcLayout->addWidget(check(calc, "Vor Neuberechnung ALLE Provisionsdaten löschen", arc.DeleteComplete));
    calcLayout->addWidget(check(calc, "Provisionstyp Berater --> Hersteller", arc.ProvBerHer));
    calcLayout->addWidget(check(calc, "Kunde kann mehreren Beratern zugeordnet werden", arc.DoppelterKunde));
    calcLayout->addWidget(check(calc, "Gutschriften berücksichtigen", arc.Gutschrift));
    calcLayout->addWidget(check(calc, "Rabatt auch bei Gutschriften berücksichtigen", arc.RabattGU));
    calcLayout->addWidget(check(
        calc, "Mit Grenzrabatt arbeiten (keine Provision beim Überschreiten des Grenzrabattsatzes)", arc.GrenzRabatt));
    auto* rateRow = new QHBoxLayout;
    rateRow->setSpacing(ui::kPromptSpacing);
    grenzPrompt_ = new QLabel(QStringLiteral("Grenzrabattsatz"), calc);
    auto* rate = entry(calc, arc.Grenzrabattsatz, "@N05.`1", 6);
    grenzPrompt_->setBuddy(rate);
    rateRow->addSpacing(24);
    rateRow->addWidget(grenzPrompt_);
    rateRow->addWidget(rate);
    rateRow->addWidget(new QLabel(QStringLiteral("%"), calc));
    rateRow->addStretch(1);
    calcLayout->addLayout(rateRow);
    calcLayout->addWidget(check(
        calc, "Mit Grenzrabatt beim Hersteller arbeiten (keine Provision beim Überschreiten des Grenzrabattsatzes)",
        arc.GrenzRabHerst));
    calcLayout->addWidget(check(calc, "Datensatz mit Provision=0 nicht anzeigen/drucken", arc.IgnoreNullProvRecord));
    calcLayout->addStretch(1);
    tabs_->addTab(calc, QStringLiteral("Provision"));

    // ---- general settings and the switches that live only while the program runs
    auto* general = new QWidget(tabs_);
    auto* generalLayout = new QVBoxLayout(general);
    auto* bonus = new QGroupBox(QStringLiteral("Bonus berechnen auf Basis von"), general);
    radios(bonus, arc.BonusArt, {{"Rechnung", "Rechnung"}, {"Auftrag", "Auftrag"}});
    generalLayout->addWidget(bonus);
    generalLayout->addWidget(check(general, "Import konfigurierbar", arc.Import));
    generalLayout->addWidget(
        check(general, "Kundendaten aus JTL direkt", arc.KundeKategorie, "Kunden direkt aus JTL über Kundenkategorie"));
    generalLayout->addWidget(
        check(general, "Druckarchiv", arc.DruckArchiv, "Schalter für Verwendung DruckArchive Ein/Aus"));
    auto* values = new QFormLayout;
    values->setHorizontalSpacing(ui::kPromptSpacing);
    auto* vat = entry(general, arc.UMSTSatz, "@n6.`2", 7);
    values->addRow(QStringLiteral("Umsatzsteuersatz"), vat);
    auto* firmRow = new QHBoxLayout;
    auto* firm = entry(general, arc.Firma, "@n_6", 7);
    firm->setToolTip(QStringLiteral("Firmennummer bei mehr als 1 Firma pro Mandant für Ausdruck"));
    firmName_ = new QLabel(general);
    firmName_->setProperty("qavNoTranslate", true);
    firmRow->addWidget(firm);
    firmRow->addWidget(firmName_, 1);
    values->addRow(QStringLiteral("Firma:"), firmRow);
    generalLayout->addLayout(values);
    auto* runtimeGroup = new QGroupBox(QStringLiteral("Nur für diesen Programmlauf"), general);
    auto* runtimeLayout = new QVBoxLayout(runtimeGroup);
    protokoll_ = new QCheckBox(QStringLiteral("Protokoll erstellen"), runtimeGroup);
    debug_ = new QCheckBox(QStringLiteral("Debug aktivieren"), runtimeGroup);
    currencyOff_ = new QCheckBox(QStringLiteral("Berechne Provision ohne Currency-Umrechnung"), runtimeGroup);
    currencyOff_->setToolTip(QStringLiteral("Schalter, um zu Testzwecken ohne Currency zu kalkulieren"));
    runtimeLayout->addWidget(protokoll_);
    runtimeLayout->addWidget(debug_);
    runtimeLayout->addWidget(currencyOff_);
    // The three switches are bound to members of the form and not to the process-wide values, so
    // ticking a box and then cancelling leaves the rest of the program untouched.
    b.check(protokoll_, ui::Var(protokollOn_));
    b.check(debug_, ui::Var(debugOn_));
    b.check(currencyOff_, ui::Var(currencyOffOn_));
    generalLayout->addWidget(runtimeGroup);
    generalLayout->addStretch(1);
    tabs_->addTab(general, QStringLiteral("Allgemein"));

    // ---- document numbers
    auto* documents = new QWidget(tabs_);
    auto* documentsLayout = new QFormLayout(documents);
    documentsLayout->setHorizontalSpacing(ui::kPromptSpacing);
    auto* docRow = new QHBoxLayout;
    docRow->addWidget(entry(documents, arc.PF_Beleg, "@s2", 3));
    docRow->addWidget(entry(documents, arc.NEXTBELEG, "@n_6", 7));
    docRow->addStretch(1);
    documentsLayout->addRow(QStringLiteral("nächste Belegnummer"), docRow);
    tabs_->addTab(documents, QStringLiteral("Belegnummern"));

    // ---- print settings of the statements
    auto* print = new QWidget(tabs_);
    auto* printLayout = new QGridLayout(print);
    printLayout->setHorizontalSpacing(ui::kPromptSpacing);
    int row = 0;
    // Lays out one print block: the switch and the optional file entry share a row, and the sizes
    // follow two to a row, in columns 1 and 2 for even i and 3 and 4 for odd i. The row counter is
    // carried from block to block: the logo takes rows 0 to 2, WM 3 to 5, the sender 6 and 7,
    // which leaves row 8 for the footer box.
    auto placement = [&](const char* what, data::Field& on, data::Field* file, std::vector<std::pair<const char*, data::Field*>> sizes) {
        printLayout->addWidget(check(print, what, on), row, 0);
        if (file) {
            auto* f = entry(print, *file, "@s100", 30);
            printLayout->addWidget(f, row, 1, 1, 3);
            // Only the logo gets a button for picking a file. logoButton_ has no initial value in
            // the header, so the logo block must have been laid out before the button is connected
            // at the end of the constructor.
            if (file == &arc.LogoName) {
                logoButton_ = new QPushButton(QStringLiteral("..."), print);
                logoButton_->setFixedWidth(logoButton_->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
                printLayout->addWidget(logoButton_, row, 4);
            }
        }
        ++row;
        for (size_t i = 0; i < sizes.size(); ++i) {
            printLayout->addWidget(new QLabel(QString::fromUtf8(sizes[i].first), print), row, 1 + int(i % 2) * 2);
            printLayout->addWidget(entry(print, *sizes[i].second, "@n_5", 5), row, 2 + int(i % 2) * 2);
            if (i % 2 == 1)
                ++row;
        }
        // An odd number of sizes leaves the last row half filled; without this step the next block
        // would start in that same row.
        if (sizes.size() % 2 == 1)
            ++row;
    };
    placement("Logo drucken", arc.PrintLogo, &arc.LogoName,
              {{"Höhe (mm)", &arc.Hoehe}, {"Breite (mm)", &arc.Breite}, {"Abstand (oberer Rand)", &arc.LageA},
               {"Abstand (linker Rand)", &arc.LageB}});
    placement("WM drucken", arc.PrintWM, &arc.WMName,
              {{"Höhe (mm)", &arc.HoeheMW}, {"Breite (mm)", &arc.BreiteWM}, {"Abstand (oberer Rand)", &arc.LageC},
               {"Abstand (linker Rand)", &arc.LageD}});
    placement("Absender drucken", arc.PrintAbsender, nullptr,
              {{"Abstand (oberer Rand)", &arc.LageE}, {"Abstand (linker Rand)", &arc.LageF}});
    // The box uses the current row and the increment moves on, so the stretch below falls on the
    // empty row after it and pushes the block to the top.
    printLayout->addWidget(check(print, "Fusszeile nicht drucken", arc.PrintFusszeile), row++, 0);
    printLayout->setRowStretch(row, 1);
    printLayout->setColumnStretch(5, 1);
    tabs_->addTab(print, QStringLiteral("Ausdruck"));

    // ---- which agent statements the menu shows
    auto* reports = new QWidget(tabs_);
    auto* reportsLayout = new QVBoxLayout(reports);
    for (int i = 0; i < 9; ++i) {
        reportBoxes_[size_t(i)] = new QCheckBox(QString::fromUtf8(kReportTexts[i]), reports);
        reportsLayout->addWidget(reportBoxes_[size_t(i)]);
        // Each box writes a one-letter text into its own element of reports_; joinReports() later
        // puts the nine letters together for the row.
        b.check(reportBoxes_[size_t(i)], ui::Var(reports_[size_t(i)]), Value("Y"), Value("N"));
    }
    reportsLayout->addStretch(1);
    tabs_->addTab(reports, QStringLiteral("Report"));

    // ---- buttons
    auto* bottom = new QHBoxLayout;
    importXml_ = new QPushButton(QStringLiteral("Import XML"), this);
    // With autoDefault off, Qt does not make this the button that Enter presses in a dialog when
    // it has the focus.
    importXml_->setAutoDefault(false);
    bottom->addWidget(importXml_);
    bottom->addWidget(createButtonBar(), 1);
    layout->addLayout(bottom);
    okButton()->setToolTip(QStringLiteral("Setupdaten sichern"));

    connect(&b, &ui::Bindings::accepted, this, &Frm_SysSetup::accepted);
    connect(importXml_, &QPushButton::clicked, this, [this] { bindings().takeAll(); });
    connect(logoButton_, &QPushButton::clicked, this, &Frm_SysSetup::pickLogo);
}

// Returns null when ARC has no field of that name.
QWidget* Frm_SysSetup::control(const char* field) const
{
    data::Field* f = ctx().ARC.field(field);
    return f ? const_cast<Frm_SysSetup*>(this)->bindings().controlOf(*f) : nullptr;
}

// The key is built from the field's own name, as it was when the buttons were entered, and not
// from the argument. An unknown field or a value without a button gives null.
QAbstractButton* Frm_SysSetup::choice(const char* field, const char* value) const
{
    data::Field* f = ctx().ARC.field(field);
    if (!f)
        return nullptr;
    auto it = choices_.find(std::string(f->name()) + ":" + value);
    return it == choices_.end() ? nullptr : it->second;
}

// The order matters: the tables must be open before the row is looked up, the request must be
// settled before the base class starts, and the members must be filled before displayAll() shows
// them. The first two failures return before any flag is set, so there is nothing for kill() to
// close.
bool Frm_SysSetup::init()
{
    auto& arc = ctx().ARC;
    // Another program holding the database locked: one wait off the GUI thread, one
    // message, and no form (it would not find the row and offer to insert one).
    if (!ui::readableOrReported(arc))
        return false;
    if (arc.relate().open() != data::LevelBenign)
        return false;
    ownOpen_ = true;
    // These two tables are optional: if one cannot be opened the form still starts, and without
    // TFI1 the firm name simply stays blank.
    firmOpen_ = ctx().TFI1.access().open() == data::LevelBenign;
    creditNotesOpen_ = ctx().TXM.access().open() == data::LevelBenign;
    // The caller's choice between Insert and Change is not relied on: an Insert turns into a
    // Change when a row is there, so this form does not add a second one. View and Delete are left
    // as requested.
    if (request() != ui::Request::View && request() != ui::Request::Delete) {
        // The first row, read sequentially, is the one the form changes; without one it
        // inserts it.
        arc.clear();
        arc.setFirst(*arc.key(0));
        bool found = arc.access().next() == data::LevelBenign;
        setRequest(found ? ui::Request::Change : ui::Request::Insert);
    }
    {
        // The lock is held only while the three values are copied; the block ends before the base
        // class starts and anything is displayed.
        std::lock_guard lock(globalsMutex());
        protokollOn_ = GLO().PROTOKOLL ? 1 : 0;
        debugOn_ = GLO().DEBUG ? 1 : 0;
        currencyOffOn_ = GLO().CURRENCYOFF ? 1 : 0;
    }
    // The tables are already open here, so a failure of the base class has to go through kill() to
    // close them again.
    if (!ui::UpdateForm::init()) {
        kill();
        return false;
    }
    // Only an 'N' switches a report off; a missing or other character counts as 'Y'. "YN"
    // therefore gives Y, N and seven times Y, and an empty field shows every report. This must
    // come before applyRules(), whose joinReports() would otherwise read the still empty elements
    // as Y and overwrite the stored choice.
    std::string active = arc.ActiveReport.str();
    for (size_t i = 0; i < reports_.size(); ++i)
        reports_[i] = std::string(1, i < active.size() && active[i] == 'N' ? 'N' : 'Y');
    bindings().displayAll();
    applyRules();
    showFirmName();
    return true;
}

// Clearing the flags at the end makes a repeated call harmless for the tables: each is closed once
// per successful open.
void Frm_SysSetup::kill()
{
    ui::UpdateForm::kill();
    if (ownOpen_)
        ctx().ARC.relate().close();
    if (firmOpen_)
        ctx().TFI1.access().close();
    if (creditNotesOpen_)
        ctx().TXM.access().close();
    ownOpen_ = firmOpen_ = creditNotesOpen_ = false;
}

// Start values for a new row: the three number prefixes and firm 1. Other fields are not touched
// here.
bool Frm_SysSetup::primeFields()
{
    auto& arc = ctx().ARC;
    arc.PF_Berater = "BE";
    arc.PF_Teamleiter = "TL";
    arc.PF_Verkaufsleiter = "VL";
    arc.Firma = 1;
    return true;
}

// The reverse of the decoding in init(). Whatever is not exactly "N" becomes "Y", so the result
// has nine characters in every case; with only the third report off it is "YYNYYYYYY".
void Frm_SysSetup::joinReports()
{
    std::string joined;
    for (auto& r : reports_)
        joined += r == "N" ? "N" : "Y";
    ctx().ARC.ActiveReport = joined;
}

// Decides from the values in the record, not from the widgets, so entries must have been taken
// over before it runs. It also changes data: it can reset VLAktiv, and it rewrites ActiveReport.
void Frm_SysSetup::applyRules()
{
    auto& arc = ctx().ARC;
    auto enable = [this](data::Field& field, bool on) {
        if (QWidget* w = bindings().controlOf(field)) {
            w->setEnabled(on);
            // A choice enables all its buttons.
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->group())
                for (QAbstractButton* other : b->group()->buttons())
                    other->setEnabled(on);
        }
    };
    // Falling back to the agent's rate makes sense only where rates belong to article numbers,
    // which is the ProvArt3 choice.
    enable(arc.ProvfBerat, clip(arc.ProvArt.str()) == "ProvArt3");
    std::string basis = clip(arc.ProvBasis.str());
    // Despite its name, net is also true for the gross basis. Gutschein and DBMinusProv exclude
    // each other: one of the two is enabled at any time, and an empty basis is treated like
    // ProvDB.
    bool net = basis == "ProvNetto" || basis == "ProvBrutto";
    enable(arc.Gutschein, net);
    enable(arc.DBMinusProv, !net);
    // Switching the limit off only disables the rate; the number stays in the record and is there
    // again when the limit is switched back on.
    bool limit = arc.GrenzRabatt == 1;
    enable(arc.Grenzrabattsatz, limit);
    grenzPrompt_->setEnabled(limit);
    bool teams = parseNumber(arc.TLAktiv.str()) == 1;
    // Sales managers require team leaders. The field is reset and its box redrawn at once, because
    // a disabled box still showing its tick would contradict the record.
    if (!teams) {
        arc.VLAktiv = 0;
        bindings().display(bindings().controlOf(arc.VLAktiv));
    }
    enable(arc.PF_Teamleiter, teams);
    enable(arc.NEXTTEAML, teams);
    tlPrompt_->setEnabled(teams);
    enable(arc.VLAktiv, teams);
    // Evaluated after the reset above, so the levels cascade: with TLAktiv "0" and VLAktiv 1,
    // VLAktiv becomes 0 and the prefix and number entries of both levels are disabled.
    bool managers = teams && arc.VLAktiv == 1;
    enable(arc.PF_Verkaufsleiter, managers);
    enable(arc.NEXTVERKL, managers);
    vlPrompt_->setEnabled(managers);
    joinReports();
}

// Goes by the switch in this form and not by the process-wide one, so logging starts or stops as
// soon as the box is accepted, before anything is saved.
void Frm_SysSetup::protocol(const std::string& line) const
{
    if (protokollOn_ == 1)
        appendLine("Protokoll.txt", line);
}

void Frm_SysSetup::accepted(QWidget* control)
{
    auto& arc = ctx().ARC;
    // Runs before the early return below because report boxes are bound to strings of the form,
    // and their change must still reach ActiveReport.
    applyRules();
    const ui::Var* var = bindings().varOf(control);
    data::Field* field = var ? var->field() : nullptr;
    if (!field)
        return;
    // Changes of these settings go to the protocol file when the protocol is on.
    for (data::Field* logged : {static_cast<data::Field*>(&arc.ProvArt), static_cast<data::Field*>(&arc.ProvBasis),
                                static_cast<data::Field*>(&arc.NoRabatt), static_cast<data::Field*>(&arc.BonusArt),
                                static_cast<data::Field*>(&arc.ProvfBerat), static_cast<data::Field*>(&arc.Gutschrift)})
        if (field == logged)
            protocol(clip(field->get().toText()));
    if (field == &arc.Firma)
        showFirmName();
}

// Looks the firm up by borrowing the shared TFI1 record: its contents are saved, the key is set,
// the row is fetched and the contents are put back, so other users of the record do not notice. If
// the table is not open or there is no such firm, the label is cleared.
void Frm_SysSetup::showFirmName()
{
    auto& firm = ctx().TFI1;
    QString name;
    if (firmOpen_) {
        auto saved = firm.snapshot();
        firm.kFirma = ctx().ARC.Firma.value();
        if (firm.access().tryFetch(firm.PK_tfirma) == data::LevelBenign)
            name = QString::fromStdString(clip(firm.cName.str()));
        firm.restore(saved);
    }
    firmName_->setText(name);
}

void Frm_SysSetup::pickLogo()
{
    // Entries still waiting in the controls are taken over first; displayAll() below rewrites the
    // controls from the record and would discard them.
    bindings().takeAll();
    QString file = logoPicker() ? logoPicker()(this) : QString();
    // Choosing no file switches logo printing off but keeps the stored file name; choosing one
    // sets the name and leaves the switch as it is.
    if (file.isEmpty())
        ctx().ARC.PrintLogo = 0;
    else
        ctx().ARC.LogoName = file.toStdString();
    bindings().displayAll();
    applyRules();
}

// Rejects nothing; it only brings ActiveReport up to date with the boxes before the row is
// written.
bool Frm_SysSetup::validate()
{
    joinReports();
    return true;
}

void Frm_SysSetup::saved()
{
    // Only now do the process-wide copies change.
    copyFormSettingsToGlobals(ctx().ARC);
    {
        // The lock covers just the three switches, turned back from 0 and 1 into bool; the calls
        // before and after it are made without holding it here.
        std::lock_guard lock(globalsMutex());
        GLO().PROTOKOLL = protokollOn_ == 1;
        GLO().DEBUG = debugOn_ == 1;
        GLO().CURRENCYOFF = currencyOffOn_ == 1;
    }
    loadFirmData(ctx());
}

} // namespace qav::shell

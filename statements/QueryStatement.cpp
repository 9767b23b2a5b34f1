/*
 * Offers the fields of three tables in a query builder and prints the book extract without margin
 * for the rows the resulting text lets through. DruckBerUmsBuchauszug_Query hands the builder the
 * entries from queryStatementFields and starts the run when the dialog finishes. runQueryStatement
 * then loads the settings row, turns the text into a row test with queryRowTest and passes that
 * test to runAgentStatement. The test takes its values from the record buffers of the data
 * context, so settings row, agent and commission row have to be loaded before it is called.
 */
#include "statements/QueryStatement.h"
#include "statements/AssignmentLists.h"

#include <QClipboard>
#include <QGuiApplication>
#include <map>
#include <memory>
#include <set>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/TableDecl.h"
#include "report/PageFiles.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/filter/Expression.h"
#include "ui/FilterScope.h"
#include "ui/ProcessWindow.h"
#include "ui/querywizard/QueryFields.h"
#include "ui/querywizard/QueryWizard.h"

namespace qav::statements {

namespace {

using querywizard::FieldType;
using querywizard::InputKind;

constexpr const char* QueryName = "BERATER";

// How one field is presented in the builder. What choices holds depends on input: the caption of a
// check box, the entries of a drop list separated by "|", or an empty text for a plain entry.
struct Special {
    const char* display;
    InputKind input;
    const char* choices;
};

// Entries offered as check boxes or drop lists, and descriptions shown instead of names.
const std::map<std::string, Special>& specials()
{
    // The key is the full label, prefix and field name, exactly as queryStatementFields composes
    // it; a key that differs even in upper and lower case is not found, and the field falls back
    // to a plain entry. The map is built on the first call and shared afterwards.
    static const std::map<std::string, Special> list = {
        {"ARC:PrintLogo", {"PrintLogo", InputKind::CheckBox, "Logo drucken"}},
        {"ARC:PrintWM", {"PrintWM", InputKind::CheckBox, "Wasserzeichen drucken"}},
        {"ARC:PrintAbsender", {"PrintAbsender", InputKind::CheckBox, "Absender drucken"}},
        {"ARC:PrintFusszeile", {"PrintFusszeile", InputKind::CheckBox, "Fusszeile drucken"}},
        {"ARC:ProvfBerat", {"Provision von Berater bei fehlender AN-Provision", InputKind::CheckBox, "Provision von Berater"}},
        {"ARC:Gutschein", {"Gutscheine berücksichtigen (nur bei Netto-Provision möglich)", InputKind::CheckBox, "Gutschein"}},
        {"ARC:BonusArt", {"Bonusberechnung nur auf bezahlte Rechnungen oder Gesamtumsatz", InputKind::DropList, "Rechnung|Auftrag"}},
        {"ARC:NoRabatt", {"Rabatt bei Provisionsberechnung nicht berücksichtigen", InputKind::CheckBox, "Rabatt nicht berücksichtigen"}},
        {"ARC:DBMinusProv", {"DB-Berechnung erfolgt unter Abzug der Provision", InputKind::CheckBox, "DB minus Provision"}},
        {"ARC:Gutschrift", {"Gutschriften berücksichtigen", InputKind::CheckBox, "Gutschriften"}},
        {"ARC:KundeKategorie", {"Interne Kundentabelle = 0 TKunde = 1", InputKind::CheckBox, "Kundendaten aus JTL direkt"}},
        {"ARC:DruckArchiv", {"Schalter fürVerwnedung DruckArchive Ein/Aus", InputKind::CheckBox, "DruckArchiv"}},
        {"ARC:ALLERECHNUNGEN", {"Provisionen auf alle Rechnungen (bezahlt und unbezahlt) ermitteln", InputKind::CheckBox, "Rechnungen (bezahlt und unbezahlt)"}},
        {"ARC:DeleteComplete", {"Vor Neuberechnung ALLE Provisionsdaten löschen", InputKind::CheckBox, "Vor Neuberechnung ALLE Provisionsdaten löschen"}},
        {"ARC:ProvBerHer", {"Provisionstyp Berater --> Hersteller", InputKind::CheckBox, "Provisionstyp Berater --> Hersteller"}},
        {"ARC:DoppelterKunde", {"Kunde kann verschiedenen Beratern zugeordnet werden", InputKind::CheckBox, "Doppelter Kunde"}},
        {"ARC:RabattGU", {"Rabatt auch bei Gutschriften berücksichtigen", InputKind::CheckBox, "Rabatt bei Gutschriften"}},
        {"ARC:GrenzRabatt", {"Mit Grenzrabatt arbeiten (keine Provision beim Überschreiten des Grenzrabattsatzes)", InputKind::CheckBox, "Keine Provision bei Überschreiten des Grenzrabattsatzes"}},
        {"ARC:GrenzRabHerst", {"Mit Grenzrabatt beim Hersteller arbeiten (keine Provision beim Überschreiten des Grenzrabattsatzes)", InputKind::CheckBox, "Keine Provision bei Überschreiten des Grenzrabattsatzes"}},
        {"ARC:IgnoreNullProvRecord", {"Datensatz mit Provision=0 nicht anzeigen/drucken", InputKind::CheckBox, "Datensatz mit Provision=0 nicht anzeigen/drucken"}},
        {"ARC:ShowTime", {"Ausführungszeit der Provisionsberechnung anzeigen", InputKind::CheckBox, "Show Time"}},
        {"ARC:TLAktiv", {"Teamleiter aktivieren", InputKind::CheckBox, "TLA ktiv:"}},
        {"ARC:VLAktiv", {"Verkaufsleiter aktiv", InputKind::CheckBox, "Verkaufsleiter aktivieren"}},
        {"ARC:Import", {"Schalter für Import konfigurierbar (Neu)", InputKind::CheckBox, "Import konfigurierbar"}},
        {"VER:kVertreterKategorie", {"kVertreterKategorie", InputKind::DropList, "Berater|Teamleiter"}},
        {"VER:cAktiv", {"cAktiv", InputKind::CheckBox, "Aktiv"}},
        {"VER:cSperre", {"cSperre", InputKind::CheckBox, "Sperre"}},
        {"VER:bBonus", {"Schalter Bonusberechtigt Ja/Nein", InputKind::CheckBox, "Bekommt keinen Bonus auf Umsatz"}},
        {"VER:bUmStPflichtig", {"Schalter Umsatzsteuerpflichtig Ja/Nein", InputKind::CheckBox, "Umsatzsteuer auf Provision berechnen"}},
        {"VER:fProvSatz", {"Provisionsatz Direktgeschäft", InputKind::Entry, ""}},
        {"VER:fProvSatzO", {"Provisionsatz Onlinegeschäft", InputKind::Entry, ""}},
        {"VERUM:Status", {"enthält Info über Rechnung (bezahlt, nicht bezahlt, keine Rechnung)", InputKind::DropList, "bezahlt|nicht bezahlt|keine Rechnung"}},
        {"VERUM:DSTyp", {"Datensatztyp (A = Provision, B = Bonus, M = Manuell)", InputKind::DropList, "A|B|M"}},
        {"VERUM:bGrenzRabatt", {"Schalter für Grenzrabatt erreicht = EIN", InputKind::CheckBox, "Grenzrabatt"}},
        {"VERUM:CZeitraum", {"Jahr Monat (201002)", InputKind::Entry, ""}},
        {"VERUM:cAuftragsNr", {"Auftrags- oder Rechnungs-Nr.", InputKind::Entry, ""}},
        {"VERUM:cKunde", {"Firma, Name, Vorname", InputKind::Entry, ""}},
        {"VERUM:fNetto", {"provisionsfähiger Auftragswert (Netto)", InputKind::Entry, ""}},
        {"VERUM:fBrutto", {"provisionsfähiger Auftragswert (Brutto)", InputKind::Entry, ""}},
        {"VERUM:fDB", {"provisionsfähiger Auftragswert (Deckungsbeitrag)", InputKind::Entry, ""}},
        {"VERUM:fProvision", {"anteiliege Provision", InputKind::Entry, ""}},
        {"VERUM:cINet", {"Kennzeichen, ob Shopbestellung (Y) oder Direktauftrag (N)", InputKind::Entry, ""}},
        {"VERUM:fProzSatz", {"Prozentsatz Provision", InputKind::Entry, ""}},
        {"VERUM:fNetto_Cur", {"provisionsfähiger Auftragswert (Netto) in Auftragswährung", InputKind::Entry, ""}},
        {"VERUM:fBrutto_Cur", {"provisionsfähiger Auftragswert (Brutto) in Auftragswährung", InputKind::Entry, ""}},
        {"VERUM:fDB_Cur", {"provisionsfähiger Auftragswert (Deckungsbeitrag) in Auftragswährung", InputKind::Entry, ""}},
        {"VERUM:fProvision_Cur", {"anteiliege Provision in Auftragswährung", InputKind::Entry, ""}},
    };
    return list;
}

// The display picture of a declared field.
std::string pictureOf(const data::FieldInfo& f)
{
    switch (f.type) {
    case data::FieldType::Byte: return "@n3";
    case data::FieldType::Short:
    case data::FieldType::Long: return "@n-14";
    case data::FieldType::Real:
    case data::FieldType::SReal:
    case data::FieldType::Decimal: return "@n-15.`2";
    case data::FieldType::Date: return "@d6.";
    case data::FieldType::Time: return "@t1";
    // The size of a CString counts its closing zero byte, which is no character to show: size 21
    // gives @s20. The lower bound of 1 keeps a size of 0 or 1 from producing a width of zero or
    // less.
    case data::FieldType::CString: return "@s" + std::to_string(std::max(1, f.size - 1));
    default: return "@s" + std::to_string(std::max(1, f.size));
    }
}

FieldType queryType(data::FieldType t)
{
    if (data::isTextType(t))
        return FieldType::Text;
    if (t == data::FieldType::Date)
        return FieldType::Date;
    if (t == data::FieldType::Time)
        return FieldType::Time;
    return FieldType::Number;
}

// Evaluates names against the context's buffers and the process-wide values.
class RowScope : public filter::Scope {
public:
    explicit RowScope(data::DataContext& ctx) : ctx_(ctx) {}
    std::optional<Value> value(std::string_view name) const override
    {
        // A field of the context hides a process-wide value of the same name. The buffer is read
        // at each call, so one scope serves every row of the run.
        if (data::Field* f = ui::contextField(ctx_, name))
            return f->get();
        return ui::globalValue(name);
    }

private:
    data::DataContext& ctx_;
};

} // namespace

// Builds one entry per offered field by walking the declarations in the catalogue, so a field
// added to one of the three tables appears in the builder by itself. A field that must stay out
// has to be named in left.
std::string queryStatementFields()
{
    struct Source {
        const char* label;
        const char* prefix;
        std::set<std::string> left;
    };
    // The password of the settings row is no matter for a query.
    const Source sources[] = {{"QAVARCTRL", "ARC", {"PSWD"}},
                              {"QAVVertreter", "VER", {"ID"}},
                              {"QAVVertreterUmsatz", "VERUM", {"ID", "ID_REL", "dRechDat_TIME", "dZahlDat_TIME"}}};
    std::string text;
    for (const Source& s : sources) {
        for (const data::FieldInfo& f : data::catalogue().table(s.label).fields) {
            if (s.left.count(f.name) || f.type == data::FieldType::Memo || f.type == data::FieldType::Blob)
                continue;
            // The same form as the keys of specials(): prefix VER and field cAktiv give
            // VER:cAktiv, which is found there and becomes a check box with the caption Aktiv.
            const std::string label = std::string(s.prefix) + ":" + f.name;
            auto special = specials().find(label);
            // These defaults stay for a field without an entry in specials(): its own name, a
            // plain entry and no choices.
            std::string display = f.name;
            InputKind input = InputKind::Entry;
            std::string choices;
            if (special != specials().end()) {
                display = special->second.display;
                input = special->second.input;
                choices = special->second.choices;
            }
            text += querywizard::fieldEntry(display, label, pictureOf(f), f.size, queryType(f.type), input, choices);
        }
    }
    return text;
}

// Parses the text once and returns a test that evaluates it against the buffers as they are at
// each call. The test refers to ctx without owning it, so ctx must outlive the returned function.
std::function<bool()> queryRowTest(data::DataContext& ctx, const std::string& queryText)
{
    // Only the first two characters count, whatever follows them. An empty text does not match and
    // goes through the parser like any other.
    if (queryText.rfind("()", 0) == 0)
        return [] { return true; };
    std::string error;
    auto expression = std::make_shared<filter::Expression>(filter::Expression::parse(queryText, &error));
    if (!expression->valid())
        return [] { return false; };
    auto scope = std::make_shared<RowScope>(ctx);
    // std::function needs copyable captures; the shared pointers let copies of the test use the
    // same parsed expression and scope and keep both alive.
    return [expression, scope] {
        try {
            return expression->test(*scope);
        } catch (const std::exception&) {
            return false; // a text that cannot be evaluated lets no row pass
        }
    };
}

// Runs the book extract with the query as its row test. The ARC table is opened here and kept open
// until the statement is done, and the caller's request is copied because its agent and row test
// are replaced.
StatementOutcome runQueryStatement(data::DataContext& ctx, const Globals& g, const std::string& queryText,
                                   const StatementRequest& request, report::PageSink& sink, const Progress& progress)
{
    // The settings row stays in its buffer for the query's ARC: names.
    auto& arc = ctx.ARC;
    // A settings table that cannot be opened does not stop the run; it goes on without a settings
    // row being read.
    const bool arcOpen = arc.access().open() == data::LevelBenign;
    if (arcOpen) {
        arc.setPhysical();
        arc.next();
        // Without a record the buffer is cleared, so that ARC: names do not read values left over
        // from an earlier use.
        if (arc.errorCode() != 0)
            arc.clear();
    }
    StatementRequest req = request;
    req.agentId = 0; // the agent chosen in the agent list does not count here
    req.rowPasses = queryRowTest(ctx, queryText);
    StatementOutcome outcome = runAgentStatement(AgentStatement::BookExtractNoMargin, ctx, g, req, sink, progress);
    if (arcOpen)
        arc.access().close();
    return outcome;
}

// Returns as soon as the builder is shown; the report starts later, from the handler of the
// dialog's finished signal. The returned true therefore says nothing about the run.
bool DruckBerUmsBuchauszug_Query(ui::MdiHost* host, QWidget* parent)
{
    // The builder opens beside the frame; the report runs with the text it leaves.
    auto queue = std::make_shared<querywizard::FieldsQueue>();
    querywizard::prepareFieldsQueue(*queue, queryStatementFields(), QueryName);
    auto* dialog = new querywizard::QueryWizardDialog(*queue, QueryName, std::string(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Capturing queue keeps the entries alive as long as the dialog's connection exists. With the
    // dialog as context object, the handler is dropped together with it.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, queue, host] {
        // A cancelled builder also leads to a run, with an empty text. The text is copied here
        // because the dialog deletes itself after closing, while the run uses it later.
        const std::string text = dialog->response() != querywizard::Cancelled ? dialog->text() : std::string();
        // Once for the run, not per row.
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(text));
        startReportRun(
            "DruckBerUmsBuchauszug_Query", "BeraterProvision",
            [text](ui::Job& job, report::PageSink& sink) {
                return runQueryStatement(job.ctx(), job.globals(), text, {}, sink, jobProgress(job));
            },
            host, /*previewWhenEmpty=*/true); // a query no row passes shows no agent statement
    });
    dialog->show();
    return true;
}

} // namespace qav::statements

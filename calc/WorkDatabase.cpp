/*
 * Opens the work database, records how each copy ended and words the refusal when a run may not
 * start. The usual order is open(), then the loaders reporting through setState(), then loaded()
 * or notLoadedText() before the run reads the copies. Failures of opening or reaching the database
 * land in error_, those of a count in countError_; neither is cleared by a later success.
 */
#include "calc/WorkDatabase.h"

#include "calc/RunSqlHelpers.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {
// The order must follow the WorkTable enumerators, because workTableInfo() indexes with them:
// Payments is 0 and so MZAHLUNG.
constexpr std::array<WorkTableInfo, 4> Infos{{
    {"MZAHLUNG", "tZahlung", "Process_LadeZahlungenSQLite", "Lade Zahlungen", "Zahlungen"},
    {"MRECHNUNG", "trechnung", "Process_LadeRechnungenSQLite", "LadeRechnungen", "Rechnungen"},
    {"MBESTELLUNG", "tBestellung", "Process_LadeBestellungenSQLite", "Lade Bestellungen", "Bestellungen"},
    {"MBESTELLPOS", "tbestellpos", "Process_LadeBestellposSQLite", "Lade Bestellpositionen", "Bestellpositionen"},
}};
} // namespace

const WorkTableInfo& workTableInfo(WorkTable table) { return Infos[size_t(table)]; }

std::string workTableOf(const std::string& erpLabel)
{
    for (const WorkTableInfo& info : Infos)
        if (equalNoCaseAscii(erpLabel, info.erpTable))
            return info.workTable;
    return erpLabel;
}

// A bare day sorts before the same day with a time, "2026-01-31" before "2026-01-31 08:00:00", so
// it suits an inclusive lower bound.
std::string DatumAlsSqlText(int32_t date) { return sqlDate(date).substr(0, 10); }

// The context is used again in the destructor and must outlive this object.
WorkDatabase::WorkDatabase(data::DataContext& ctx) : ctx_(ctx) {}

WorkDatabase::~WorkDatabase()
{
    if (opened_)
        ctx_.DUM.access().close();
}

bool WorkDatabase::open()
{
    if (opened_)
        return true;
    // A nonzero result from open() counts as a failure only when DUM also reports an error code.
    if (ctx_.DUM.access().open() != 0 && ctx_.DUM.errorCode() != 0) {
        error_ = ctx_.DUM.fileError().empty() ? ctx_.DUM.errorText() : ctx_.DUM.fileError();
        return false;
    }
    opened_ = true;
    return true;
}

data::SqlBackend* WorkDatabase::backend()
{
    odbc::Error e;
    data::SqlBackend* b = ctx_.sqlBackend(ctx_.DUM, e);
    if (!b)
        error_ = e.message();
    return b;
}

void WorkDatabase::setState(WorkTable table, State state, int64_t skipped, const std::string& error)
{
    // Replaces the whole entry, so a reload also drops the earlier skipped count and error text.
    tables_[index(table)] = TableState{state, skipped, error};
}

bool WorkDatabase::loaded() const
{
    for (const TableState& t : tables_)
        if (t.state != State::Loaded)
            return false;
    return true;
}

std::string WorkDatabase::notLoadedText() const
{
    std::string text;
    for (WorkTable table : AllWorkTables) {
        const TableState& t = tables_[index(table)];
        const char* what = nullptr;
        switch (t.state) {
        // This continue goes on with the for loop, not the switch. A new State needs a case here,
        // or what stays null when appended.
        case State::Loaded: continue;
        case State::NotLoaded: what = "nicht geladen"; break;
        case State::Cancelled: what = "abgebrochen, unvollständig"; break;
        case State::Failed: what = "fehlgeschlagen"; break;
        }
        text += std::string("|") + workTableInfo(table).caption + ": " + what;
        if (!t.error.empty())
            text += " (" + t.error + ")";
    }
    if (text.empty())
        return {};
    return "Die Daten im Speicher sind nicht vollständig geladen; die Berechnung wird nicht gestartet." + text;
}

bool WorkDatabase::count(const std::string& statement, int64_t& value)
{
    data::SqlBackend* b = backend();
    if (!b) {
        countError_ = error_;
        return false;
    }
    try {
        Query q(*b, statement);
        q.run();
        // Starts from the caller's value, so a statement without rows succeeds and leaves it
        // unchanged.
        int64_t last = value;
        while (q.next())
            last = q.integer(1);
        q.close();
        // Assigned only after the last row is read, so a failure midway leaves the caller's value
        // alone.
        value = last;
        return true;
    } catch (const DatabaseError& e) {
        countError_ = e.error().empty() ? e.what() : e.error().message();
        return false;
    }
}

} // namespace qav::calc

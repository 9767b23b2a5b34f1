// RunSQL: one statement through the pass-through table ACQTBL and a view over it.
//
// Bind markers: in a statement that contains "CALL ", each "&name" (the name runs up to
// ")", " " or ",") is the caller's variable of the same position. A marker whose variable
// was passed becomes the driver's parameter marker "?" bound to that variable's value;
// any other marker is only counted and goes to the server as written.
#include "data/RunSql.h"

#include <algorithm>
#include <new>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/View.h"
#include "runtime/FixedText.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"

namespace qav::data {

// ---------------------------------------------------------------- SqlVar

SqlVar::SqlVar(std::string& v) : kind_(Kind::Text), target_(&v) {}
SqlVar::SqlVar(int64_t& v) : kind_(Kind::Int64), target_(&v) {}
SqlVar::SqlVar(int32_t& v) : kind_(Kind::Int32), target_(&v) {}
SqlVar::SqlVar(double& v) : kind_(Kind::Real), target_(&v) {}
SqlVar::SqlVar(Field& v) : kind_(Kind::FieldRef), target_(&v) {}

namespace {
// Whether a column's text, read as a whole number, lies in [lowest, highest]. Text that
// is no number converts as ever (to 0); a number beyond the type is refused.
bool fitsWhole(const std::string& text, int64_t lowest, int64_t highest)
{
    double n = parseNumber(text);
    return n >= double(lowest) - 0.5 && n < double(highest) + 1.0;
}
} // namespace

bool SqlVar::assign(const std::string& text) const
{
    switch (kind_) {
    case Kind::None: break;
    case Kind::Text: *static_cast<std::string*>(target_) = std::string(cutToChars(text, 255)); break;
    case Kind::Int64: *static_cast<int64_t*>(target_) = Value(text).toInt(); break;
    case Kind::Int32:
        if (!fitsWhole(text, INT32_MIN, INT32_MAX))
            return false;
        *static_cast<int32_t*>(target_) = int32_t(Value(text).toInt());
        break;
    case Kind::Real: *static_cast<double*>(target_) = parseNumber(text); break;
    case Kind::FieldRef: {
        auto* f = static_cast<Field*>(target_);
        int64_t lowest = 0, highest = 0;
        if (integerRange(f->type(), lowest, highest) && f->type() != FieldType::Date && f->type() != FieldType::Time
            && !fitsWhole(text, lowest, highest))
            return false;
        f->set(Value(text));
        break;
    }
    }
    return true;
}

Value SqlVar::value() const
{
    switch (kind_) {
    case Kind::None: return Value();
    case Kind::Text: return Value(*static_cast<const std::string*>(target_));
    case Kind::Int64: return Value(*static_cast<const int64_t*>(target_));
    case Kind::Int32: return Value(*static_cast<const int32_t*>(target_));
    case Kind::Real: return Value(*static_cast<const double*>(target_));
    case Kind::FieldRef: {
        const Field& f = *static_cast<const Field*>(target_);
        // A fixed-length text goes out without its padding.
        return f.type() == FieldType::String ? Value(clip(f.text())) : f.get();
    }
    }
    return Value();
}

void SqlVar::clear() const
{
    switch (kind_) {
    case Kind::None: break;
    case Kind::Text: static_cast<std::string*>(target_)->clear(); break;
    case Kind::Int64: *static_cast<int64_t*>(target_) = 0; break;
    case Kind::Int32: *static_cast<int32_t*>(target_) = 0; break;
    case Kind::Real: *static_cast<double*>(target_) = 0; break;
    case Kind::FieldRef: static_cast<Field*>(target_)->clear(); break;
    }
}

// ---------------------------------------------------------------- RunSQL

namespace {

constexpr size_t MaxVariables = 35;   // ACQTBL's columns C01..C35
constexpr size_t MarkerScanLimit = 9999; // markers are looked for in this many bytes
constexpr size_t MarkerNameChars = 18;
// Error number shown when the caller's queue refuses a record: the runtime's
// "not enough memory", the one way an in-memory list refuses a record.
constexpr int QueueAppendErr = 8;

bool passed(const std::vector<SqlVar>& variables, size_t k)
{
    return k >= 1 && k <= variables.size() && variables[k - 1].present();
}

// One marker found in the statement (position from 1, name cut to 18 characters).
struct Marker {
    size_t position;
    std::string name;
};

struct PreparedStatement {
    std::string sql;                // as sent: bound markers replaced by "?"
    std::vector<Value> params;      // the values of those "?" in order
    std::vector<Marker> markers;    // every marker found, bound or not
};

// Scans the first MarkerScanLimit bytes for "&name" markers and binds marker k to
// variable k when that variable was passed and k is at most 35. A name still open at the
// end is dropped; an "&" inside an open name ends the scan (markers found so far stay).
PreparedStatement bindMarkers(const std::string& statement, const std::vector<SqlVar>& variables)
{
    PreparedStatement out;
    std::string_view scanned = std::string_view(statement).substr(0, MarkerScanLimit);
    size_t copied = 0;  // statement bytes already copied to out.sql
    bool nameOpen = false;
    size_t markerStart = 0; // position of the "&"
    for (size_t i = 0; i < scanned.size(); ++i) {
        char c = scanned[i];
        if (c == '&') {
            if (nameOpen) {
                Beep();
                Message("Improper Use of BINDED Variables");
                break;
            }
            nameOpen = true;
            markerStart = i;
            continue;
        }
        if (!nameOpen || (c != ')' && c != ' ' && c != ','))
            continue;
        nameOpen = false;
        std::string_view name = scanned.substr(markerStart + 1, i - markerStart - 1);
        size_t k = out.markers.size() + 1;
        try {
            out.markers.push_back(Marker{k, std::string(cutToChars(name, MarkerNameChars))});
        } catch (const std::bad_alloc& e) {
            Beep();
            Message(std::string("BindVarQ : ") + e.what());
            break;
        }
        // An empty name ("&" right before a terminator) names nothing to bind.
        if (k <= MaxVariables && passed(variables, k) && !name.empty()) {
            out.sql.append(statement, copied, markerStart - copied);
            out.sql += '?';
            copied = i;
            out.params.push_back(variables[k - 1].value());
        }
    }
    out.sql.append(statement, copied, std::string::npos);
    return out;
}

std::string errorPart(const Table& t)
{
    return "Error : " + t.errorText() + " [" + std::to_string(t.errorCode()) + "]";
}

std::string databasePart(const Table& t, const char* label)
{
    return label + t.fileError() + " [" + t.fileErrorCode() + "]";
}

bool databaseError(const Table& t) { return t.errorCode() == FileSystemErr; }

// The end of the rows: no further record, or a driver error that only says there is no
// result set to read (an empty state, "24000" invalid cursor state, "S1010" sequence error).
bool endOfRows(const Table& t)
{
    if (t.errorCode() == NoRecordErr)
        return true;
    const std::string& state = t.fileErrorCode();
    return databaseError(t) && (state.empty() || state == "24000" || state == "S1010");
}

void reportNextViewError(const Table& t)
{
    if (odbc::workCancelled())
        return;
    if (databaseError(t))
        Message(errorPart(t) + "|" + databasePart(t, "File Error : "), "NEXT VIEW");
    else
        Message(errorPart(t) + "|File : " + t.name(), "NEXT VIEW");
}

// Column k of ACQTBL's record to variable k; a value too large for its variable is
// refused with a message (the variable keeps its value) and gives false.
bool assignColumns(const Table& aqry, const std::vector<SqlVar>& variables)
{
    const auto& columns = aqry.fields(); // C01..C35 in order
    size_t n = std::min({variables.size(), MaxVariables, columns.size()});
    bool ok = true;
    for (size_t k = 0; k < n; ++k)
        if (variables[k].present() && !variables[k].assign(columns[k]->text())) {
            Message("Der Wert " + clip(columns[k]->text()) + " der Spalte " + std::to_string(k + 1)
                        + " ist zu groß für die Variable " + std::to_string(k + 1) + ".",
                    "ASSIGN VARIABLE");
            ok = false;
        }
    return ok;
}

// Closes ACQTBL through its file manager on every way out (the view, declared after
// it, closes itself first).
struct TableOpenedForCall {
    Table& aqry;
    ~TableOpenedForCall() { aqry.access().close(); }
};

} // namespace

uint8_t RunSQL(DataContext& ctx, std::string_view statement, SqlQueue* queue, const std::vector<SqlVar>& variables)
{
    const std::string clipped = clip(statement);
    if (clipped.empty()) {
        Beep();
        Message("Missing Query Statement");
        return 0;
    }

    PreparedStatement prepared;
    if (upperAscii(clipped).find("CALL ") != std::string::npos)
        prepared = bindMarkers(clipped, variables);
    else
        prepared.sql = clipped; // an "&" goes to the server unchanged

    Table& AQRY = ctx.AQRY;
    if (AQRY.access().open() != LevelBenign) {
        // Work cancelled (its window has gone) reports to no one.
        if (odbc::workCancelled())
            return 0;
        Message(errorPart(AQRY) + "|" + databasePart(AQRY, "File Error: "), "OPEN TABLE");
        return 0;
    }
    TableOpenedForCall opened{AQRY};

    View view(AQRY);
    if (view.open() != NoError) {
        if (odbc::workCancelled())
            return 0;
        if (!databaseError(AQRY))
            Message(errorPart(AQRY) + "|File : " + AQRY.name(), "OPEN VIEW");
        else if (!AQRY.fileErrorCode().empty())
            Message(errorPart(AQRY) + "|" + databasePart(AQRY, "File Error : "), "OPEN VIEW");
        return 0;
    }

    // The view's SQL property is the table's pass-through; the bound values go with it.
    AQRY.sendSql(prepared.sql, prepared.params);
    // A database error of the exact state 37000 counts as the statement having run.
    // 42000, the state ODBC 3 drivers give a syntax error or access violation, is a
    // failure like any other (SQLite says HY000).
    bool ranAnyway = databaseError(AQRY) && AQRY.fileErrorCode() == "37000";
    if (AQRY.errorCode() != NoError && !ranAnyway) {
        // Work cancelled (its window has gone) reports to no one.
        if (odbc::workCancelled())
            return 0;
        if (!databaseError(AQRY))
            Message(errorPart(AQRY) + "|File: " + AQRY.name() + "|" + clipped, "EXECUTE QUERY");
        else if (!AQRY.fileErrorCode().empty())
            Message(errorPart(AQRY) + "|" + databasePart(AQRY, "File Error : ") + "|" + clipped, "EXECUTE QUERY");
        return 0;
    }

    // A "CALL " with markers, and a statement that hands nothing back, read no row.
    if (!prepared.markers.empty() || (!queue && !passed(variables, 1) && !passed(variables, 2)))
        return 1;

    // Columns the statement does not return read as empty, never as an earlier call's values.
    AQRY.clear();
    uint8_t result = 0;
    if (!queue) {
        if (view.next() == NoError) {
            result = assignColumns(AQRY, variables) ? 1 : 0;
        } else if (!endOfRows(AQRY)) {
            reportNextViewError(AQRY);
        }
        return result;
    }

    for (;;) {
        if (view.next() != NoError) {
            // A database error part-way is a failure: the rows appended so far are not
            // the whole result.
            if (!endOfRows(AQRY)) {
                reportNextViewError(AQRY);
                result = 0;
            } else {
                queue->allRowsRead();
            }
            break;
        }
        result = 1;
        queue->clearRecord();
        if (!assignColumns(AQRY, variables)) {
            result = 0; // the rows appended are not the whole result
            break;
        }
        if (!queue->append())
            Message("Error : " + queue->appendError() + " [" + std::to_string(QueueAppendErr) + "]", "ADD TO QUEUE");
    }
    return result;
}

uint8_t RunSQL(std::string_view statement, SqlQueue* queue, const std::vector<SqlVar>& variables)
{
    return RunSQL(threadContext(), statement, queue, variables);
}

} // namespace qav::data

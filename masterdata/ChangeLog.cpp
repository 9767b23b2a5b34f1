/*
 * Turns agent records into change-log rows and log texts back into field values. One list of
 * entries, built from the table declaration, decides for each logged name how its value is
 * compared, formatted and read back, so the directions stay in step. The writer sends the
 * resulting rows one by one through the context's shared ACTL buffer inside the caller's
 * transaction, and a failing row throws so that the caller's work fails with it. Values too long
 * for a row are gathered meanwhile and stored by a separate call once the commit is through.
 */
#include "masterdata/ChangeLog.h"

#include <cmath>

#include "data/TableDecl.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/SalesState.h"
#include "masterdata/TenantWork.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/NumberText.h"
#include "runtime/Picture.h"

namespace qav::masterdata {

namespace {

// The form of a logged value. A new form needs its case in valueText and restoreLoggedValue, and
// in isEmpty and differs unless it compares as a whole number. Inside the members of ActLogWriter
// the name Kind means that class's own enum instead.
enum class Kind { Whole14, Whole2, Switch, Rate, Text, Stamp, StampDate, StampTime };

struct Entry {
    std::string name;
    Kind kind;
    int field = -1;     // index in the agent record; the date part for the stamp
    int timeField = -1; // the stamp's time part
};

const data::TableDecl& agentDecl() { return data::catalogue().table("QAVVertreter"); }

// Built on first use and kept, in the order of the declared fields; the log rows of a save follow
// the same order.
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> list = [] {
        const data::TableDecl& d = agentDecl();
        std::vector<Entry> out;
        for (const data::FieldInfo& f : d.fields) {
            int index = d.fieldIndex(f.name);
            if (f.name == "dErstellt_DATE") {
                // One declared field gives two entries here: the whole stamp, which also reads the
                // time part, and then the date part alone. A change of the time alone is therefore
                // logged twice, under dErstellt and dErstellt_TIME.
                out.push_back({"dErstellt", Kind::Stamp, index, d.fieldIndex("dErstellt_TIME")});
                out.push_back({f.name, Kind::StampDate, index});
                continue;
            }
            if (f.name == "dErstellt_TIME") {
                out.push_back({f.name, Kind::StampTime, index});
                continue;
            }
            Kind kind = Kind::Text;
            switch (f.type) {
            case data::FieldType::Long: kind = f.name == "bKundendaten" ? Kind::Whole2 : Kind::Whole14; break;
            case data::FieldType::Byte: kind = Kind::Switch; break;
            case data::FieldType::Real: kind = Kind::Rate; break;
            default: kind = Kind::Text; break;
            }
            out.push_back({f.name, kind, index});
        }
        return out;
    }();
    return list;
}

// An index outside the record, such as the -1 of an entry without a time part, reads as an empty
// value instead of failing. The shared static makes it possible to return a reference.
const Value& at(const std::vector<Value>& record, int index)
{
    static const Value none;
    return index >= 0 && size_t(index) < record.size() ? record[size_t(index)] : none;
}

// A rate with a decimal comma, periods between thousands and as many decimals as the
// value has (at least two), right-aligned in ten characters.
std::string rateText(double v)
{
    // Takes the fewest decimals, from two up, whose text reads back as exactly the same number.
    // Example: 12.5 stops at two; 0.125 fails at two, because the rounded text is another number,
    // and stops at three. If nothing up to 14 fits, 15 are used.
    int places = 2;
    for (; places < 15; ++places)
        if (readDecimal(formatFixed(v, places)) == v)
            break;
    std::string text = clip(std::string(formatPicture(Value(v), "@n40.`" + std::to_string(places))));
    size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    // Only short texts are padded: "12,50" gets five blanks in front, while a text of ten or more
    // characters stays whole.
    if (text.size() < 10)
        text.insert(0, 10 - text.size(), ' ');
    return text;
}

std::string valueText(const Entry& e, const std::vector<Value>& r)
{
    const Value& v = at(r, e.field);
    switch (e.kind) {
    case Kind::Whole14: return formatPicture(v, "@n-14");
    case Kind::Whole2: return formatPicture(v, "@n2");
    case Kind::Switch: return formatPicture(v, "@n3");
    case Kind::Rate: return rateText(v.toReal());
    case Kind::Text: return clip(v.toText());
    case Kind::Stamp: {
        int32_t date = int32_t(v.toInt()), time = int32_t(at(r, e.timeField).toInt());
        // Only a stamp with both parts zero counts as not set; restoreLoggedValue turns the empty
        // text back into two zeros.
        return date == 0 && time == 0 ? std::string() : sqlDateTime(date, time);
    }
    case Kind::StampDate: return formatPicture(v, "@d17");
    case Kind::StampTime: return formatPicture(v, "@t7");
    }
    return {};
}

// Decides which fields an insert leaves out of the log: blank texts and zeros, so a switch that is
// off gives no row.
bool isEmpty(const Entry& e, const std::vector<Value>& r)
{
    switch (e.kind) {
    case Kind::Text: return clip(at(r, e.field).toText()).empty();
    case Kind::Stamp: return at(r, e.field).toInt() == 0 && at(r, e.timeField).toInt() == 0;
    case Kind::Rate: return at(r, e.field).toReal() == 0;
    default: return at(r, e.field).toInt() == 0;
    }
}

bool differs(const Entry& e, const std::vector<Value>& a, const std::vector<Value>& b)
{
    switch (e.kind) {
    case Kind::Text: return clip(at(a, e.field).toText()) != clip(at(b, e.field).toText());
    // Rates are compared exactly, without a tolerance; rateText adds decimals so that small
    // differences stay visible in the log.
    case Kind::Rate: return at(a, e.field).toReal() != at(b, e.field).toReal();
    case Kind::Stamp:
        return at(a, e.field).toInt() != at(b, e.field).toInt() || at(a, e.timeField).toInt() != at(b, e.timeField).toInt();
    default: return at(a, e.field).toInt() != at(b, e.field).toInt();
    }
}

std::string upperName(const std::string& name) { return upperAscii(name); }

// The longest value, in bytes, that a log row is taken to hold; from 7321 on, ActLogWriteRow also
// keeps it for the memo file.
constexpr size_t kValueColumn = 7320;

} // namespace

const std::vector<std::string>& loggedAgentFields()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Entry& e : entries())
            out.push_back(e.name);
        return out;
    }();
    return names;
}

// The name must match an entry exactly, letter case included, so pass it as loggedAgentFields
// gives it. The upper-case names in the log rows find mixed-case entries only through
// restoreLoggedValue.
std::string logValueText(const std::vector<Value>& agent, const std::string& loggedField)
{
    for (const Entry& e : entries())
        if (e.name == loggedField)
            return valueText(e, agent);
    return {};
}

namespace {

// A number as the log writes it: thousands separators and blanks dropped, the decimal
// separator of the form ("," for rates, none for whole numbers) read as a point.
double loggedNumber(const std::string& text, bool decimalComma)
{
    std::string digits;
    for (char c : text) {
        // With a decimal comma "1.234,50" becomes "1234.50"; without one "1,234" becomes "1234".
        // The blanks dropped here include the padding that rateText adds.
        if (c == ' ' || (decimalComma ? c == '.' : c == ','))
            continue;
        digits += decimalComma && c == ',' ? '.' : c;
    }
    return parseNumber(digits);
}

} // namespace

bool restoreLoggedValue(std::vector<Value>& agent, const std::string& loggedField, const std::string& text)
{
    const std::string wanted = upperAscii(clip(loggedField));
    for (const Entry& e : entries()) {
        if (upperAscii(e.name) != wanted)
            continue;
        // The record is never enlarged: an index outside it is passed over, and the function still
        // returns true, since the result tells only whether the name was found.
        auto put = [&](int index, Value v) {
            if (index >= 0 && size_t(index) < agent.size())
                agent[size_t(index)] = std::move(v);
        };
        switch (e.kind) {
        case Kind::Whole14:
        case Kind::Whole2:
        case Kind::Switch: put(e.field, Value(int64_t(loggedNumber(text, false)))); break;
        case Kind::Rate: put(e.field, Value(loggedNumber(text, true))); break;
        case Kind::Text: {
            const data::FieldInfo& info = agentDecl().fields[size_t(e.field)];
            std::string value = clip(text);
            // One byte of the declared size is not available for text: a field of size 11 takes at
            // most 10. A size of 0 or 1 sets no limit.
            if (info.size > 1 && value.size() > size_t(info.size - 1))
                value.resize(size_t(info.size - 1));
            put(e.field, Value(value));
            break;
        }
        case Kind::Stamp: {
            int32_t date = 0, time = 0;
            if (!clip(text).empty())
                parseSqlDateTime(clip(text), date, time);
            put(e.field, Value(int64_t(date)));
            put(e.timeField, Value(int64_t(time)));
            break;
        }
        // The date and time entries each restore their own half and leave the other as it is.
        case Kind::StampDate: put(e.field, deformatPicture(clip(text), "@d17")); break;
        case Kind::StampTime: put(e.field, deformatPicture(clip(text), "@t7")); break;
        }
        return true;
    }
    return false;
}

// "INSERT" stands where a change has its old value, so the rows of a new record can be told apart.
std::vector<LogRow> insertRows(const std::vector<Value>& agent)
{
    std::vector<LogRow> rows;
    for (const Entry& e : entries())
        if (!isEmpty(e, agent))
            rows.push_back({upperName(e.name), "INSERT", valueText(e, agent)});
    return rows;
}

std::vector<LogRow> changeRows(const std::vector<Value>& before, const std::vector<Value>& after)
{
    std::vector<LogRow> rows;
    for (const Entry& e : entries())
        if (differs(e, before, after))
            rows.push_back({upperName(e.name), valueText(e, before), valueText(e, after)});
    return rows;
}

SaveStamp SaveStamp::now() { return {today(), clockNow()}; }

void ActLogWriter::ActLogInsert(const std::vector<Value>& agent, SaveStamp stamp)
{
    // Each row gets the same stamp, which the caller took once, so the rows of one save share date
    // and time.
    for (const LogRow& row : insertRows(agent))
        ActLogWriteRow(Kind::Insert, row, agent, stamp);
}

void ActLogWriter::ActLogChange(const std::vector<Value>& before, const std::vector<Value>& after, SaveStamp stamp)
{
    for (const LogRow& row : changeRows(before, after))
        ActLogWriteRow(Kind::Change, row, after, stamp);
}

void ActLogWriter::ActLogDelete(const std::vector<Value>& agent, SaveStamp stamp)
{
    ActLogWriteRow(Kind::Delete, LogRow{{}, {}, "RECORD DELETED"}, agent, stamp);
}

void ActLogWriter::ActLogWriteRow(Kind kind, const LogRow& row, const std::vector<Value>& agent, SaveStamp stamp)
{
    auto& L = work_.ctx().ACTL;
    const data::TableDecl& d = agentDecl();
    if (L.access().open() != data::LevelBenign)
        throw data::DatabaseError("Das Änderungsprotokoll kann nicht geöffnet werden.");
    // The buffer is shared and still holds the row before; without clearing, the "X" that only a
    // deletion sets in Type could carry over.
    L.clear();
    const int32_t id = work_.nextNumber("ActLog", "ID");
    L.ID = id;
    // Drawn for each row, even when both values fit; writeLongValues uses it to tie the memo to
    // its row.
    L.MemoPointer = work_.nextNumber("ActLog", "MemoPointer");
    L.UserID = "NONE";
    L.ProcName = "EDITBERATER";
    L.FileName = "QAVVERTRETER";
    L.FieldName = row.fieldName;
    L.OldValue = kind == Kind::Insert ? std::string("INSERT") : row.oldValue;
    L.NewValue = row.newValue;
    L.Date = stamp.date;
    L.Time = stamp.time;
    L.RecordID = std::to_string(at(agent, d.fieldIndex("ID")).toInt());
    const std::string agentNumber = clip(at(agent, d.fieldIndex("cVertreterNr")).toText());
    L.PrimaField = upper(agentNumber);
    L.ComputerName = computerName();
    if (kind == Kind::Delete)
        L.Type = "X";
    L.add();
    // The error is read before the buffer is closed and thrown only afterwards, so a failed row
    // does not leave it open.
    int error = L.errorCode();
    std::string message = L.fileError();
    L.access().close();
    if (error != 0)
        throw data::DatabaseError("Die Protokollzeile für " + (row.fieldName.empty() ? std::string("die Löschung")
                                                                                      : row.fieldName)
                                  + " konnte nicht geschrieben werden: " + message);
    // One long value is enough to keep both, so the memo shows old and new together.
    if (row.oldValue.size() > kValueColumn || row.newValue.size() > kValueColumn)
        longValues_.push_back({int32_t(L.MemoPointer), row.oldValue, row.newValue});
    // The save's log row is stored with the agent or not at all: should the server never
    // confirm the commit, the next start asks for it.
    const char* saved = kind == Kind::Insert ? "die Neuaufnahme" : kind == Kind::Change ? "die Änderung" : "die Löschung";
    work_.proveCommitBy({std::string(saved) + " des Beraters " + agentNumber + " (Protokollzeile " + std::to_string(id)
                             + " in QAVActLog)",
                         "SELECT COUNT(*) FROM " + work_.table("ActLog") + " WHERE ID = ?", {Value(int64_t(id))}});
}

// Returns true at once when no value was too long. If ACTM cannot be opened, the gathered values
// stay in the list.
bool ActLogWriter::writeLongValues()
{
    if (longValues_.empty())
        return true;
    auto& M = work_.ctx().ACTM;
    if (M.access().open() != data::LevelBenign)
        return false; // reported by the file manager
    bool ok = true;
    for (const LongValue& v : longValues_) {
        M.clear();
        M.MemoPointer = v.memoPointer;
        M.OLDMEMO = v.oldValue;
        M.NEWMEMO = v.newValue;
        if (M.access().insert() != data::LevelBenign) {
            ok = false;
            break;
        }
    }
    M.access().close();
    // Emptied whether or not each memo went in, so a second call does not store one twice.
    longValues_.clear();
    return ok;
}

} // namespace qav::masterdata

/*
 * Resolves the names in filter expressions to a value, a database column or a per-row field, and
 * picks the SQL renderer for a dialect. TableScope tries the window's own bindings first, then the
 * list's table, then the other tables of the data context, then the process-wide values. Both
 * contextField and globalValue also work without a scope. A name that sqlColumn turns into a
 * column can be tested by the server, while variesPerRow marks those that need a test row by row.
 * Lookups ignore ASCII case for bound and global names and for table prefixes.
 */
#include "ui/FilterScope.h"
#include "data/SqlNames.h"

#include <algorithm>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/Globals.h"
#include "runtime/FixedText.h"
#include "ui/TableQuery.h"

namespace qav::ui {

// Binding a name again replaces its earlier getter, and "loc:Filter" and "LOC:FILTER" share one
// entry because the key is upper-cased here and in each lookup.
void NameBindings::bind(std::string name, std::function<Value()> get) { names_[upperAscii(name)] = std::move(get); }

void NameBindings::unbind(std::string_view name) { names_.erase(upperAscii(name)); }

std::optional<Value> NameBindings::value(std::string_view name) const
{
    auto it = names_.find(upperAscii(name));
    if (it == names_.end())
        return std::nullopt;
    // The getter runs on each call, so a filter sees the variable's present value and not the one
    // it had when it was bound.
    return it->second();
}

bool NameBindings::bound(std::string_view name) const { return names_.count(upperAscii(name)) > 0; }

std::optional<Value> globalValue(std::string_view name)
{
    // Five characters are the prefix and at least one more: "GLO:" alone gives nullopt, "glo:ab"
    // goes on with the key "AB".
    if (name.size() < 5 || !equalNoCaseAscii(name.substr(0, 4), "GLO:"))
        return std::nullopt;
    std::string n = upperAscii(name.substr(4));
    // Held until the function returns, so the getter called at the end still reads the globals
    // under the lock.
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    // The period and the settings copies; texts as they are, switches as numbers.
    static const std::map<std::string, std::function<Value(const Globals&)>> names = {
        {"ABDATUM__DATE", [](const Globals& g) { return Value(g.AbDatum__Date); }},
        {"ABDATUM__TIME", [](const Globals& g) { return Value(g.AbDatum__Time); }},
        {"BISDATUM__DATE", [](const Globals& g) { return Value(g.BisDatum__Date); }},
        {"BISDATUM__TIME", [](const Globals& g) { return Value(g.BisDatum__Time); }},
        {"AB", [](const Globals& g) { return Value(g.AB); }},
        {"BIS", [](const Globals& g) { return Value(g.BIS); }},
        {"TLAKTIV", [](const Globals& g) { return Value(g.TLAktiv); }},
        {"VLAKTIV", [](const Globals& g) { return Value(g.VLAktiv); }},
        {"PROVART", [](const Globals& g) { return Value(g.ProvArt); }},
        {"PROVBASIS", [](const Globals& g) { return Value(g.ProvBasis); }},
        {"NORABATT", [](const Globals& g) { return Value(g.NoRabatt); }},
        {"BONUSART", [](const Globals& g) { return Value(g.BonusArt); }},
        {"GUTSCHEIN", [](const Globals& g) { return Value(g.Gutschein); }},
        {"PROVFBERAT", [](const Globals& g) { return Value(g.ProvfBerat); }},
        {"SHOWTIME", [](const Globals& g) { return Value(g.ShowTime); }},
        {"DBMINUSPROVZ", [](const Globals& g) { return Value(g.DBminusProvz); }},
        {"ALLERECHNUNGEN", [](const Globals& g) { return Value(g.AlleRechnungen); }},
        {"DELETECOMPLETE", [](const Globals& g) { return Value(g.DeleteComplete); }},
        {"PROVBERHER", [](const Globals& g) { return Value(g.ProvBerHer); }},
        {"DOPPELTERKUNDE", [](const Globals& g) { return Value(g.DoppelterKunde); }},
        {"GUTSCHRIFT", [](const Globals& g) { return Value(g.Gutschrift); }},
        {"RABATTGU", [](const Globals& g) { return Value(g.RabattGU); }},
        {"GRENZRABATT", [](const Globals& g) { return Value(g.GrenzRabatt); }},
        {"GRENZRABATTSATZ", [](const Globals& g) { return Value(g.Grenzrabattsatz); }},
        {"GRENZRABHERST", [](const Globals& g) { return Value(g.GrenzRabHerst); }},
        {"IGNORENULLPROVRECORD", [](const Globals& g) { return Value(g.IgnoreNullProvRecord); }},
        {"IMPORT", [](const Globals& g) { return Value(g.Import); }},
        {"KUNDEKATEGORIE", [](const Globals& g) { return Value(g.KundeKategorie); }},
        {"DRUCKARCHIV", [](const Globals& g) { return Value(g.DruckArchiv); }},
        {"ACTIVEREPORT", [](const Globals& g) { return Value(g.ActiveReport); }},
        {"USTSATZ", [](const Globals& g) { return Value(g.UStSatz); }},
        {"FIRMA", [](const Globals& g) { return Value(g.Firma); }},
        {"PROTOKOLL", [](const Globals& g) { return Value(int(g.PROTOKOLL)); }},
        {"DEBUG", [](const Globals& g) { return Value(int(g.DEBUG)); }},
        {"CURRENCYOFF", [](const Globals& g) { return Value(int(g.CURRENCYOFF)); }},
        {"DATENBANK", [](const Globals& g) { return Value(g.Datenbank); }},
        {"SERVER", [](const Globals& g) { return Value(g.Server); }},
        {"DBVERSION", [](const Globals& g) { return Value(g.DBVersion); }},
    };
    auto it = names.find(n);
    if (it == names.end())
        return std::nullopt;
    return it->second(g);
}

// The first table with both the prefix and the field wins. For "VER:ID" the colon is at 3, so the
// prefix is "VER" and the field "ID"; a label without a colon finds nothing. The table output is
// written only on success, so callers set it beforehand.
data::Field* contextField(const data::DataContext& ctx, std::string_view label, data::Table** table)
{
    size_t colon = label.find(':');
    if (colon == std::string_view::npos)
        return nullptr;
    std::string_view prefix = label.substr(0, colon);
    for (data::Table* t : ctx.tables()) {
        if (!equalNoCaseAscii(t->decl().prefix, prefix))
            continue;
        int index = t->decl().fieldIndex(label.substr(colon + 1));
        // Another table may share the prefix and have the field, so the search goes on.
        if (index < 0)
            continue;
        if (table)
            *table = t;
        return t->fields()[size_t(index)];
    }
    return nullptr;
}

// Keeps references only: the table, and the bindings and query where given, must outlive the
// scope. Both pointers may be null.
TableScope::TableScope(data::Table& primary, const NameBindings* names, const TableQuery* query)
    : primary_(primary), names_(names), query_(query)
{
}

// Gives the index into the list table's fields, or -1 when the name has no colon or another
// prefix.
int TableScope::primaryField(std::string_view name) const
{
    size_t colon = name.find(':');
    if (colon == std::string_view::npos || !equalNoCaseAscii(primary_.decl().prefix, name.substr(0, colon)))
        return -1;
    return primary_.decl().fieldIndex(name.substr(colon + 1));
}

std::optional<Value> TableScope::value(std::string_view name) const
{
    if (names_)
        if (auto v = names_->value(name))
            return v;
    // Tried before the context search, which would otherwise return a field of an earlier table
    // with the same prefix.
    if (int f = primaryField(name); f >= 0)
        return primary_.fields()[size_t(f)]->get();
    if (data::Field* f = contextField(primary_.context(), name))
        return f->get();
    return globalValue(name);
}

std::optional<std::string> TableScope::sqlColumn(std::string_view name) const
{
    // A bound name shadows a column of the same name. Given as a column, it would make the server
    // compare the row's field instead of the bound value.
    if (!query_ || (names_ && names_->bound(name)))
        return std::nullopt;
    int f = primaryField(name);
    if (f < 0)
        return std::nullopt;
    // The time half of a datetime column has no column of its own.
    const auto& decl = primary_.decl();
    for (auto& c : decl.columns)
        if (c.field == f)
            return data::sqlName(c.name);
    return std::nullopt;
}

filter::SqlType TableScope::columnType(std::string_view name) const
{
    int f = primaryField(name);
    if (f < 0)
        return filter::SqlType::Unknown;
    const auto& decl = primary_.decl();
    switch (decl.fields[size_t(f)].type) {
    case data::FieldType::String:
    case data::FieldType::CString:
    case data::FieldType::Memo: return filter::SqlType::Text;
    case data::FieldType::Date:
        // Local files keep day numbers; SQL tables keep dates.
        return query_ && query_->localFile() ? filter::SqlType::Number : filter::SqlType::Date;
    case data::FieldType::Blob: return filter::SqlType::Unknown;
    default: return filter::SqlType::Number;
    }
}

bool TableScope::lookedUp(std::string_view name) const
{
    // The list's own fields are excluded even if its table is among the lookups; variesPerRow
    // judges them by their column.
    if (lookups_.empty() || primaryField(name) >= 0)
        return false;
    data::Table* table = nullptr;
    if (!contextField(primary_.context(), name, &table))
        return false;
    // Compared by table identity, so a context table that is not looked up keeps one value for the
    // whole list.
    return std::find(lookups_.begin(), lookups_.end(), table) != lookups_.end();
}

bool TableScope::variesPerRow(std::string_view name) const
{
    // A bound name holds one value for every row, whatever table it shadows.
    if (names_ && names_->bound(name))
        return false;
    // Fields of the list's table without a column (the time half of a datetime), and
    // fields of the records looked up for each row.
    return (primaryField(name) >= 0 && !sqlColumn(name)) || lookedUp(name);
}

// The renderers are static and shared: the pointer stays valid between calls and the caller must
// not delete it. A missing dialect and an unsupported kind both give nullptr.
const filter::SqlRenderer* rendererFor(const data::Dialect* dialect)
{
    static const filter::SqliteRenderer sqlite;
    static const filter::MsSqlRenderer mssql;
    if (!dialect)
        return nullptr;
    switch (dialect->kind()) {
    case data::SqlDialect::Sqlite: return &sqlite;
    case data::SqlDialect::SqlServer: return &mssql;
    default: return nullptr;
    }
}

} // namespace qav::ui

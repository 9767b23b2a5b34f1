/*
 * Builds the catalogue of tables once and finds tables, fields and keys by name without regard to
 * ASCII case. The macros turn each declaration in all.tables into calls on one TableDecl. Fields
 * must be declared before the keys that use them, because addKey resolves names to indices at
 * once. An unknown field in a key, or an unknown table passed to table(), throws std::logic_error;
 * find() and the index methods answer a miss with null or -1.
 */
#include <stdexcept>

#include "data/TableDecl.h"
#include "runtime/FixedText.h"

namespace qav::data {

namespace {
// "VER:cName" and "cName" both name the field cName of the table with prefix VER.
std::string_view withoutPrefix(std::string_view name, std::string_view prefix)
{
    size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return name;
    // A foreign prefix yields an empty name, which matches no named field or key: with prefix VER,
    // "VER:cName" gives "cName" and "ABC:cName" gives nothing. A table without a prefix accepts
    // whatever stands before the colon.
    if (!prefix.empty() && !equalNoCaseAscii(name.substr(0, colon), prefix))
        return {};
    return name.substr(colon + 1);
}
} // namespace

int TableDecl::fieldIndex(std::string_view name) const
{
    name = withoutPrefix(name, prefix);
    for (size_t i = 0; i < fields.size(); ++i)
        if (equalNoCaseAscii(fields[i].name, name))
            return int(i);
    return -1;
}

int TableDecl::keyIndex(std::string_view label) const
{
    label = withoutPrefix(label, prefix);
    for (size_t i = 0; i < keys.size(); ++i)
        if (equalNoCaseAscii(keys[i].label, label))
            return int(i);
    return -1;
}

int TableDecl::primaryKey() const
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].primary())
            return int(i);
    return -1;
}

void TableDecl::addField(const char* name, FieldType type, int size, int places, int dim)
{
    fields.push_back(FieldInfo{name, type, size, places, dim});
    // The field was just appended, so its index is the size less one; -1 says that the column has
    // no second field.
    columns.push_back(ColumnDecl{name, int(fields.size()) - 1, -1});
}

void TableDecl::addDateTime(const char* name)
{
    std::string n = name;
    fields.push_back(FieldInfo{n + "_DATE", FieldType::Date});
    fields.push_back(FieldInfo{n + "_TIME", FieldType::Time});
    // One column feeds two fields. With three fields already declared, the date becomes field 3
    // and the time field 4, and the column points to both.
    columns.push_back(ColumnDecl{n, int(fields.size()) - 2, int(fields.size()) - 1});
}

// Renames the column added last while its field keeps its name, so COLUMN must directly follow the
// field it belongs to. Without a column, back() would be undefined.
void TableDecl::setLastColumn(const char* column) { columns.back().name = column; }

void TableDecl::addKey(const char* keyLabel, const char* sqlIndex, const char* components,
                       unsigned attrs, const char* description, unsigned flags)
{
    KeyDecl k;
    k.label = keyLabel;
    k.sqlIndex = sqlIndex;
    k.attrs = attrs;
    k.description = description;
    k.registered = flags & decl::REG;
    // Compared with the whole mask, so a key that carries just some of the bits of AUTO does not
    // count as auto-numbered.
    k.autoNumber = (flags & decl::AUTO) == decl::AUTO;
    // Splits the comma-separated components: "-Datum, ID" gives Datum descending, then ID with no
    // sign. Blanks around a part are dropped, but one between sign and name stays and makes the
    // name unknown. An empty part between two commas throws too, while a single trailing comma is
    // ignored.
    std::string_view rest = components;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        KeyPart kp;
        if (!part.empty() && (part.front() == '-' || part.front() == '+')) {
            kp.descending = part.front() == '-';
            part.remove_prefix(1);
        }
        kp.field = fieldIndex(part);
        if (kp.field < 0)
            throw std::logic_error("table " + this->label + ": key " + k.label
                                   + " names unknown field " + std::string(part));
        k.parts.push_back(kp);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    keys.push_back(std::move(k));
}

const TableDecl* Catalogue::find(std::string_view label) const
{
    for (auto& t : tables_)
        if (equalNoCaseAscii(t.label, label))
            return &t;
    return nullptr;
}

const TableDecl& Catalogue::table(std::string_view label) const
{
    if (auto* t = find(label))
        return *t;
    throw std::logic_error("unknown table " + std::string(label));
}

TableDecl& Catalogue::add(const char* label, const char* prefix, Driver driver, const char* externalName,
                          Owner owner, unsigned flags)
{
    TableDecl t;
    t.label = label;
    t.prefix = prefix;
    t.driver = driver;
    t.externalName = externalName;
    t.owner = owner;
    t.create = flags & decl::CREATE;
    t.perProcess = flags & decl::PROCESS;
    tables_.push_back(std::move(t));
    // The local t has been moved from, so the caller must fill in the declaration through this
    // reference to the stored table.
    return tables_.back();
}

// Per-table priming defaults live beside the declarations (data/tables/TableDefaults.cpp).
void installTableDefaults(Catalogue& catalogue);

namespace {
Catalogue buildCatalogue()
{
    using namespace decl;
    Catalogue cat;
// Opens a block that END_TABLE closes, giving each declaration its own t; the macros between them
// work on that t.
#define TABLE(L, P, DRV, EXT, OWN, FLAGS) { TableDecl& t = cat.add(#L, #P, DRV, EXT, OWN, FLAGS);
#define NAME_VARIABLE(v) t.nameVariable = v;
#define OPTIONS(o) t.options = o;
#define ALIAS_OF(l) t.aliasOf = #l;
#define F_BYTE(n) t.addField(#n, FieldType::Byte);
#define F_SHORT(n) t.addField(#n, FieldType::Short);
#define F_LONG(n) t.addField(#n, FieldType::Long);
#define F_REAL(n) t.addField(#n, FieldType::Real);
#define F_SREAL(n) t.addField(#n, FieldType::SReal);
#define F_DECIMAL(n, b, p) t.addField(#n, FieldType::Decimal, b, p);
#define F_STRING(n, len) t.addField(#n, FieldType::String, len);
#define F_CSTRING(n, len) t.addField(#n, FieldType::CString, len);
#define F_DATE(n) t.addField(#n, FieldType::Date);
#define F_TIME(n) t.addField(#n, FieldType::Time);
#define F_MEMO(n, len) t.addField(#n, FieldType::Memo, len);
#define F_BLOB(n) t.addField(#n, FieldType::Blob);
#define F_CSTRING_DIM(n, len, dim) t.addField(#n, FieldType::CString, len, 0, dim);
#define F_DATETIME(n) t.addDateTime(#n);
#define COLUMN(c) t.setLastColumn(c);
#define KEY(L, SQL, COMPS, ATTRS, DESC, FLAGS) t.addKey(#L, SQL, COMPS, ATTRS, DESC, FLAGS);
#define END_TABLE }
#include "data/tables/all.tables"
#include "data/tables/undef.h"
    // Runs after all tables are declared and while the catalogue can still be changed; callers get
    // it as const.
    installTableDefaults(cat);
    return cat;
}
} // namespace

const Catalogue& catalogue()
{
    // A static local is built on the first call, and the language guarantees that this happens
    // once even when several threads arrive together. If building throws, the next call tries
    // again.
    static const Catalogue cat = buildCatalogue();
    return cat;
}

} // namespace qav::data

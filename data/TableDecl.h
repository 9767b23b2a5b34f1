#pragma once
// The run-time catalogue of every declared table: what drivers, DDL, browse lists and
// the field picker read. It is built once from the declaration files in data/tables/,
// the same files that produce the typed record structs (see data/Tables.h).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Field.h"

namespace qav::data {

class Record;

enum class Driver { Odbc, TopSpeed, Sqlite, Basic, Ascii };
enum class Owner { None, ConnectString, MemoryOwner, LiteralMemory };

// Names used inside the declaration files.
namespace decl {
inline constexpr Driver ODBC = Driver::Odbc;
inline constexpr Driver TOPSPEED = Driver::TopSpeed;
inline constexpr Driver SQLITE = Driver::Sqlite;
inline constexpr Driver BASIC = Driver::Basic;
inline constexpr Driver ASCII = Driver::Ascii;
inline constexpr Owner NO_OWNER = Owner::None;
inline constexpr Owner CONNECT = Owner::ConnectString;
inline constexpr Owner MEMORY_OWNER = Owner::MemoryOwner;
inline constexpr Owner MEMORY = Owner::LiteralMemory;
// Table flags.
inline constexpr unsigned CREATE = 1;  // opening a missing table creates it
inline constexpr unsigned PROCESS = 2; // one instance for the process, not per thread
// Key attributes.
inline constexpr unsigned DUP = 1;
inline constexpr unsigned NOCASE = 2;
inline constexpr unsigned OPT = 4;
inline constexpr unsigned PRIMARY = 8;
// Key flags: registered with the file manager, auto-numbered (implies registered).
inline constexpr unsigned REG = 1;
inline constexpr unsigned AUTO = 3;
} // namespace decl

struct FieldInfo {
    std::string name; // without prefix, as declared ("cVertreterNr", "dErstellt_DATE")
    FieldType type;
    int size = 0;
    int places = 0;
    int dim = 1;
};

// One SQL column. A DATETIME column maps to a DATE field and a TIME field.
struct ColumnDecl {
    std::string name;
    int field = -1;
    int timeField = -1;
    bool isDateTime() const { return timeField >= 0; }
};

struct KeyPart {
    int field = -1;
    bool descending = false;
};

struct KeyDecl {
    std::string label;    // without prefix ("QAVVertreter_PK")
    std::string sqlIndex; // name of the index in the database; may be empty
    unsigned attrs = 0;   // decl::DUP | NOCASE | OPT | PRIMARY
    std::vector<KeyPart> parts;
    std::string description;
    bool registered = false;
    bool autoNumber = false;

    bool unique() const { return !(attrs & decl::DUP); }
    bool noCase() const { return attrs & decl::NOCASE; }
    bool optional() const { return attrs & decl::OPT; }
    bool primary() const { return attrs & decl::PRIMARY; }
};

struct TableDecl {
    std::string label;
    std::string prefix;
    Driver driver = Driver::Odbc;
    std::string externalName; // fixed name; empty when nameVariable is set
    std::string nameVariable; // e.g. "GLO:SQL_QBE": the name is that variable's value at open
    Owner owner = Owner::None;
    std::string options;
    bool create = false;
    bool perProcess = false;
    std::string aliasOf; // label of the table this one is an alias of
    std::vector<FieldInfo> fields;
    std::vector<ColumnDecl> columns;
    std::vector<KeyDecl> keys;
    // Table defaults set when a new record is primed (before auto-numbering).
    std::function<void(Record&)> primeDefaults;

    int fieldIndex(std::string_view name) const; // case-insensitive, prefix optional; -1
    int keyIndex(std::string_view label) const;  // case-insensitive, prefix optional; -1
    int primaryKey() const;                      // -1 when none
    std::string qualifiedName(std::string_view name) const { return prefix + ":" + std::string(name); }

    // Used while the catalogue is built.
    void addField(const char* name, FieldType type, int size = 0, int places = 0, int dim = 1);
    void addDateTime(const char* name);
    void setLastColumn(const char* column);
    void addKey(const char* label, const char* sqlIndex, const char* components, unsigned attrs,
                const char* description, unsigned flags);
};

class Catalogue {
public:
    const std::vector<TableDecl>& tables() const { return tables_; }
    // By label, case-insensitive; nullptr when unknown.
    const TableDecl* find(std::string_view label) const;
    const TableDecl& table(std::string_view label) const; // throws when unknown

    TableDecl& add(const char* label, const char* prefix, Driver driver, const char* externalName,
                   Owner owner, unsigned flags);
    // For installing per-table behaviour while the catalogue is built.
    TableDecl& tableForUpdate(std::string_view label) { return const_cast<TableDecl&>(table(label)); }

private:
    std::vector<TableDecl> tables_;
};

// The catalogue of every declared table, built on first use.
const Catalogue& catalogue();

} // namespace qav::data

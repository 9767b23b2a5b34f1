/*
 * Turns the path of a tenant database into a record of the tenant file and then into the INI entry
 * that selects it. The path first becomes the text stored in the record, and that same text is the
 * key for finding an earlier record, so a second registration under the same text updates instead
 * of adding. The record is committed and its connection closed before the INI file is touched, so
 * the number written there belongs to a stored record.
 */
#include "demo/DemoTenantFile.h"

#include <filesystem>
#include <stdexcept>

#include <sqlite3.h>

#include "data/TableDecl.h"
#include "demo/DemoSchema.h"
#include "demo/SqliteDb.h"
#include "runtime/IniFile.h"

namespace qav::demo {

namespace fs = std::filesystem;

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "ü" is stored as C3 BC: C3
// counts, BC does not, so its length is 1.
size_t utf8Length(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Characters a text field of the declaration can hold.
size_t capacity(const data::TableDecl& decl, const char* field)
{
    const int i = decl.fieldIndex(field);
    if (i < 0)
        throw std::logic_error("table " + decl.label + " has no field " + field);
    const data::FieldInfo& f = decl.fields[size_t(i)];
    // The size of a CString includes its terminating zero, so a size of 21 leaves room for 20
    // characters; other types use the full size.
    return size_t(f.type == data::FieldType::CString ? f.size - 1 : f.size);
}

// Owns one prepared statement, meant to live as a temporary within a single expression. The
// binders return the object so that calls can be chained, parameters count from 1, and the
// statement is finalised when the expression ends.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement& text(int i, const std::string& v)
    {
        sqlite3_bind_text(st_, i, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, int64_t v)
    {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    // The first column of the first row, or `none` when there is no row.
    int64_t scalar(int64_t none)
    {
        const int rc = sqlite3_step(st_);
        // An aggregate such as MAX over an empty table still gives one row, holding NULL, so NULL
        // has to mean the same as no row.
        if (rc == SQLITE_ROW)
            return sqlite3_column_type(st_, 0) == SQLITE_NULL ? none : sqlite3_column_int64(st_, 0);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return none;
    }
    void run()
    {
        if (sqlite3_step(st_) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace

std::string tenantDatabaseText(const std::string& workDir, const std::string& databasePath)
{
    const data::TableDecl& decl = data::catalogue().table("Mandant");
    const size_t room = capacity(decl, "Datenbank");
    const fs::path absolute = fs::absolute(databasePath).lexically_normal();
    if (utf8Length(absolute.string()) <= room)
        return absolute.string();
    // The program runs in its working folder, so a relative path reaches the file as well.
    const std::string relative = fs::absolute(databasePath).lexically_normal()
                                     .lexically_relative(fs::absolute(workDir).lexically_normal())
                                     .string();
    // The relative path is empty when the two paths share no root, as on different drives.
    if (!relative.empty() && utf8Length(relative) <= room)
        return relative;
    throw std::runtime_error("the tenant database path " + absolute.string() + " is longer than the "
                             + std::to_string(room) + " characters a tenant record holds");
}

int64_t registerTenant(const std::string& workDir, const std::string& databasePath, const std::string& displayName)
{
    fs::create_directories(workDir);
    const std::string database = tenantDatabaseText(workDir, databasePath);
    const data::TableDecl& decl = data::catalogue().table("Mandant");
    const TableLocation loc = locate(decl);
    const std::string table = qualifiedName(loc.schema, loc.table);

    int64_t id = 0;
    {
        SqliteDb db((fs::path(workDir) / "MandantSQL.TPS").string());
        createTable(db, decl);
        // Takes the write lock before the lookup, so no other process can pick the same next
        // number between the SELECT and the INSERT. If a statement throws, closing the connection
        // rolls the transaction back.
        db.exec("BEGIN IMMEDIATE");
        id = Statement(db.handle(), "SELECT ID FROM " + table + " WHERE Datenbank = ?1 AND Driver = 'SQLite3'")
                 .text(1, database)
                 .scalar(0);
        const bool update = id != 0;
        // With 7 as the highest ID the new record gets 8; in an empty table it gets 0 + 1 = 1,
        // which keeps 0 free as the mark for "not found".
        if (!update)
            id = Statement(db.handle(), "SELECT MAX(ID) FROM " + table).scalar(0) + 1;
        // Both statements number their parameters alike (?1 ID, ?2 name, ?3 database), so one
        // chain of binds serves either. The update also resets the server and login fields of the
        // record.
        const std::string sql =
            update ? "UPDATE " + table
                         + " SET Mandant = ?2, Driver = 'SQLite3', Server = '', Datenbank = ?3, Name = '', "
                           "Passwort = '', Regional = 0, Trusted = 0, Inaktiv = 0 WHERE ID = ?1"
                   : "INSERT INTO " + table
                         + " (ID, Mandant, Driver, Server, Datenbank, Name, Passwort, Regional, Trusted, Inaktiv) "
                           "VALUES (?1, ?2, 'SQLite3', '', ?3, '', '', 0, 0, 0)";
        Statement(db.handle(), sql).integer(1, id).text(2, displayName).text(3, database).run();
        db.exec("COMMIT");
    }

    IniFile ini((fs::path(workDir) / "QAVAddOn.INI").string());
    ini.load(); // a missing file is simply empty
    ini.set("MANDANT", "Nummer", std::to_string(id));
    // The record is already committed at this point; a later call with the same paths finds it and
    // keeps its number.
    if (!ini.save())
        throw std::runtime_error("cannot write " + ini.path());
    return id;
}

} // namespace qav::demo

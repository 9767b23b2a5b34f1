/*
 * Copies a fixed list of tables into one zip of CSV files and loads them back. The export runs one
 * query per table through the caller's data set, collects the CSV texts in memory and writes the
 * zip once at the end. The import goes the other way: it unpacks the zip, matches entries to
 * tables, parses and checks them into a list of loads, and only then deletes and inserts. Both
 * directions share the table list, the zip path, the entry names and the Exact CSV form, so a
 * change to one of these has to fit both.
 */
#include "sqltools/DebugTransfer.h"

#include <zip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/OdbcText.h"
#include "sqltools/ScriptText.h"

namespace fs = std::filesystem;

namespace qav::sqltools {

namespace {

const char* const kCaption = "QAVAddOn-Debugging";

// Key for comparing table, file and column names without regard to ASCII case; both sides of a
// lookup must go through it.
std::string upperName(std::string_view s) { return upperAscii(s); }

// An identifier quoted for the dialect.
std::string quoteIdent(const data::Dialect& d, std::string_view name)
{
    // SQL Server gets square brackets, the other dialects the double quotes of standard SQL.
    return d.kind() == data::SqlDialect::SqlServer ? enclosed(name, '[', ']') : enclosed(name, '"', '"');
}

// The columns of a table; nothing when the table does not exist.
std::optional<std::vector<std::string>> tableColumns(odbc::Connection& connection, const std::string& table)
{
    DirectStatement st(connection);
    std::string error;
    // The condition is never true, so no rows are read, but the statement still describes its
    // columns. A failure to execute is how a missing table is recognised.
    if (!st.execute("SELECT * FROM " + table + " WHERE 1=0", error))
        return std::nullopt;
    std::vector<std::string> columns;
    for (int c = 1; c <= st.columnCount(); ++c)
        columns.push_back(st.columnName(c));
    return columns;
}

// "Select * FROM t"; on SQLite every column is listed, floating values as texts of 17
// digits (the driver would cut them to 15), so that the import restores them exactly.
std::string exportQuery(odbc::Connection& connection, const data::Dialect& dialect, const std::string& table)
{
    std::string name = dialect.tableName(table);
    if (!dialect.isSqlite())
        return "Select * FROM " + name;
    // Without a column list the plain query is returned; if the table is missing, that query fails
    // in debugExport, which then passes the table over.
    auto columns = tableColumns(connection, name);
    if (!columns || columns->empty())
        return "Select * FROM " + name;
    std::string list;
    for (const auto& c : *columns) {
        std::string q = quoteIdent(dialect, c);
        // SQLite types each value, not the column, so typeof is asked row by row; integers, texts
        // and NULL pass unchanged. The "!" lets SQLite's printf go beyond 16 significant digits.
        // "AS" keeps the plain column name as the CSV title, without which debugImport would not
        // find the column.
        list += (list.empty() ? "" : ", ") + ("CASE WHEN typeof(" + q + ") = 'real' THEN printf('%!.17g', " + q
                                              + ") ELSE " + q + " END AS " + q);
    }
    return "Select " + list + " FROM " + name;
}

// One file of the archive, held whole and uncompressed in memory.
struct ZipEntry {
    std::string name;
    std::string content;
};

// The zip is made in memory and then put in place whole, as every export file is: a
// failure leaves an earlier file as it was, and its reason names the file and the cause.
bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string& error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // Copies the reason before zipError is released, because the text may belong to it.
    auto failed = [&](const std::string& why) {
        error = why;
        zip_error_fini(&zipError);
        return false;
    };
    // An empty buffer source that libzip fills and enlarges itself when the archive is closed.
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (!memory)
        return failed(zip_error_strerror(&zipError));
    zip_t* zip = zip_open_from_source(memory, ZIP_TRUNCATE, &zipError);
    // On failure the source still belongs to this function; on success the archive takes it over.
    if (!zip) {
        zip_source_free(memory);
        return failed(zip_error_strerror(&zipError));
    }
    zip_source_keep(memory); // the bytes are read from it after the zip is closed
    for (const auto& e : entries) {
        // The last argument 0 means that libzip neither copies nor frees the bytes, so the entries
        // must stay alive and unchanged until zip_close has read them.
        zip_source_t* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        // A successful add hands the source to the archive, so it is freed here only when the add
        // failed.
        if (!source || zip_file_add(zip, e.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            // The text belongs to the archive and has to be copied before zip_discard destroys it.
            const std::string why = zip_strerror(zip);
            zip_discard(zip);
            zip_source_free(memory);
            return failed(why);
        }
    }
    // The entries are compressed and written here, not when they are added. A failed close leaves
    // the archive open, so it must be discarded; the extra reference to the memory source is then
    // given back separately.
    if (zip_close(zip) != 0) {
        const std::string why = zip_strerror(zip);
        zip_discard(zip);
        zip_source_free(memory);
        return failed(why);
    }
    std::string bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // The order counts: the source is opened only when its size is known, and a source that was
    // not opened must not be closed.
    bool read = zip_source_stat(memory, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(memory) == 0;
    if (read) {
        bytes.resize(size_t(st.size));
        read = zip_source_read(memory, bytes.data(), st.size) == zip_int64_t(st.size);
        zip_source_close(memory);
    }
    zip_source_free(memory);
    if (!read)
        return failed("Zip-Archiv nicht erstellt");
    zip_error_fini(&zipError);
    return writeFileAtomically(path, bytes, &error);
}

bool readZip(const std::string& path, std::vector<ZipEntry>& entries, std::string& error)
{
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's directory with its entries and refuse to
    // open it when they disagree.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0) {
            error = zip_strerror(zip);
            zip_close(zip);
            return false;
        }
        zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0);
        ZipEntry e{st.name ? st.name : "", std::string(size_t(st.size), '\0')};
        // An entry that cannot be opened gives -1, which never equals its size, so it ends in the
        // same error as a short read. An empty entry reads 0 of 0 bytes and passes.
        zip_int64_t got = f ? zip_fread(f, e.content.data(), st.size) : -1;
        if (f)
            zip_fclose(f);
        if (got != zip_int64_t(st.size)) {
            error = "Eintrag " + e.name + " ist beschädigt";
            zip_close(zip);
            return false;
        }
        entries.push_back(std::move(e));
    }
    zip_close(zip);
    return true;
}

} // namespace

// The order is used twice: for the export's queries and for the import's deletes and inserts. Each
// name also forms the entry name, such as dbo.tKunde.CSV. A table taken off the list makes
// debugImport refuse a zip that still holds its file.
const std::vector<std::string>& debugTables()
{
    static const std::vector<std::string> tables = {
        "FulfillmentNetwork.tFulfillerEinstellungen", "dbo.tKundenGruppe", "dbo.tKundenkategorie", "dbo.tAdresse",
        "dbo.tLieferant", "dbo.tKunde", "dbo.tArtikel", "dbo.tSpracheUsed", "dbo.tArtikelBeschreibung",
        "dbo.tSteuerCache", "dbo.tLieferStatus", "dbo.tHersteller", "dbo.tEinheitSprache", "dbo.tBestellung",
        "dbo.tBestellPos", "dbo.tRechnung", "dbo.tZahlung", "dbo.tGutschrift", "dbo.tGutschriftPos",
        "dbo.QAVArtikelAusschluss", "dbo.QAVArtikelProvision", "dbo.QAVArtikelVersand", "dbo.QAVBeraterProvision",
        "dbo.QAVBonus", "dbo.QAVTeamleiter", "dbo.QAVTeamleiterBerater", "dbo.QAVTeamleiterUmsatz",
        "dbo.QAVVerkaufsleiter", "dbo.QAVVerkaufsleiterUmsatz", "dbo.QAVVertreter", "dbo.QAVVertreterHersteller",
        "dbo.QAVVertreterKunde", "dbo.QAVVertreterUmsatz", "dbo.QAVVKLTeamleiter"};
    return tables;
}

// Both directions use this path, so the import finds the export only while the working folder is
// the same. The error code form keeps current_path from throwing.
std::string debugZipPath()
{
    std::error_code ec;
    return fs::current_path(ec).string() + "/EXPORT/QAVAddONDebug.ZIP";
}

bool debugExport(OdbcDataSetClass& ds, const std::function<void(const std::string&)>& showQuery)
{
    auto* connection = OdbcConnectionClass::defaultConnection();
    if (!connection || !connection->connected()) {
        Message("Keine Verbindung zur Datenbank: es wurde keine Debug-Datei erstellt.", kCaption, Icon::Exclamation);
        return false;
    }
    std::vector<ZipEntry> files;
    auto db = connection->connection();
    for (const auto& table : debugTables()) {
        // Leaving here writes nothing, since the zip is made only after the loop.
        if (programEnding())
            return false;
        ds.Clear();
        ds.setQueryText(exportQuery(*db, connection->dialect(), table));
        if (showQuery)
            showQuery(ds.queryText());
        ds.Requery();
        // A table read only in part would be emptied down to that part by the import:
        // the export stops, and an earlier debug file stays as it was.
        if (ds.lastIncomplete()) {
            Message("Die Debug-Datei " + debugZipPath() + " wurde nicht geschrieben: die Tabelle " + table
                        + " konnte nicht vollständig gelesen werden.",
                    kCaption, Icon::Hand);
            return false;
        }
        // A table without rows, or one this database does not have, gives no file.
        if (ds.lastFailed() || ds.RESULTSETROWCOUNT == 0)
            continue;
        // The Exact form is needed here: the Display form would lose the difference between NULL
        // and an empty text.
        files.push_back({table + ".CSV", dataSetCsv(ds, CsvForm::Exact)});
    }
    std::string path = debugZipPath();
    std::error_code ec;
    // The error code is not looked at; what the user sees is the reason from writeZip.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string error;
    if (!writeZip(path, files, error)) {
        Message("Die Debug-Datei " + path + " konnte nicht geschrieben werden.|" + error, kCaption, Icon::Hand);
        return false;
    }
    Message("Debug-Datei QAVAddOnDebug.ZIP erstellt", kCaption, Icon::None, BtnOk);
    return true;
}

// The import loads the tables in one transaction on the process's connection; the data
// set of the caller is not needed for it.
bool debugImport(OdbcDataSetClass& /*dataSet*/, const std::function<void(const std::string&)>& showQuery)
{
    std::string database;
    {
        // The lock covers just the copy and is released before a message can be shown.
        std::lock_guard lock(globalsMutex());
        database = GLO().Datenbank;
    }
    if (clip(database) != "JTL_Debug") {
        Message("Der Debug-Import ist nur in der Datenbank JTL_Debug möglich.", kCaption, Icon::Exclamation);
        return false;
    }
    auto* connection = OdbcConnectionClass::defaultConnection();
    if (!connection || !connection->connected()) {
        Message("Keine Verbindung zur Datenbank: es wurde nichts importiert.", kCaption, Icon::Exclamation);
        return false;
    }
    // Its text promises that no table was changed, so it may be called only before the first
    // Delete or after a rollback.
    auto fail = [](const std::string& why) {
        Message("Debug-Import abgebrochen, keine Tabelle wurde verändert:|" + why, kCaption, Icon::Hand);
        return false;
    };
    // 1. Read and check everything before any table is touched.
    std::vector<ZipEntry> entries;
    std::string error;
    if (!readZip(debugZipPath(), entries, error))
        return fail("Die Datei " + debugZipPath() + " kann nicht gelesen werden: " + error);
    std::map<std::string, std::string> fileOfTable; // upper-case table -> content
    std::map<std::string, std::string> tableByFile;
    for (const auto& t : debugTables())
        tableByFile[upperName(t + ".CSV")] = t;
    // One unknown entry refuses the whole zip. The contents are moved out, so the entries are not
    // to be read after this loop.
    for (auto& e : entries) {
        auto it = tableByFile.find(upperName(e.name));
        if (it == tableByFile.end())
            return fail("Die Datei " + e.name + " gehört zu keiner Tabelle des Debug-Exports.");
        fileOfTable[upperName(it->second)] = std::move(e.content);
    }
    auto held = connection->connection(); // kept open for the whole import
    odbc::Connection& db = *held;
    const data::Dialect dialect = connection->dialect();
    // What the second step needs for one table: its name in the dialect's form, the columns in the
    // order of the CSV titles, and the rows without the title line.
    struct Load {
        std::string table;
        std::vector<std::string> columns; // quoted
        std::vector<CsvRecord> rows;
    };
    std::vector<Load> loads;
    for (const auto& t : debugTables()) {
        std::string name = dialect.tableName(t);
        auto columns = tableColumns(db, name);
        auto file = fileOfTable.find(upperName(t));
        // A file without its table stops the import, because its rows would have nowhere to go.
        if (!columns) {
            if (file != fileOfTable.end())
                return fail("Die Tabelle " + t + " gibt es in dieser Datenbank nicht.");
            continue; // neither table nor file: nothing to do
        }
        // A table that exists but has no file still gets a load, with no rows, and is therefore
        // emptied later. This mirrors the export, which writes no file for a table without rows.
        Load load{name, {}, {}};
        if (file != fileOfTable.end()) {
            std::vector<CsvRecord> records;
            if (!parseCsv(file->second, records, error))
                return fail(t + ".CSV: " + error);
            if (records.empty())
                return fail(t + ".CSV hat keine Titelzeile.");
            // Titles are matched without regard to case, but the statement uses the spelling of
            // the database. Titles may come in another order than the table's columns and may
            // leave some out.
            std::map<std::string, std::string> known;
            for (const auto& c : *columns)
                known[upperName(c)] = c;
            for (const auto& title : records.front()) {
                auto k = known.find(upperName(title.value_or("")));
                if (k == known.end())
                    return fail(t + ".CSV: die Spalte " + title.value_or("") + " gibt es in der Tabelle nicht.");
                load.columns.push_back(quoteIdent(dialect, k->second));
            }
            // Record 0 holds the titles. The message counts records from 1, so r = 1 is reported
            // as Zeile 2; a line break inside a quoted field does not add to the count.
            for (size_t r = 1; r < records.size(); ++r) {
                // Each row must fill every placeholder of the prepared INSERT, so a row that is
                // too short or too long is refused here, while the tables are still untouched.
                if (records[r].size() != load.columns.size())
                    return fail(t + ".CSV: Zeile " + std::to_string(r + 1) + " hat "
                                + std::to_string(records[r].size()) + " statt "
                                + std::to_string(load.columns.size()) + " Felder.");
                load.rows.push_back(std::move(records[r]));
            }
        }
        loads.push_back(std::move(load));
    }
    // 2. Empty and load the tables in one transaction.
    odbc::Error e;
    // From here on the statements form one transaction; each later way out has to end it and
    // switch automatic commit on again, because this is the process's default connection.
    if (!db.setAutoCommit(false, e))
        return fail(e.message());
    auto rollback = [&](const std::string& why) {
        // A separate error object takes the outcome of the cleanup, so the message shows the
        // reason that led to the rollback.
        odbc::Error ignored;
        db.rollback(ignored);
        db.setAutoCommit(true, ignored);
        return fail(why);
    };
    for (const auto& load : loads) {
        std::string del = "Delete FROM " + load.table;
        if (showQuery)
            showQuery(del);
        if (!db.execute(del, e))
            return rollback(load.table + ": " + e.message());
        // Emptied and nothing to insert: the table had no file or a file with only the title line.
        if (load.rows.empty())
            continue;
        std::string sql = "INSERT INTO " + load.table + " (";
        std::string marks;
        // Columns and placeholders grow together: for two columns a and b the text ends in (a,b)
        // VALUES (?,?), with the names quoted.
        for (size_t c = 0; c < load.columns.size(); ++c) {
            sql += (c ? "," : "") + load.columns[c];
            marks += c ? ",?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        if (showQuery)
            showQuery(sql);
        // Prepared once per table and executed once per row with new parameters.
        odbc::Statement insert(db);
        if (!insert.prepare(sql, e))
            return rollback(load.table + ": " + e.message());
        for (const auto& row : load.rows) {
            std::vector<odbc::Param> params;
            // A field that parseCsv left without a value is bound as an empty Value, a quoted
            // empty one as an empty text. Values are bound as text whatever the column's type, so
            // the conversion is left to the driver and the database.
            for (const auto& v : row)
                params.push_back({v ? Value(*v) : Value(), odbc::ParamKind::Text});
            if (!insert.execute(params, e))
                return rollback(load.table + ": " + e.message());
        }
    }
    // Until this succeeds the earlier contents can still be brought back, so a failed commit is
    // rolled back like a failed statement.
    if (!dialect.commit(db, e))
        return rollback(e.message());
    db.setAutoCommit(true, e);
    Message("Alle CSV-Dateien importiert", kCaption, Icon::None, BtnOk);
    return true;
}

} // namespace qav::sqltools

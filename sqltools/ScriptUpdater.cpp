/*
 * Installs versioned T-SQL scripts from a script store into an MS-SQL database. RunSQLScriptUpdate
 * checks the request, resets the run's state and opens the progress window; ProcessScriptFile
 * opens the store, connects, loads the logged versions and feeds the records to handleRecord,
 * which skips a script or hands it to RunScript. Statements go through ExecuteSQL, which replaces
 * SQLERROR on every call, so lastFailed speaks of the latest statement alone and has to be asked
 * before the next one. Outcomes collect in runLog_, and writeSummary stores them as one row at the
 * end.
 */
#include "sqltools/ScriptUpdater.h"

#include <algorithm>
#include <filesystem>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/Table.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/DateTime.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/LogWriter.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "sqltools/ScriptText.h"
#include "tenant/ConnectString.h"

namespace qav::sqltools {

namespace {

// The same five kinds stand in the IN list of kLoadVersions and in the drop branches of RunScript.
// A new kind needs all three, or its version is not loaded or its backup not dropped.
const char* const kKinds[] = {"Function", "Stored Procedure", "Procedure", "View", "Trigger"};

bool isScriptKind(std::string_view type)
{
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return clip(type) == k; });
}

std::string upper(std::string_view s) { return upperAscii(s); }

// The text padded with blanks to n characters, like a fixed-length field.
std::string padded(std::string_view s, size_t n)
{
    std::string out(s);
    size_t chars = charCount(out);
    if (chars < n)
        out.append(n - chars, ' ');
    return out;
}

bool hasPathSeparator(std::string_view name)
{
    return name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos;
}

// Runs the steps one after the other; used when no window is wanted.
class SilentProgress final : public UpdaterProgress {
public:
    void open(bool, const std::string&) override {}
    void setPercentText(const std::string&) override {}
    void run(const std::function<bool()>& step) override
    {
        while (step()) {
        }
    }
    void close() override {}
};

} // namespace

// Doubles each apostrophe so the text can stand inside a T-SQL literal: O'Brien becomes O''Brien,
// and with enclose 'O''Brien'. Without enclose the caller supplies the surrounding apostrophes.
std::string QuoteSQL(std::string_view text, bool enclose)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    if (enclose)
        out = "'" + clip(out) + "'";
    return clip(out);
}

std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value)
{
    std::string out(text);
    // An empty placeholder is found at every position, so the loop below would never end.
    if (placeholder.empty())
        return out;
    size_t pos = 0;
    while ((pos = out.find(placeholder, pos)) != std::string::npos) {
        out.replace(pos, placeholder.size(), value);
        // Continues behind the inserted value, so a value that contains the placeholder is not
        // expanded again. Turning LF into CR LF depends on this: the new LF would otherwise be
        // found endlessly.
        pos += value.size();
    }
    return out;
}

std::string bracketName(std::string_view name)
{
    return enclosed(clip(name), '[', ']');
}

std::string declaredScriptFileOwner() { return AppIni().fetch("SQLTools", "ScriptFileOwner", "BlueRavenOk"); }

ScriptUpdaterClass::ScriptUpdaterClass() = default;
ScriptUpdaterClass::~ScriptUpdaterClass() = default;

std::string ScriptUpdaterClass::connectString(const ScriptUpdateRequest& r)
{
    // The tenants' rule: values quoted the same way, trusted connections naming driver,
    // server and database.
    tenant::TenantConnection c;
    // A blank driver means the same default here as in RunSQLScriptUpdate, so the dialect check
    // and the login concern the same driver.
    c.driver = clip(r.driver).empty() ? std::string("SQL SERVER") : r.driver;
    c.server = r.server;
    c.database = r.database;
    c.name = r.user;
    c.password = r.password;
    c.trusted = r.trusted;
    return tenant::buildConnectString(c);
}

std::string ScriptUpdaterClass::scriptFilePath(const ScriptUpdateRequest& r)
{
    std::string name = clip(r.fileName);
    if (hasPathSeparator(name))
        return nativePath(name);
    std::string folder = clip(r.folder);
    if (folder.empty()) {
        // With an error code passed, a failing lookup gives an empty path instead of throwing.
        std::error_code ec;
        folder = std::filesystem::current_path(ec).string();
    }
    return nativePath(folder + "/" + name);
}

int ScriptUpdaterClass::RunSQLScriptUpdate(const ScriptUpdateRequest& request)
{
    CATALOG = clip(request.database);
    // The scripts and every statement of the updater are T-SQL: the tenant's kind, by its
    // driver, comes first (a SQLite tenant has no server to name).
    const std::string driver = clip(request.driver).empty() ? std::string("SQL SERVER") : request.driver;
    if (data::dialectOfDriver(driver) != data::SqlDialect::SqlServer) {
        Message("Der Skript-Updater arbeitet nur mit MS-SQL-Datenbanken.|Es wurde nichts ausgeführt.",
                "Skripte laden", Icon::Exclamation);
        return UpdateNotStarted;
    }
    if (clip(request.server).empty()) {
        Message("--TBQUpdater - Server value not passed.");
        return UpdateNotStarted;
    }
    if (clip(request.database).empty()) {
        Message("--TBQUpdater - Database value not passed.");
        return UpdateNotStarted;
    }
    // Mode 0 gives 1 and 0, mode 1 gives 0 and 0, mode 2 gives 0 and 1. The first flag wins in
    // Trace, whatever the second says.
    TBOUTPUTDEBUGOFF = request.mode == 0 ? 1 : 0;
    SHOWQUERYINDEBUGVIEW = request.mode == 2 ? 1 : 0;
    TBOUTPUTDEBUGPREFIX = "[TBQ]";
    runLog_.clear();
    count_ = 0;
    total_ = 0;
    // Starts below zero so that the first 0 percent differs from it and is shown.
    shownPercent_ = -1;
    installedAny_ = false;

    std::unique_ptr<UpdaterProgress> progress = progressFactory_ ? progressFactory_() : nullptr;
    if (!progress)
        progress = std::make_unique<SilentProgress>();
    // Borrowed from the local owner above, hence set back to null before that owner goes out of
    // scope. UpdateProgress uses the pointer unchecked and so belongs inside a run.
    progress_ = progress.get();
    progress_->open(request.show != 0, "Updating SQL Scripts...");
    int result = ProcessScriptFile(request);
    progress_->close();
    progress_ = nullptr;
    // Once the channel is gone, ExecuteSQL answers "not connected" until the next run makes a new
    // one.
    channel_.reset();
    return result;
}

int ScriptUpdaterClass::ProcessScriptFile(const ScriptUpdateRequest& request)
{
    std::string path = scriptFilePath(request);
    // The script file is read through the declaration of the script store, on a data
    // context of the run's own whose GLO:SCRIPT names this file.
    data::DataContext ctx;
    ctx.setVariable("GLO:SCRIPT", path);
    auto& skr = ctx.SKR;
    skr.openDirect();
    if (skr.errorCode() != data::NoError) {
        std::string why = skr.fileError().empty() ? skr.errorText() : skr.fileError();
        AddLogEntry("Error opening TPS file: " + clip(request.fileName) + ", " + why, "", "", "", "");
        Message("Die Skriptdatei " + path + " konnte nicht geöffnet werden.|" + why, "Skripte laden", Icon::Hand);
        return UpdateFileNotOpened;
    }
    total_ = skr.records();

    channel_ = makeChannel();
    std::string connectError;
    // A server that does not answer keeps the connect waiting up to its login time-out:
    // beside the GUI thread, which goes on painting.
    bool connected = false;
    waitOffGuiThread([&] { connected = channel_->connect(connectString(request), connectError); });
    if (!connected) {
        skr.closeDirect();
        Message("Keine Verbindung zur Datenbank " + clip(request.database) + " auf " + clip(request.server) + ".|"
                    + connectError,
                "Skripte laden", Icon::Hand);
        return UpdateNotStarted;
    }
    // The log table has to exist before LoadVersions selects from it; on a new database it is
    // created here and the query finds no versions.
    EnsureLogTable();
    LoadVersions();

    skr.SETUPID = 0;
    skr.ORDERTOEXECUTE = 0;
    skr.set(*skr.key("BY_ORDERTOEXECUTE"));
    bool exhausted = false;
    // Each step handles up to three records, so the window gets control in between. With seven
    // records two steps return true; the third reads the last one, meets the read error and
    // returns false. A cancelled run also comes out here, so the store is closed and the summary
    // written for what was done so far.
    progress_->run([&] {
        // Keeps a further call after the end from reading on.
        if (exhausted)
            return false;
        for (int i = 0; i < 3; ++i) {
            skr.next();
            if (skr.errorCode() != data::NoError) {
                exhausted = true;
                break;
            }
            Script script{skr.NAME.str(), skr.TYPE.str(), int32_t(skr.VERSION.value()), skr.SCRIPT.str()};
            handleRecord(script, request.force);
        }
        return !exhausted;
    });
    skr.closeDirect();
    writeSummary();
    return UpdateProcessed;
}

void ScriptUpdaterClass::handleRecord(const Script& script, bool force)
{
    if (!isScriptKind(script.type))
        return;
    UpdateProgress();
    int32_t installed = installedVersion(script.name);
    std::string parts = padded(script.name, 60) + " Version " + std::to_string(installed)
        + " Installierte Version " + std::to_string(script.version);
    // Installed 2 against 3 in the file runs the script; 3 against 3, or 4 against 3, skips it
    // unless forced. A name without a log entry counts as 0.
    if (installed < script.version || force) {
        Trace("Update wird durchgeführt für " + parts);
        // Set before the outcome is known, so a failed attempt also brings the summary row.
        installedAny_ = true;
        RunScript(script);
    } else {
        Trace("Update wird nicht durchgeführt für " + parts);
        AddLogEntry("Versions were equal, skipped update. ", script.name, std::to_string(installed),
                    std::to_string(script.version), "SKIP");
    }
}

// Looks in the list loaded before the first script and not extended during the run. Two records of
// one name, versions 3 and 4, are therefore both compared with the version logged at the start.
int32_t ScriptUpdaterClass::installedVersion(std::string_view name) const
{
    // The newest entry for the name wins when several kinds or runs list it.
    int32_t best = 0;
    bool found = false;
    for (const auto& v : QVERSIONS) {
        if (equalClipped(v.TABLENAME, name) && (!found || v.VERSION > best)) {
            best = v.VERSION;
            found = true;
        }
    }
    return best;
}

void ScriptUpdaterClass::UpdateProgress()
{
    ++count_;
    // Without a record count there is nothing to divide by, and after 100 no further text is
    // needed.
    if (shownPercent_ >= 100 || total_ <= 0)
        return;
    // With 200 records the first gives 0, the second and third both give 1, and the third leaves
    // the window alone because the number did not change.
    int percent = int(std::min<int64_t>(100, count_ * 100 / total_));
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    std::string number = std::to_string(percent);
    // Pads the number to three places so that the text keeps its width, as in "  5% Completed".
    progress_->setPercentText(std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + "% Completed");
}

void ScriptUpdaterClass::AddLogEntry(std::string_view message, std::string_view name, std::string_view installed,
                                     std::string_view version, std::string_view status)
{
    std::string entry = clip(message) + "|" + clip(name) + "|" + clip(installed) + "|" + clip(version) + "|" + clip(status);
    // The entry is cut before it is stored, so a long database message can push the trailing
    // fields, status included, out of it. The trace line gets the message alone.
    runLog_.emplace_back(cutToChars(entry, 499));
    Trace(message);
}

void ScriptUpdaterClass::Trace(std::string_view text)
{
    if (TBOUTPUTDEBUGOFF == 1)
        return;
    std::string line = clip(TBOUTPUTDEBUGPREFIX) + " " + std::string(text);
    setTraceEnabled(true);
    traceLine(cutToChars(line, 9999));
}

void ScriptUpdaterClass::LoadVersions()
{
    std::vector<std::vector<std::string>> rows;
    // The columns arrive as type, name and version, the order of the fields of InstalledVersion.
    // Indexing up to 2 holds because ExecuteSQL brings each row to three columns.
    ExecuteSQL(kLoadVersions, &rows);
    for (const auto& row : rows)
        QVERSIONS.push_back({clip(row[0]), clip(row[1]), int32_t(std::atol(row[2].c_str()))});
}

void ScriptUpdaterClass::EnsureLogTable()
{
    if (TableExists("QAVDBUpdateLog", "dbo", CATALOG) == 0)
        ExecuteSQL(kVersionLogCreate);
}

void ScriptUpdaterClass::writeSummary()
{
    // A run that only skipped scripts leaves no summary row.
    if (!installedAny_)
        return;
    std::string text;
    for (const auto& entry : runLog_)
        text += "[]" + entry;
    // Thirty characters of the 36 in a GUID fill the varchar(30) type column. As this is none of
    // the script kinds, LoadVersions passes over the summary rows.
    std::string id = ExecuteSQL("SELECT NEWID()").substr(0, 30);
    // Summaries share one name, and the table's key is name plus version, so each takes the
    // highest version so far plus one, beginning with 1.
    ExecuteSQL("Insert Into dbo.QAVDBUpdateLog Values('Update Log',ISNULL((Select max(dbu_version)+1 From "
               "QAVdbupdatelog where dbu_tablename = 'Update Log'),1),'"
               + id + "'" + "," + "current_timestamp," + "'" + QuoteSQL(text) + "'" + ")");
}

// ---------------------------------------------------------------- one script

void ScriptUpdaterClass::RunScript(const Script& script)
{
    std::string name = clip(script.name);
    std::string version = std::to_string(script.version);
    std::string installed = std::to_string(installedVersion(script.name));
    // A comment may precede CREATE in a batch, so the stamp can lead the script. It is joined on
    // after CreateToAlter, which thus searches the script's text alone.
    std::string header = "/*** Published: " + formatPicture(Value(int64_t(today())), "@D6.") + ", "
        + formatPicture(Value(int64_t(clockNow())), "@T1") + ", Version: " + version + " ***/\r\n";

    // For F the existing object becomes F_TMP and frees the name for the new one. A procedure call
    // without EXEC is valid because it is the first statement of its batch.
    ExecuteSQL("sp_rename " + QuoteSQL(name, true) + ", " + QuoteSQL(name + "_TMP", true));
    // Kept in a variable because the next statement overwrites SQLERROR, while the backup decides
    // about the rename back and the drop further down.
    bool backedUp = !lastFailed();
    bool changedInPlace = false;
    if (!backedUp) {
        // No backup: an object that exists but kept its name is changed by its ALTER form.
        ExecuteSQL(header + "\r\n" + CreateToAlter(script.text));
        changedInPlace = !lastFailed();
    }
    // Reached after a successful rename, or when the ALTER form failed too. For an object new to
    // the database the sequence is rename fails, ALTER fails, CREATE runs.
    if (!changedInPlace)
        ExecuteSQL(header + "\r\n" + script.text);
    // Judges the last attempt: the CREATE if it ran, otherwise the ALTER that has just succeeded.
    if (lastFailed()) {
        TBOUTPUTDEBUGPREFIX = "[Update Error]";
        // Has to come before the rename back, since that statement clears SQLERROR. The prefix is
        // switched only around this call, so that its trace line stands out.
        AddLogEntry("Error: " + SQLERROR, script.name, installed, version, "ERR");
        TBOUTPUTDEBUGPREFIX = "[TBQ]";
        installedAny_ = true;
        if (backedUp)
            ExecuteSQL("sp_rename " + QuoteSQL(name + "_TMP", true) + ", " + QuoteSQL(name, true));
        return;
    }
    // Triggers get no version property: the property batch has no object type for them.
    bool trigger = clip(script.type) == "Trigger";
    if (!trigger)
        SetProperty("dbo." + name, "Version", version);
    AddLogEntry("Updated version from " + installed + " to " + version, script.name, installed, version, "OK");
    // In a forced run of a version already logged, the key on name and version rejects the new
    // row. The earlier row stays, and the script still counts as installed.
    LogUpdate(script);
    if (!backedUp)
        return;
    // Only now, with the new object in place, is the old one given up. The kind picks the drop
    // because T-SQL has a separate DROP statement for each.
    std::string backup = name + "_TMP";
    std::string type = clip(script.type);
    if (type == "Function")
        DropFunction(backup);
    else if (type == "Stored Procedure" || type == "Procedure")
        DropProcedure(backup);
    else if (type == "View")
        DropView(backup);
    else if (type == "Trigger")
        DropTrigger(backup);
}

void ScriptUpdaterClass::LogUpdate(const Script& script)
{
    if (!isScriptKind(script.type))
        return;
    std::string text(cutToChars(script.text, 9999));
    if (clip(text).empty())
        text = "Initial Entry";
    ExecuteSQL("Insert Into dbo.QAVDBUpdateLog Values('" + QuoteSQL(script.name) + "',"
               + std::to_string(script.version) + "," + "'" + QuoteSQL(script.type) + "'," + "current_timestamp,"
               + "'" + QuoteSQL(text) + "'" + ")");
    if (lastFailed()) {
        installedAny_ = true;
        return;
    }
    if (clip(script.type) != "Trigger")
        SetProperty("dbo." + clip(script.name), "Version", std::to_string(script.version));
}

std::string ScriptUpdaterClass::CreateToAlter(std::string_view text)
{
    std::string out(text);
    // The position found in the upper-cased copy is applied to the original, so upper-casing must
    // not change the length of the text.
    size_t pos = upper(out).find("CREATE");
    if (pos != std::string::npos)
        out.replace(pos, 6, "Alter");
    Trace(out);
    return out;
}

// ---------------------------------------------------------------- SQL helpers

bool ScriptUpdaterClass::lastFailed() const
{
    return !clip(SQLERROR).empty() && SQLERROR.find("Record Not Available") == std::string::npos;
}

std::string ScriptUpdaterClass::ExecuteSQL(std::string_view statement, std::vector<std::vector<std::string>>* rows)
{
    // Cleared first, so an earlier failure is not taken for one of this statement.
    SQLERROR.clear();
    std::string sql(statement);
    // A leading asterisk asks for a trace of this one statement in a run that does not trace them
    // all. It is removed, as it is not part of the SQL.
    if (SHOWQUERYINDEBUGVIEW == 1 || (!sql.empty() && sql.front() == '*')) {
        if (!sql.empty() && sql.front() == '*')
            sql.erase(0, 1);
        Trace(sql);
    }
    if (!channel_) {
        // Counts as a failure for lastFailed, so callers need no check of their own for a missing
        // connection.
        SQLERROR = "not connected";
        return {};
    }
    SqlAnswer answer = channel_->run(sql, 3);
    SQLERROR = clip(answer.error);
    if (rows) {
        for (auto& row : answer.rows) {
            // Short rows are filled with empty strings, so callers may read columns 0 to 2
            // unchecked. Rows are appended to what the vector already holds.
            row.resize(3);
            rows->push_back(std::move(row));
        }
        return {};
    }
    return answer.rows.empty() || answer.rows.front().empty() ? std::string() : answer.rows.front().front();
}

int ScriptUpdaterClass::TableExists(std::string_view table, std::string_view schema, std::string_view catalog)
{
    // Without a catalog the run's own database is asked, without a schema dbo. The count comes
    // back as text, and an empty answer reads as 0.
    std::string cat = clip(catalog).empty() ? CATALOG : std::string(catalog);
    std::string sch = clip(schema).empty() ? std::string("dbo") : std::string(schema);
    std::string n = ExecuteSQL("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_CATALOG = "
                               + QuoteSQL(cat, true) + " AND TABLE_SCHEMA = " + QuoteSQL(sch, true)
                               + " AND TABLE_NAME = " + QuoteSQL(table, true));
    return std::atoi(n.c_str());
}

bool ScriptUpdaterClass::PropertyExists(std::string_view object, std::string_view property)
{
    std::string sql = ReplaceAll(kPropertyQuery, "[OBJECTNAME]", QuoteSQL(object));
    sql = ReplaceAll(sql, "[PROPERTYNAME]", QuoteSQL(property));
    std::vector<std::vector<std::string>> rows;
    ExecuteSQL(sql, &rows);
    // Only the presence of the property counts; its value is not compared.
    return !rows.empty();
}

namespace {
std::string fillProperty(std::string_view batch, std::string_view object, std::string_view property,
                         std::string_view value)
{
    // The placeholders stand inside literals of the batch, so each value has its apostrophes
    // doubled before it goes in.
    std::string sql = ReplaceAll(batch, "[OBJECTNAME]", QuoteSQL(object));
    sql = ReplaceAll(sql, "[PROPERTYNAME]", QuoteSQL(property));
    return ReplaceAll(sql, "[PROPERTYVALUE]", QuoteSQL(value));
}
} // namespace

void ScriptUpdaterClass::AddProperty(std::string_view object, std::string_view property, std::string_view value)
{
    ExecuteSQL(fillProperty(kPropInsert, object, property, value));
}

// Adding a property that exists and updating one that does not are both errors on the server, so
// the lookup picks the batch.
void ScriptUpdaterClass::SetProperty(std::string_view object, std::string_view property, std::string_view value)
{
    if (PropertyExists(object, property))
        ExecuteSQL(fillProperty(kPropUpdate, object, property, value));
    else
        AddProperty(object, property, value);
}

// Both sides are upper-cased, so the name matches under a case-sensitive collation too. The
// literal is a quoted string, while the DROP itself needs the bracketed identifier: 'F_TMP' in the
// test, [F_TMP] behind DROP FUNCTION.
void ScriptUpdaterClass::DropFunction(std::string_view name)
{
    ExecuteSQL("IF EXISTS(SELECT * FROM INFORMATION_SCHEMA.ROUTINES WHERE UPPER(ROUTINE_NAME) = "
               + upper(QuoteSQL(name, true)) + ") DROP FUNCTION " + bracketName(name));
}

void ScriptUpdaterClass::DropProcedure(std::string_view name)
{
    ExecuteSQL("IF EXISTS(SELECT * FROM INFORMATION_SCHEMA.ROUTINES WHERE UPPER(ROUTINE_NAME) = "
               + upper(QuoteSQL(name, true)) + ") DROP PROCEDURE " + bracketName(name));
}

void ScriptUpdaterClass::DropView(std::string_view name)
{
    ExecuteSQL("IF EXISTS(SELECT * FROM INFORMATION_SCHEMA.VIEWS WHERE TABLE_NAME = " + QuoteSQL(name, true)
               + ") DROP VIEW " + bracketName(name));
}

// Triggers do not appear in INFORMATION_SCHEMA.ROUTINES, so this one asks sysobjects and limits
// the match to type TR.
void ScriptUpdaterClass::DropTrigger(std::string_view name)
{
    ExecuteSQL("IF EXISTS(SELECT Name FROM sysobjects WHERE UPPER(Name) = " + upper(QuoteSQL(name, true))
               + " AND Type = 'TR') DROP TRIGGER " + bracketName(name));
}

} // namespace qav::sqltools

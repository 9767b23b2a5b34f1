#pragma once
// The SQL script updater: installs the versioned functions, procedures, views and
// triggers of a local script file into an MS-SQL tenant database, newest version only,
// and keeps what it installed in the table dbo.QAVDBUpdateLog of that database.
//
// A run reads the script file in its order of execution, a few scripts per step of its
// progress window, and for each script newer than the installed version (or every script
// when forced) renames the existing object to "<name>_TMP", creates it anew, drops the
// backup on success or renames it back on failure. The statements are T-SQL; on any
// other database the run refuses and sends nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sqltools/SqlChannel.h"

namespace qav::sqltools {

// The arguments of RunSQLScriptUpdate.
struct ScriptUpdateRequest {
    std::string folder;   // folder of the script file; empty: the current folder
    std::string fileName; // the script file; a name with a path separator is the whole path
    std::string owner;    // the script file's password; empty: none
    std::string server;
    std::string user;
    std::string password;
    std::string database;
    std::string driver = "SQL SERVER"; // the ODBC driver of the target server
    bool trusted = false; // log in with the operating-system account
    bool force = false;   // install every script whatever the versions
    int mode = 0;         // 0 no trace, 1 trace, 2 trace including every statement
    int show = 1;         // 0: the progress window stays hidden
};

// The progress window of a run. The default one shows nothing and runs the steps one
// after the other; the windows install a real one (sqltools/ui).
class UpdaterProgress {
public:
    virtual ~UpdaterProgress() = default;
    virtual void open(bool visible, const std::string& userText) = 0;
    virtual void setPercentText(const std::string& text) = 0;
    // Calls step until it returns false or the user cancels between two steps.
    virtual void run(const std::function<bool()>& step) = 0;
    virtual void close() = 0;
};
using ProgressFactory = std::function<std::unique_ptr<UpdaterProgress>()>;

// The results of RunSQLScriptUpdate.
enum UpdateResult : int {
    UpdateNotStarted = 0,    // server or database missing, not MS-SQL, or no connection
    UpdateFileNotOpened = 1, // the script file could not be opened; nothing was sent
    UpdateProcessed = 3,     // the script file was processed (whatever happened to the scripts)
};

class ScriptUpdaterClass {
public:
    struct InstalledVersion {
        std::string TYPE;      // STRING(30)
        std::string TABLENAME; // STRING(60)
        int32_t VERSION = 0;
    };

    ScriptUpdaterClass();
    ~ScriptUpdaterClass();
    ScriptUpdaterClass(const ScriptUpdaterClass&) = delete;
    ScriptUpdaterClass& operator=(const ScriptUpdaterClass&) = delete;

    int RunSQLScriptUpdate(const ScriptUpdateRequest& request);

    // The progress window new runs use (the silent one when none is set).
    void setProgressFactory(ProgressFactory factory) { progressFactory_ = std::move(factory); }

    // ---- state of the class, visible for the owner and for tests ----
    std::string CATALOG;              // the run's database
    uint8_t SHOWQUERYINDEBUGVIEW = 0; // 1: every statement is traced
    std::string SQLERROR;             // the database's message after the last statement
    std::vector<InstalledVersion> QVERSIONS;
    uint8_t TBOUTPUTDEBUGOFF = 1;     // 1: no trace output at all
    std::string TBOUTPUTDEBUGPREFIX;  // "[TBQ]", "[Update Error]" for a failed script
    // The run log of the last run: "message|name|installed|version|status".
    const std::vector<std::string>& runLog() const { return runLog_; }

    // ---- the SQL helpers ----
    // Runs the statement, sets SQLERROR; with rows: every row's first three columns.
    // Result: the first column of the first row (empty when none).
    std::string ExecuteSQL(std::string_view statement, std::vector<std::vector<std::string>>* rows = nullptr);
    // True when the last statement failed (a message other than "no row").
    bool lastFailed() const;
    int TableExists(std::string_view table, std::string_view schema = {}, std::string_view catalog = {});
    bool PropertyExists(std::string_view object, std::string_view property);
    void AddProperty(std::string_view object, std::string_view property, std::string_view value);
    void SetProperty(std::string_view object, std::string_view property, std::string_view value);
    void DropFunction(std::string_view name);
    void DropProcedure(std::string_view name);
    void DropView(std::string_view name);
    void DropTrigger(std::string_view name);
    // The text with its first "CREATE" (in any case) replaced by "Alter"; traced.
    std::string CreateToAlter(std::string_view text);

    // Installs one script (name, type, version, text) as the current record of the file.
    struct Script {
        std::string name;
        std::string type;
        int32_t version = 0;
        std::string text;
    };
    void RunScript(const Script& script);

    // The connection string of a request (the owner of the run's statements).
    static std::string connectString(const ScriptUpdateRequest& request);
    // The path of the script file a request names.
    static std::string scriptFilePath(const ScriptUpdateRequest& request);

private:
    int ProcessScriptFile(const ScriptUpdateRequest& request);
    void handleRecord(const Script& script, bool force);
    void AddLogEntry(std::string_view message, std::string_view name, std::string_view installed,
                     std::string_view version, std::string_view status);
    void Trace(std::string_view text);
    void LoadVersions();
    void EnsureLogTable();
    void UpdateProgress();
    void LogUpdate(const Script& script);
    void writeSummary();
    int32_t installedVersion(std::string_view name) const;

    ProgressFactory progressFactory_;
    std::unique_ptr<SqlChannel> channel_;
    UpdaterProgress* progress_ = nullptr;
    std::vector<std::string> runLog_;
    int64_t total_ = 0;
    int64_t count_ = 0;
    int shownPercent_ = -1;
    bool installedAny_ = false;
};

// The T-SQL texts the updater sends (exposed for tests).
std::string QuoteSQL(std::string_view text, bool enclose = false);
std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value);
// "[" + name + "]" with every "]" doubled.
std::string bracketName(std::string_view name);
extern const char* const kVersionLogCreate;
extern const char* const kPropInsert;
extern const char* const kPropUpdate;
extern const char* const kPropertyQuery;
extern const char* const kLoadVersions;

// The password the script file is declared with: a setting (INI section "SQLTools", key
// "ScriptFileOwner"); never traced or shown.
std::string declaredScriptFileOwner();

} // namespace qav::sqltools

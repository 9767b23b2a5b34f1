#pragma once
// Any SQL text run on the tenant's database with its result held in memory: the ODBC
// connection and data set of the SQL query window. The result keeps every value whole
// (big integers, long texts, the fractions of times) and tells NULL from an empty text;
// the list shows the values formatted by their column's type.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/Dialect.h"
#include "data/odbc/Odbc.h"

namespace qav::sqltools {

class OdbcConnectionClass {
public:
    OdbcConnectionClass();
    ~OdbcConnectionClass();
    // 0 when the connection is open, -1 when it failed. A tenant's connection string also
    // gets what its dialect needs (the schema files of a SQLite tenant).
    // A statement still running on the connection this replaces keeps it until it ends.
    int Connect(const std::string& connectionString);
    // Gives the connection back (a statement still running on it keeps it until it ends).
    void Disconnect();
    // The open connection (shared with the statements that run on it), or null.
    std::shared_ptr<odbc::Connection> connection() const;
    bool connected() const;
    data::Dialect dialect() const;
    // The environment and connection handles as numbers (the diagnostic box shows them).
    uint64_t henv() const;
    uint64_t hdbc() const;
    // The first connection of the process: used by data sets without one of their own.
    static OdbcConnectionClass* defaultConnection();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<odbc::Connection> connection_;
    data::Dialect dialect_;
};

// What ODBCGetDiag asks the user after a failure; the windows install a dialog with the
// buttons "&Weiter", "&Stop" and "&Ende".
enum class DiagChoice { Continue, Stop, End };
using DiagPrompt = std::function<DiagChoice(const std::string& text, const std::string& caption)>;
void setDiagPrompt(DiagPrompt prompt);
// How "&Ende" ends the program once the user confirmed it: the windows ask the event loop
// to end the program, so that it ends from its main function (tests replace it).
void setProgramEnd(std::function<void(int exitCode)> end);
// True once the user chose to end the program: no further statement runs.
bool programEnding();

struct ResultColumn {
    std::string NAME;
    std::string KEY; // NAME in upper case
    int SQLTYPE = 0; // the SQL type the driver describes
    long SIZE = 0;
    int DECIMALS = 0;
    int NULLABLE = 0;
};

class DirectStatement;

class OdbcDataSetClass {
public:
    OdbcDataSetClass();
    ~OdbcDataSetClass();
    OdbcDataSetClass(const OdbcDataSetClass&) = delete;
    OdbcDataSetClass& operator=(const OdbcDataSetClass&) = delete;

    void Init(OdbcConnectionClass* connection, const std::string& name = {});
    void SetName(const std::string& name) { DATASETNAME = name; }
    // Runs a statement: 0 (also after a failure, which is reported), -2 without a
    // connection or once the program is ending. A failed statement's handle is freed
    // before the failure is reported. A statement that failed or could not run leaves no
    // result: no columns, no rows, both counts 0 (a statement without a result set keeps
    // the counts and empties the cells).
    int Exec(const std::string& text);
    void Requery();
    int SetQuery(const std::string& text);
    // The list's data source: row -1 the row count, -2 the column count, -3 whether the
    // result changed since the last question; otherwise the formatted value.
    std::string GetCell(int row, int column);
    // The value as read: nothing for NULL.
    const std::optional<std::string>& value(int row, int column) const;
    int SetCurrentRow(int row);
    void Clear();
    // Frees the statement (and with it its hold on the connection) and the rows read.
    void Release();
    // The list format entries (width, alignment, picture) the result's columns get.
    static int columnWidth(long size);
    std::string listFormat() const;
    // Whether the list shows the column's values right-aligned (whole numbers).
    static bool rightAligned(int sqlType);

    // For the list on another thread than the one running statements: the columns of the
    // result now in place (a statement's result is put in place at once when it is read).
    std::vector<ResultColumn> columns() const;
    std::string queryText() const;
    // QUERY := text, without running it.
    void setQueryText(const std::string& text);
    // Held by whoever runs statements on or reads the results of a shared data set, so
    // that two windows sharing it take turns.
    std::mutex& runMutex() { return runMutex_; }

    std::string DATASETNAME;
    std::string QUERY;
    int CURRENTROW = 0;
    int RESULTSETCOLCOUNT = 0;
    int RESULTSETROWCOUNT = 0;
    std::vector<ResultColumn> RESULTSETCOLS;
    // The statement of the last Exec failed.
    bool lastFailed() const { return failed_; }
    // The rows of the last statement were not all read: a fetch or a value failed (and
    // was reported). Such a result is shown, but not written anywhere as if it were whole.
    bool lastIncomplete() const { return incomplete_; }
    const std::string& lastError() const { return error_; }

    // Reports a failure through the diagnostic box, unless silenced for this statement.
    void ODBCGetDiag(const std::string& message, const std::string& context);

private:
    void LoadResult();
    void freeStatement();
    // No result at all: columns, cells and counts.
    void dropResult();

    mutable std::mutex dataMutex_; // the result, QUERY and the change counters
    std::mutex runMutex_;
    OdbcConnectionClass* connection_ = nullptr;
    // The statement's connection lives at least as long as the statement.
    std::shared_ptr<odbc::Connection> statementConnection_;
    std::unique_ptr<DirectStatement> statement_;
    std::string state_;
    long native_ = 0;
    uint64_t statementNumber_ = 0;
    std::vector<std::vector<std::optional<std::string>>> rows_;
    uint64_t changes_ = 0;
    uint64_t changesSeen_ = 0;
    bool failed_ = false;
    bool incomplete_ = false;
    std::string error_;
};

// Display text of a value by its column's SQL type: dates DD/MM/YYYY, timestamps
// DD/MM/YYYY HH:MM:SS, times as hundredths since midnight plus one, others as read.
std::string formatResultValue(int sqlType, const std::string& value);

// The two process-wide objects of the SQL query window. The data set makes the
// connection first, so the connection outlives it.
OdbcConnectionClass& AppOdbcConnection();
OdbcDataSetClass& AppOdbcDataSet();

} // namespace qav::sqltools

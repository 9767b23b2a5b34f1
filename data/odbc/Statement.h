#pragma once
// A statement prepared on a connection: executed with one set of parameters or an array of
// sets, its result rows read row at a time or a rowset at a time, each value as the reader
// asks for it. Its jobs live beside it, each with its rule and state in a header of its own:
// parameter arrays (ParamArrays.h), rowsets with their re-read fallback (RowsetReader.h),
// each column read once in order (KeptColumns.h), and rows read ahead when another
// statement needs the connection (ReadAhead.h). A job's functions that call the driver on
// the statement's handle are the statement's own (declared below under the job's name) and
// live in the job's .cpp file; the rows themselves are read in RowReads.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/odbc/Connection.h"
#include "data/odbc/Error.h"
#include "data/odbc/KeptColumns.h"
#include "data/odbc/Param.h"
#include "data/odbc/ParamArrays.h"
#include "data/odbc/ReadAhead.h"
#include "data/odbc/RowsetReader.h"
#include "runtime/Value.h"

namespace qav::odbc {

class Statement : private ParamArrays, private RowsetReader, private KeptColumns, private ReadAhead {
public:
    // The statement belongs to the connection: a connection that disconnects (or ends)
    // first frees its handle, and it then fails as on a connection not open until it is
    // prepared again on the connection made anew.
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepare(std::string_view sql, Error& error);
    bool isPrepared() const { return prepared_; }
    // Executes the prepared statement with these parameters (closing any open cursor).
    bool execute(const std::vector<Param>& params, Error& error);
    // Executes the prepared statement once for each of `rows` parameter sets, given one
    // after another in `params` (rows times the statement's parameters), as one parameter
    // array. A column's values are of one type (or NULL). On a failure `applied` says how
    // many leading sets the driver applied; the others were not.
    bool executeArray(const std::vector<Param>& params, size_t rows, size_t& applied, Error& error);
    // The same for rows of params.size() / rows values each, of which only the columns in
    // `bound` (0-based, in the statement's order of parameters) are sent.
    bool executeArray(const std::vector<Param>& params, size_t rows, const std::vector<size_t>& bound,
                      size_t& applied, Error& error);
    // Whether the driver takes arrays of parameter sets on this prepared statement.
    bool takesParamArrays();
    // Prepares and executes in one step.
    bool execDirect(std::string_view sql, const std::vector<Param>& params, Error& error);

    int columnCount();
    std::string columnName(int column); // 1-based
    // The type a column is declared with when it is one column of a table (1-based); empty
    // for any other result column (an expression, an aggregate), whose type the driver
    // only guesses.
    std::string tableColumnType(int column);
    // 1 a row, 0 the end, -1 an error.
    int fetch(Error& error);
    // Reads column (1-based) of the current row; a NULL gives an empty Value.
    bool get(int column, ColumnKind kind, Value& out, Error& error);
    // Whether column (1-based) of the current row is NULL, read as text.
    bool isNull(int column, bool& null, Error& error);

    // Block reading: from now on the rows of a query come `rows` at a time per fetch call
    // into column arrays bound by the kinds the reader asked of each column in the rows
    // read before (so the first row of the first execution is read one at a time); fetch
    // and get then serve the rows from the arrays. A value the arrays cannot give exactly
    // as a row-at-a-time read would (a kind not bound, a text longer than its buffer, a
    // number written otherwise than plainly) is read again: the statement is executed
    // again and read one row at a time up to the current row, and the rest of that
    // execution stays row at a time. A statement whose columns are asked for mixed kinds
    // (a number as both integer and real, a binary value) stays row at a time. Rows 0 or 1
    // switch it off. Only for a driver that serves bound arrays exactly as SQLGetData.
    void setBlockRows(size_t rows);
    // Reads a long binary column of the current row in blocks of at most blockSize bytes
    // and hands each to `sink` as it arrives (none for NULL, which sets isNull). A sink
    // that returns false stops the read, which then fails.
    bool getBlocks(int column, size_t blockSize, const std::function<bool(const char*, size_t)>& sink,
                   bool& isNull, Error& error);
    int64_t rowCount(); // rows affected by the last execute
    void closeCursor();

private:
    friend class Connection;
    void release(); // frees the handle: the connection is ending (the statements' lock held)

    // True when a statement is prepared; otherwise the failure an execute gives (08003 once the
    // connection freed the handle, HY010 before any prepare).
    bool preparedOrFail(Error& error) const;
    bool bind(const std::vector<Param>& params, Error& error);
    // FreeTDS sends a text in the server's code page (1252 for the tenants' collation) and,
    // when a character has no place there, refuses the call and leaves the connection unusable
    // ("Invalid cursor state" for every later call): such a text is refused before it reaches
    // the driver, naming the character.
    bool textsFitCodePage(const std::vector<Param>& params, Error& error) const;
    // SQLExecute of the prepared statement, or SQLExecDirect of a language batch.
    short run();
    std::string batchText_; // set: the statement goes out as a language batch
    // Answers the driver's requests for the values bound at execution; rc is SQLExecute's.
    bool sendStreams(const std::vector<Param>& params, short& rc, Error& error);
    bool readLong(int column, bool text, size_t blockSize, const std::function<bool(const char*, size_t)>& sink,
                  bool& isNull, Error& error);
    bool getRow(int column, ColumnKind kind, Value& out, Error& error); // SQLGetData on the current row
    std::vector<char> longBuffer_;     // readLong's buffer, kept between calls

    // Reading each column once (KeptColumns.h).
    bool readsOnceInOrder();                       // asks the driver once per statement
    ColumnKind typeKind(int column);               // the kind a column's SQL type reads as
    bool readUpTo(int column, Error& error);       // keeps the columns passed over before `column`
    KeptColumn* keptColumn(int column, Error& error); // read up to it; null with the error
    bool keptValue(int column, ColumnKind kind, Value& out, Error& error);

    // Rows read ahead because another statement needed the connection (ReadAhead.h).
    bool drain();
    void freeConnection(); // asks the connection to free itself for this statement's call

    // Block reading (RowsetReader.h).
    bool describeResult();
    bool startBlocks(size_t rows); // binds arrays of `rows` for this execution's rest; false: row at a time
    void unbindColumns();
    bool reread(Error& error); // executes again and reads row at a time up to the current row

    // The diagnostics of the statement's failed call, a server's silence or lost connection
    // told in German.
    void collectFailure(Error& error);
    // The calling thread's time-out, when it differs from the one the handle has.
    void applyTimeout();

    Connection* connection_; // null once the connection has ended
    void* stmt_ = nullptr;
    bool toServer_ = false;   // the connection's, copied at prepare
    int timeoutApplied_ = 0;  // seconds the handle has (0: none)
    bool prepared_ = false;
    bool released_ = false; // freed by its connection's end
    bool cursorOpen_ = false;
    // Parameter buffers stay alive until the next execute.
    struct Buffer {
        std::string bytes;
        int64_t integer = 0;
        double real = 0;
        long indicator = 0;
        // How the parameter is bound now; the same binding again is left out, as the driver
        // reads the value and its indicator from these buffers at every execute.
        bool bound = false;
        short cType = 0, sqlType = 0;
        uint64_t column = 0;
        const void* data = nullptr;
        int64_t length = 0;
    };
    std::vector<Buffer> buffers_;

    // Parameter arrays (ParamArrays.h).
    void unbindArray();
};

} // namespace qav::odbc

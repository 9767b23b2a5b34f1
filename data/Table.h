#pragma once
// One data context's instance of a declared table: its record buffer (the fields of the
// typed struct in data/Tables.h), its file manager (access()), its relation manager
// (relate()) and the direct operations that set an error code.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Record.h"
#include "data/TableDecl.h"

namespace qav::data {

class DataContext;
class Table;
class View;
class TableDriver;
class FileManager;
class RelationManager;

// Error codes of the direct operations (errorCode()).
enum ErrorCode : int {
    NoError = 0,
    FileNotFoundErr = 2,
    NoRecordErr = 33,
    DupKeyErr = 40,
    RecordHeldErr = 43,
    FileSystemErr = 90, // driver or server error: fileError() and fileErrorCode() tell more
};

// Results of the file and relation manager operations.
enum Level : int {
    LevelBenign = 0,
    LevelNotReady = 3,
    LevelUserDeclined = 4,
    LevelFailed = 5,
    // An update refused because the stored record is no longer the one read: nothing
    // was written and the buffer holds the stored values.
    LevelChangedElsewhere = 6,
};

// A key of a table instance; declared as a member of the typed struct (VER.QAVVertreter_PK).
class KeyRef {
public:
    explicit KeyRef(Table* table);
    KeyRef(const KeyRef&) = delete;
    KeyRef& operator=(const KeyRef&) = delete;
    Table& table() const { return *table_; }
    int index() const { return index_; }
    const KeyDecl& decl() const;

private:
    Table* table_;
    int index_;
};

class Table : public Record {
public:
    Table(DataContext& ctx, const TableDecl& decl);
    ~Table() override;

    const TableDecl& decl() const { return decl_; }
    DataContext& context() const { return ctx_; }
    // The table's name for messages and for the driver: the label, or the value of the
    // name variable for tables named by a variable.
    std::string name() const;
    // Key by index or label; nullptr when unknown.
    const KeyRef* key(int index) const;
    const KeyRef* key(std::string_view label) const;

    FileManager& access();
    RelationManager& relate();
    // Deletes the row prime auto-number added for a record that was neither inserted
    // nor cancelled (the context ends).
    void discardPrimedRecord();

    // ---- direct operations; each sets errorCode() ----
    void openDirect();  // physical open (creates a missing file when the create switch is set)
    void closeDirect();
    bool isOpen() const;
    void set(const KeyRef& key);       // position at the first record at or after the buffer's key values
    // Position at the first record whose key values are at or after those of `from`;
    // next and previous read only records up to `to`'s key values (both buffers of this
    // table's layout, e.g. this table in another context).
    void set(const KeyRef& key, const Record& from, const Record& to);
    void setFirst(const KeyRef& key);  // position at the start of the key order
    void setLast(const KeyRef& key);   // position behind the end of the key order (previous reads the last)
    void setPhysical();                // position at the start of the file order
    void next();
    void previous();
    void get(const KeyRef& key);       // read by the buffer's key values
    void add();
    void put();                        // write back the record last read
    void erase();                      // delete the record last read
    void hold();                       // lock the record last read until the transaction ends
    // The record in the buffer, read by key on another connection to the same database (a
    // list's worker), becomes the record last read, as get would have made it.
    void takeAsRead();
    int64_t records();                 // number of records
    // Sends a statement; a query's rows then come back through next() into the fields in
    // column order, any other statement is only executed.
    void sendSql(std::string_view sql);
    // The same with the statement's "?" markers bound to params.
    void sendSql(std::string_view sql, const std::vector<Value>& params);
    // Restricts the following sequential reads (set/next/previous) to rows matching an
    // SQL condition with "?" markers bound to params; an empty condition lifts it.
    void setFilter(const std::string& sql, const std::vector<Value>& params = {});
    // Sends a driver option ("COMMA=59", "ENDOFRECORD= 1,10", "QUICKSCAN=ON"); the
    // declaration's own options are read when the table is opened.
    void sendOption(std::string_view option);
    // Text files: byte offset of the record last read (from 0), its length in bytes
    // with its end-of-record characters, the file's size, and reading on from an offset.
    int64_t recordPosition();
    int64_t recordLength();
    int64_t fileSize();
    void setPosition(int64_t bytePosition);
    // Starts/ends a transaction on the table's connection.
    void beginTransaction();
    void commit();
    void rollback();

    int errorCode() const { return error_; }
    const std::string& fileError() const { return fileError_; }
    const std::string& fileErrorCode() const { return fileErrorCode_; }
    std::string errorText() const; // text of errorCode()

    // Used by the typed structs while they are constructed.
    int registerKey(KeyRef* key);
    // The context ended before this table: the table no longer leaves it as it goes.
    void contextEnded() { inContext_ = false; }
    // Views reading through this table; a view whose table went reads nothing.
    void registerView(View* view) { views_.push_back(view); }
    void unregisterView(View* view) { std::erase(views_, view); }

    // The linking fields as last read, added or written back, by field index (empty
    // values elsewhere): the relation manager's update rules compare against them.
    const std::vector<Value>& lastRead() const { return lastRead_; }
    void noteRead();

    // For the drivers.
    void setError(int code, std::string message = {}, std::string state = {});
    TableDriver& driver();
    const std::vector<KeyRef*>& keys() const { return keys_; }

private:
    DataContext& ctx_;
    const TableDecl& decl_;
    std::vector<KeyRef*> keys_;
    std::unique_ptr<TableDriver> driver_;
    std::unique_ptr<FileManager> access_;
    std::unique_ptr<RelationManager> relate_;
    std::vector<Value> lastRead_;
    std::vector<int> linkFields_;
    bool linkFieldsKnown_ = false;
    bool inContext_ = true;
    std::vector<View*> views_;
    int error_ = 0;
    std::string fileError_;
    std::string fileErrorCode_;
};

} // namespace qav::data

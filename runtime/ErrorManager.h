#pragma once
// The process-wide error manager (AppErrors): every table manager reports through it,
// and every window procedure names itself in it while it runs. The procedure name is
// kept per thread, so windows on other threads do not overwrite each other's name.
#include <string>
#include <string_view>

#include "runtime/MessageService.h"

namespace qav {

enum class Err {
    OpenFailed,        // table could not be opened
    CreateFailed,      // table could not be created
    FetchFailed,
    NextFailed,
    AddFailed,         // driver refused an insert
    PutFailed,         // driver refused an update
    DeleteFailed,      // driver refused a delete
    DuplicateKey,      // an insert would duplicate a unique key
    DuplicateOnChange, // an update would duplicate a unique key
    RestrictDelete,    // delete refused: related records exist
    RestrictUpdate,    // update of linking fields refused: related records exist
    FieldNotInFile,    // must-exist validation failed
    AutoNumberFailed,  // three attempts to take a number failed
    ConfirmDelete,     // question before deleting a record
    TransactionFailed, // begin/commit/rollback refused
    NotOpen,           // operation on a table that is not open
    FileLoadFailed,    // a text file viewer could not load its file ("Datei-Fehler")
    ChangedElsewhere,  // the stored record is no longer the one the form read
    DeletedElsewhere,  // the record the form read is no longer stored
};

class ErrorManager {
public:
    void setProcedureName(std::string_view name);
    std::string procedureName() const;

    // Context of the next report: the table's name, the key's description, the field,
    // and the driver's own message and code (SQLSTATE for ODBC).
    void setFile(std::string_view tableName);
    void setKey(std::string_view keyDescription);
    void setField(std::string_view fieldName, std::string_view otherTable = {});
    void setDriverError(std::string_view message, std::string_view code);
    // The system's reason of a failed file operation (%ErrorText of FileLoadFailed).
    void setErrorText(std::string_view text);

    // Shows the message for err (with icon and buttons suited to it) and returns the button chosen.
    unsigned throwError(Err err);
    // The text throwError would show; tests and logs use it.
    std::string messageText(Err err) const;
    // Its caption: the message's own title, else the procedure name ("Fehler" without one).
    std::string messageCaption(Err err) const;

    // The last error shown on this thread, for tests.
    Err lastError() const;
    int errorCount() const;
};

ErrorManager& AppErrors();

} // namespace qav

/*
 * Builds the German text and caption of a database or file error from context set beforehand,
 * shows it and returns the button pressed. Callers first set the table, key, field or driver
 * details that the error's text uses, then call throwError, which records the error and shows the
 * message. The context belongs to the calling thread, so both steps must happen on the same
 * thread. The manager itself holds no data, and its calls need no lock for this context.
 */
#include "runtime/ErrorManager.h"

namespace qav {

namespace {
// Context and record of one thread. Table, key, field and procedure stay until they are set again,
// so a later report can still show them. The initial value of last means nothing while count is 0.
struct ThreadState {
    std::string procedure;
    std::string file;
    std::string key;
    std::string field;
    std::string otherTable;
    std::string driverMessage;
    std::string driverCode;
    std::string errorText;
    Err last = Err::OpenFailed;
    int count = 0;
};
ThreadState& state()
{
    // Created at a thread's first use and destroyed when the thread ends; details set on a worker
    // are not visible to a report made on the GUI thread.
    thread_local ThreadState s;
    return s;
}
} // namespace

ErrorManager& AppErrors()
{
    // Built at the first call, so it is also usable from static initialisers in other files.
    static ErrorManager manager;
    return manager;
}

void ErrorManager::setProcedureName(std::string_view name) { state().procedure = name; }
std::string ErrorManager::procedureName() const { return state().procedure; }
void ErrorManager::setFile(std::string_view tableName) { state().file = tableName; }
void ErrorManager::setKey(std::string_view keyDescription) { state().key = keyDescription; }
void ErrorManager::setField(std::string_view fieldName, std::string_view otherTable)
{
    state().field = fieldName;
    // Both are set together: a call that names only the field empties the other table, so no name
    // from an earlier check remains.
    state().otherTable = otherTable;
}
void ErrorManager::setDriverError(std::string_view message, std::string_view code)
{
    state().driverMessage = message;
    state().driverCode = code;
}
void ErrorManager::setErrorText(std::string_view text) { state().errorText = text; }

std::string ErrorManager::messageText(Err err) const
{
    const ThreadState& s = state();
    // Without a driver message the suffix is empty, even if a code is set. Message "locked" with
    // code "HY000" gives "|Fehler: locked [HY000]".
    std::string driver = s.driverMessage.empty()
                             ? std::string()
                             : "|Fehler: " + s.driverMessage + " [" + s.driverCode + "]";
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new Err value that has no text here. The empty text at the end is reached only by a value
    // outside the enumeration.
    switch (err) {
    case Err::OpenFailed: return "Die Datei " + s.file + " kann nicht geöffnet werden." + driver;
    case Err::CreateFailed: return "Die Datei " + s.file + " kann nicht angelegt werden." + driver;
    case Err::FetchFailed: return "Fehler beim Lesen aus " + s.file + "." + driver;
    case Err::NextFailed: return "Fehler beim Lesen des nächsten Satzes aus " + s.file + "." + driver;
    case Err::AddFailed: return "Der Satz kann nicht in " + s.file + " eingefügt werden." + driver;
    case Err::PutFailed: return "Der Satz in " + s.file + " kann nicht geändert werden." + driver;
    case Err::DeleteFailed: return "Der Satz in " + s.file + " kann nicht gelöscht werden." + driver;
    case Err::DuplicateKey:
        return "Die Neuaufnahme dieses Satzes würde ein Duplikat im eindeutigen Index: " + s.key + " erzeugen!";
    case Err::DuplicateOnChange:
        return "Die Änderung dieses Satzes würde ein Duplikat im eindeutigen Index: " + s.key + " erzeugen!";
    case Err::RestrictDelete:
        return "Dieser Satz aus " + s.file
               + " kann nicht gelöscht werden, solange zugehörige Sätze in " + s.otherTable
               + " existieren.";
    case Err::RestrictUpdate:
        return "Die Verknüpfungsfelder dieses Satzes aus " + s.file
               + " können nicht geändert werden, solange zugehörige Sätze in " + s.otherTable
               + " existieren.";
    case Err::FieldNotInFile:
        return "Der Wert von " + s.field + " muss in der Datei " + s.otherTable + " vorhanden sein.";
    case Err::AutoNumberFailed:
        return "Für " + s.file + " konnte keine neue Nummer vergeben werden (Schlüssel \"" + s.key
               + "\")." + driver;
    case Err::ConfirmDelete: return "Wollen Sie den markierten Satz tatsächlich löschen?";
    case Err::TransactionFailed: return "Die Transaktion für " + s.file + " ist fehlgeschlagen." + driver;
    case Err::NotOpen: return "Die Datei " + s.file + " ist nicht geöffnet.";
    case Err::FileLoadFailed: return "Fehler beim Laden der Datei " + s.file + ".  Fehler: " + s.errorText + ".";
    case Err::ChangedElsewhere:
        return "Der Satz in " + s.file
               + " wurde inzwischen an einem anderen Arbeitsplatz geändert.|Ihre Änderungen wurden nicht "
                 "gespeichert; die gespeicherten Werte werden angezeigt.";
    case Err::DeletedElsewhere:
        return "Der Satz in " + s.file
               + " wurde inzwischen an einem anderen Arbeitsplatz gelöscht.|Ihre Änderungen wurden nicht "
                 "gespeichert.";
    }
    return {};
}

std::string ErrorManager::messageCaption(Err err) const
{
    switch (err) {
    case Err::DuplicateKey: return "Duplikat im Schlüsselfeld";
    case Err::DuplicateOnChange: return "Satz nicht geändert";
    case Err::ConfirmDelete: return "Löschung bestätigen";
    case Err::FileLoadFailed: return "Datei-Fehler";
    default: break;
    }
    // Errors without a title of their own are captioned with the procedure running on this thread.
    const std::string& procedure = state().procedure;
    return procedure.empty() ? "Fehler" : procedure;
}

unsigned ErrorManager::throwError(Err err)
{
    ThreadState& s = state();
    // Recorded before the message is shown, so the error already counts while the message is open.
    s.last = err;
    ++s.count;
    // A question, not a failure: its text uses none of the context, so it returns without clearing
    // anything. The caller has to check the answer before deleting.
    if (err == Err::ConfirmDelete)
        return Message(messageText(err), messageCaption(err), Icon::Question, BtnYes | BtnNo, BtnNo);
    unsigned r = Message(messageText(err), messageCaption(err), Icon::Exclamation, BtnOk, BtnOk);
    // Cleared only after the text has been built and shown. Otherwise the next error that sets no
    // driver details would show those of this one.
    s.driverMessage.clear();
    s.driverCode.clear();
    s.errorText.clear();
    return r;
}

// Answers for the calling thread only; an error shown on another thread changes neither this value
// nor the count.
Err ErrorManager::lastError() const { return state().last; }
int ErrorManager::errorCount() const { return state().count; }

} // namespace qav

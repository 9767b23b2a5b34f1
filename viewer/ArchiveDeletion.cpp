/*
 * Deletes archived runs and titles and talks to the user about it. The two Update procedures pass
 * a deletion to deleteWithRetry, which opens the table, asks first where wanted, and repeats the
 * deletion for as long as it fails and the user answers Yes. Each deletion takes the id from the
 * record buffer, so the caller must have the wanted row loaded there. Inside a transaction a
 * failing step stores its error text, rolls back and only then shows its message, so no message
 * box waits while the transaction is open.
 */
#include "viewer/ArchiveDeletion.h"

#include <QApplication>
#include <QCursor>
#include <climits>
#include <functional>
#include <vector>

#include "runtime/MessageService.h"
#include "shell/WaitCursor.h"
#include "viewer/ViewerTables.h"

namespace qav::viewer {

namespace {

// The error of a failed step, taken before the rollback clears the driver's state; it
// is shown once the transaction has ended.
struct SavedError {
    std::string text;
    // The two tables may differ: the error is read from the table whose step failed, the rollback
    // goes through the one that began the transaction. A failed run in the cascade passes runs and
    // title.
    void save(data::Table& failed, data::Table& transactionTable)
    {
        text = errorPart(failed);
        transactionTable.rollback();
    }
};

void transactionMessage(const SavedError& e, const char* label)
{
    Message("Error: (" + e.text + ") attempting to frame the delete transaction on " + label
                + ".  Delete transaction cancelled.",
            "Transaction Framing Error", Icon::Exclamation);
}

void retrievalMessage(const SavedError& e, const char* label)
{
    Message("Error: (" + e.text + ") attempting to access a record from the " + label
                + " file.  Returning to previous window.",
            "Record Retrieval Error", Icon::Exclamation);
}

void deleteMessage(const SavedError& e, const char* label)
{
    Message("An error (" + e.text + ") was experienced when attempting to delete a record from the file " + label + ".",
            "Delete Operation Error", Icon::Exclamation);
}

bool confirmDelete()
{
    return Message("You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.",
                   "Confirm Delete", Icon::Question, BtnOk | BtnCancel, BtnCancel)
           == BtnOk;
}

// The record procedure's frame: the table in use for the call, the confirmation (when
// asked for), the deletion under the wait cursor and the question whether to try again.
ui::Response deleteWithRetry(ArchiveData& data, data::Table& table, bool confirm, const std::function<int()>& deletion)
{
    if (!data.use(table)) {
        Message("File (" + table.name() + ") could not be opened.  Error: " + errorPart(table) + ".",
                "File Access Error", Icon::Exclamation);
        return ui::Response::Cancelled;
    }
    // Stays Cancelled on a refused confirmation and on a failure the user does not retry; only a
    // deletion that returned 0 changes it.
    ui::Response answer = ui::Response::Cancelled;
    if (!confirm || confirmDelete()) {
        for (;;) {
            // The inner block ends the cursor handling before the retry question appears; the
            // deletion's own messages come up inside it.
            int failed;
            {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                shell::NormalCursorMessages normalWhileAsking;
                failed = deletion();
                QApplication::restoreOverrideCursor();
            }
            if (failed == 0) {
                answer = ui::Response::Completed;
                break;
            }
            // Yes runs the whole deletion again in a new transaction, without asking for
            // confirmation a second time.
            if (Message("An error was experienced deleting this record.  Do you want to try to save again?",
                        "Record Update Error", Icon::Exclamation, BtnYes | BtnNo | BtnCancel, BtnCancel)
                != BtnYes)
                break;
        }
    }
    data.release(table);
    return answer;
}

} // namespace

ui::Response UpdateKIVOTitle(ArchiveData& data)
{
    return deleteWithRetry(data, data.title(), true, [&data] { return DeleteTitleCascade(data); });
}

ui::Response UpdateKIVOArchive(ArchiveData& data)
{
    // A single run goes at once, without a question.
    return deleteWithRetry(data, data.archive(), false, [&data] { return DeleteArchiveEntry(data); });
}

// Expects the title table to be in use already, as deleteWithRetry sees to, and opens the runs
// table itself. The title goes last, in the same transaction as its runs: if runs 31 and 32 are to
// go and 32 fails, the rollback brings 31 back and the title stays.
int DeleteTitleCascade(ArchiveData& data)
{
    KivoTitleTable& title = data.title();
    KivoArchiveTable& runs = data.archive();
    const int64_t titleId = title.SYSID;
    if (!data.use(runs)) {
        // No transaction has begun yet, so the text is stored directly instead of through save(),
        // which would roll back.
        SavedError e{errorPart(runs)};
        transactionMessage(e, "KIVOArchive");
        return 1;
    }
    int result = 1;
    SavedError e;
    // One transaction on the connection both tables share.
    title.beginTransaction();
    if (title.errorCode() != 0) {
        e.save(title, title);
        transactionMessage(e, "KIVOTitle");
    } else {
        title.SYSID = titleId;
        title.get(title.KeySysId);
        if (title.errorCode() != 0) {
            e.save(title, title);
            retrievalMessage(e, "KIVOTitle");
        } else {
            // The title's runs in key order, from its lowest date and time on.
            std::vector<int64_t> runIds;
            bool ok = true;
            runs.clear();
            runs.TITLE_SYSID = titleId;
            runs.RUNDATE = INT32_MIN;
            runs.RUNTIME = INT32_MIN;
            runs.set(runs.KeyTitleDateTime);
            while (ok && runs.errorCode() == 0) {
                runs.next();
                // Running off the end of the file is the normal end for the title that sorts last,
                // not a failure.
                if (runs.errorCode() == data::NoRecordErr)
                    break;
                if (runs.errorCode() != 0) {
                    e.save(runs, title);
                    retrievalMessage(e, "KIVOArchive");
                    ok = false;
                } else if (runs.TITLE_SYSID != titleId) {
                    // The key goes on into the next title's runs: for title 7, the first row of
                    // title 8 ends the reading.
                    break;
                } else {
                    // Only ids are gathered here, so the reading in key order is over before the
                    // first row is deleted.
                    runIds.push_back(runs.SYSID);
                }
            }
            // Each run is read again by its id (which also ends the reading above) and deleted.
            for (size_t i = 0; ok && i < runIds.size(); ++i) {
                runs.SYSID = runIds[i];
                runs.get(runs.KeySysId);
                if (runs.errorCode() == 0)
                    runs.erase();
                // Covers both the read and the erase, so a run that can no longer be read also
                // cancels the whole deletion.
                if (runs.errorCode() != 0) {
                    e.save(runs, title);
                    deleteMessage(e, "KIVOArchive");
                    ok = false;
                }
            }
            if (ok) {
                title.SYSID = titleId;
                title.get(title.KeySysId);
                if (title.errorCode() == 0)
                    title.erase();
                if (title.errorCode() == 0)
                    title.commit();
                // Read, erase and commit each go ahead only without an error before them, so this
                // one check catches a failure of any of the three.
                if (title.errorCode() != 0) {
                    e.save(title, title);
                    deleteMessage(e, "KIVOTitle");
                } else {
                    result = 0;
                }
            }
        }
    }
    data.release(runs);
    return result;
}

// Needs the archive table in use, and unlike the cascade neither opens nor releases a table. The
// title stays, even when this was its last run.
int DeleteArchiveEntry(ArchiveData& data)
{
    KivoArchiveTable& runs = data.archive();
    const int64_t runId = runs.SYSID;
    SavedError e;
    runs.beginTransaction();
    if (runs.errorCode() != 0) {
        e.save(runs, runs);
        transactionMessage(e, "KIVOArchive");
        return 1;
    }
    runs.SYSID = runId;
    runs.get(runs.KeySysId);
    if (runs.errorCode() == 0)
        runs.erase();
    if (runs.errorCode() == 0)
        runs.commit();
    if (runs.errorCode() != 0) {
        e.save(runs, runs);
        deleteMessage(e, "KIVOArchive");
        return 1;
    }
    return 0;
}

} // namespace qav::viewer

#pragma once
// The update form of one record of a table: insert, change, delete or view, as the
// caller requests.
//
// - Insert: the record is primed through the table's file manager (defaults and the
//   auto-number, whose row is added at once), then primeFields() sets the form's own
//   defaults. An insert from a copy starts with the copied values (the number is new).
// - Change, delete, view: the record stands in the buffer when the form opens (the
//   list brought it up).
// - OK (the button, its mnemonic, Enter) takes the controls' values into the record: an
//   entry whose typed text is refused stops it there, keeps the focus and its text, and
//   nothing is written. Then it runs validate() and writes through
//   the table's relation manager (insert, update or delete with its confirmation); a
//   refused write keeps the form open (the error manager has said why). A change is
//   written only while the stored record is still the one the form opened with: when
//   another user changed it meanwhile, nothing is written and the form shows the stored
//   values (LevelChangedElsewhere). In view mode OK only closes.
// - Cancel (the button, Escape, the close box) removes the primed row of an insert
//   (cancel auto-number) and puts the record back as it was. A form that asks first
//   (setCancelQuestion) does so when a field of a new or changed record was altered.
// - The history key (Ctrl+H, or the frame's history button) copies the focused
//   control's field from the record last saved in this form.
// - The form opens with the focus in its first field (in the tab order).
// The status line names the request ("Record will be Added", ...).
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "ui/Window.h"

class QLabel;
class QPushButton;

namespace qav::data {
class Table;
}

namespace qav::ui {

class UpdateForm : public Window {
    Q_OBJECT
public:
    UpdateForm(std::string procedureName, ContextRef context, std::string_view tableLabel, UpdateCall call,
               QWidget* parent = nullptr);

    data::Table& primary() const { return *primary_; }
    Request request() const { return call_.request; }
    Bindings& bindings() { return *bindings_; }

    // Texts of the status line by request.
    void setStatusTexts(QString insert, QString change, QString view, QString remove = QStringLiteral("Record will be Deleted"));
    QString statusText() const;
    // Requests the form refuses (the caller gets Cancelled after a message).
    void refuseRequest(Request request, std::string message);

    // The status line with OK and Cancel beside it, for the subclass's layout.
    QWidget* createButtonBar(const QString& okText = QStringLiteral("&OK"),
                             const QString& cancelText = QStringLiteral("&Abbrechen"));
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* statusLabel() const { return status_; }

    // OK: take the values, validate, write. True when the form closed with Completed.
    bool save();
    // Cancel: undo the priming, put the record back, close with Cancelled.
    void cancel();
    // Copies the field of `control` from the record last saved in this form.
    bool applyHistory(QWidget* control);
    // True when the controls hold other values than the record as the form opened it
    // (the controls' values are taken first).
    bool altered();

    // What cancelling asks when a field of a new or changed record was altered:
    // - SaveChanges: "Wollen Sie die Änderungen speichern?" (caption "Änderung
    //   bestätigen"): yes saves, no discards, cancel returns to the form;
    // - ReallyAbort: "Wollen Sie tatsächlich abbrechen?" (caption "Ihre Änderungen gehen
    //   verloren!"): yes discards, no returns to the form;
    // - None (the default): nothing is asked.
    enum class CancelQuestion { None, SaveChanges, ReallyAbort };
    void setCancelQuestion(CancelQuestion question) { cancelQuestion_ = question; }
    // Cancel as the user asks it (the cancel button, Escape, the close box): the form's
    // question first when something was altered, then discard().
    void cancelAsked();

    bool toolbarAction(ToolbarButton button) override;

    // The record last saved by a form of this procedure (empty when none).
    static std::vector<Value> history(const std::string& procedureName);

protected:
    bool init() override;
    void kill() override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Changes the request before init() (a form that decides itself, e.g. insert when
    // its one record is missing).
    void setRequest(Request request) { call_.request = request; }

    // Insert only, after the table's priming (and after the copied values of a copy):
    // the form's own defaults, such as a new number or today's date. False: the form
    // does not open.
    virtual bool primeFields() { return true; }
    // Before writing; false keeps the form open (show why).
    virtual bool validate() { return true; }
    // After a successful write (the record as saved is in the buffer).
    virtual void saved() {}
    // Writes the record for the request (insert, change or delete with its question)
    // and returns the manager's level; the default goes through the relation manager. A
    // change passes openingRecord() as the record read, so that another user's change
    // is refused (LevelChangedElsewhere, the buffer holding the stored values).
    virtual int write();
    // The record as the form opened it (for a change: as the list brought it up).
    const std::vector<Value>& openingRecord() const { return opening_; }
    // Closes without saving once the user has chosen so: by default cancel(); a form
    // that must remove more (rows entered for a new record) does that here.
    virtual void discard() { cancel(); }

private:
    // When the window opens: the focus goes to the first field that takes typing.
    void focusFirstField();

    data::Table* primary_;
    UpdateCall call_;
    Bindings* bindings_;
    QLabel* status_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString insertText_ = QStringLiteral("Record will be Added");
    QString changeText_ = QStringLiteral("Record will be Changed");
    QString viewText_ = QStringLiteral("View Record");
    QString deleteText_ = QStringLiteral("Record will be Deleted");
    std::vector<std::pair<Request, std::string>> refused_;
    std::vector<Value> original_;
    std::vector<Value> opening_;
    bool tableOpen_ = false;
    bool primed_ = false;
    CancelQuestion cancelQuestion_ = CancelQuestion::None;
};

} // namespace qav::ui

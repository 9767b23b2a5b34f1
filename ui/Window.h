#pragma once
// The window base every window procedure derives from.
//
// A window knows its procedure name ("ListMandant"): while it runs, the name is set in
// AppErrors (and set again whenever the window is activated), and it is cleared when the
// window ends. Its texts pass through AppTranslator when it opens; it owns one
// FocusHighlightClass with the settings of every window; it keeps its position and size
// and its preserved variables in AppIni under the procedure name.
//
// Two ways to run a window, as the program starts its procedures:
// - direct call: run() shows it modally and waits; it shares the caller's data context;
// - "started on a new thread": start() opens it beside the others (as a child of the
//   MDI host when there is one) with a data context of its own and returns at once.
// Qt widgets live on the GUI thread only; "own thread" means own context (own record
// buffers, open states and connections). Long runs use ProcessWindow's worker thread.
//
// A subclass builds its controls in its constructor, opens its tables in init() and
// closes them in kill(). Window code reaches its tables through ctx(), never through
// data::threadContext() (which is the GUI thread's context for every window).
#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Bindings.h"
#include "ui/FocusHighlightClass.h"

namespace qav {
class FramePlacement;
}
namespace qav::data {
class DataContext;
}

namespace qav::ui {

class MdiHost;

// What a window answers its caller: the request was completed or cancelled.
enum class Response { Completed = 1, Cancelled = 2 };

// What the caller asks of an update form (or of a list: Select makes it a picker).
enum class Request { None, Insert, Change, Delete, View, Select };

// A request with what goes with it: an insert may start from a copy of another record
// (its values as Table::snapshot() gives them; the auto-number is drawn anew).
struct UpdateCall {
    UpdateCall(Request r = Request::None) : request(r) {}
    Request request;
    std::optional<std::vector<Value>> copyFrom;
    // Fields an insert starts with after its priming ("VERUM:ID_REL" = the owner's ID of a
    // list ranged on its owner).
    std::vector<std::pair<std::string, Value>> primeValues;
};

// The frame's navigation buttons, handed to the active window.
enum class ToolbarButton { Insert, Change, Delete, First, PageUp, Up, Locate, Down, PageDown, Last, History, Help };

// Which data context a window works on.
class ContextRef {
public:
    // Direct call: the caller's context.
    ContextRef(data::DataContext& shared) : shared_(&shared) {}
    // Started on a new thread: a context of its own, made for the window.
    static ContextRef fresh() { return ContextRef(); }
    data::DataContext* shared() const { return shared_; }

private:
    ContextRef() = default;
    data::DataContext* shared_ = nullptr;
};

class Window : public QDialog {
    Q_OBJECT
public:
    Window(std::string procedureName, ContextRef context, QWidget* parent = nullptr);
    ~Window() override;

    const std::string& procedureName() const { return procedure_; }
    data::DataContext& ctx() const { return *ctx_; }
    bool ownsContext() const { return owned_ != nullptr; }

    // Direct call: modal; Cancelled when init() refuses to open.
    Response run();
    // Started on a new thread: opens as a child of the host (the default host when none
    // is given; a top-level window when there is none) and returns at once. The window
    // deletes itself when it closes. False, with the window already deleted, when init()
    // refuses to open.
    bool start(MdiHost* host = nullptr);

    Response response() const { return response_; }
    void setResponse(Response r) { response_ = r; }
    // Closes the window with this response.
    void finish(Response r);

    // Position and size kept in the INI under the procedure name (on by default); a
    // top-level window keeps its frame's position and its inside's size.
    void setKeepsGeometry(bool on) { keepsGeometry_ = on; }
    // A variable kept in the INI section "<procedure>_PreservedVars" under key: read
    // before init(), written when the window ends.
    void preserve(std::string key, Var var);
    FocusHighlightClass& focusHighlight() { return *highlight_; }

    // A text through AppTranslator.
    static QString translated(std::string_view text);
    static QString translated(const QString& text);
    static QString translated(const char* text) { return translated(std::string_view(text)); }
    // Translates the texts of every control (done once when the window opens).
    void translateTexts();

    // A navigation button of the frame; false when the window has no use for it.
    virtual bool toolbarAction(ToolbarButton button);

    // True between the start of run()/start() and the end of the window.
    bool isRunning() const { return running_; }
    // A close asked for while the window could not close yet (a modal window of its own
    // still open, the GUI thread inside a wait): it is carried out when that is over.
    bool closePending() const { return closePending_; }

    // Work the window runs beside the GUI thread (a report, a calculation run). The
    // program asks it to stop, and waits for its end, before its windows go.
    virtual bool workRunning() const { return false; }
    virtual void stopWork() {}

signals:
    void windowOpened();
    void windowClosed(qav::ui::Response response);

protected:
    // Before the window shows: open tables, prime records. False: the window does not open.
    virtual bool init() { return true; }
    // Once the window is visible for the first time.
    virtual void opened() {}
    // After the window closed: close tables.
    virtual void kill() {}

    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void done(int result) override;

    // The widget whose geometry is kept: the MDI sub-window when there is one.
    QWidget* frameWidget();

private:
    void addTabPageKeys();
    // Whether the close must wait: the modal windows opened over this one are asked to
    // close first, and the GUI thread must not be inside a wait.
    bool closeMustWait();
    bool begin();
    void end();
    void restoreGeometry();
    void saveGeometry();

    std::string procedure_;
    std::unique_ptr<data::DataContext> owned_;
    data::DataContext* ctx_;
    FocusHighlightClass* highlight_;
    Response response_ = Response::Cancelled;
    bool keepsGeometry_ = true;
    FramePlacement* placement_ = nullptr; // a top-level window's, from its first showing
    bool running_ = false;
    bool firstShow_ = true;
    bool inOpened_ = false;
    bool ended_ = false;
    bool inExec_ = false;      // run()'s event loop has not returned yet
    bool closePending_ = false;
    std::string previousProcedure_;
    struct Preserved {
        std::string key;
        Var var;
    };
    std::vector<Preserved> preserved_;
};

// Asks the work of every window to stop and serves the GUI thread until all of it has
// ended, work that starts meanwhile and the jobs of windows already closed included (a report a dialog starts as it is closed
// with the program). The program calls it before its frame, and the windows in it, go.
void endAllWork();

// Takes a window's entries before its action runs, however it is asked for (a button,
// Enter, a mnemonic): false when one is refused. The window then stays open with the
// focus on that entry (its text selected, its tab page in front), and the action runs
// nothing: neither with the value the entry held before nor with a default or zero.
bool takeEntries(Bindings& bindings);

// Brings a control into view (the tab pages that hold it come to the front) and gives it
// the focus; an entry's text is selected.
void showControl(QWidget* control);

} // namespace qav::ui

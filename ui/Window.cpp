#include "ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>

#include "data/DataContext.h"
#include "runtime/ErrorManager.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "runtime/ScreenPlacement.h"
#include "ui/ButtonKeys.h"
#include "runtime/Translator.h"
#include "runtime/widgets/FramePlacement.h"
#include "ui/Mdi.h"
#include "ui/DatabaseReadiness.h"
#include "ui/WindowWorker.h"

namespace qav::ui {

Window::Window(std::string procedureName, ContextRef context, QWidget* parent)
    : QDialog(parent), procedure_(std::move(procedureName))
{
    pressFocusedButtonOnReturn();
    if (context.shared()) {
        ctx_ = context.shared();
    } else {
        owned_ = std::make_unique<data::DataContext>();
        ctx_ = owned_.get();
    }
    setObjectName(QString::fromStdString(procedure_));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    highlight_ = new FocusHighlightClass(this);
}

Window::~Window()
{
    end();
    // The focus highlight restores its control before the controls go.
    delete highlight_;
    highlight_ = nullptr;
}

QString Window::translated(std::string_view text)
{
    if (text.empty())
        return {};
    return QString::fromStdString(AppTranslator().translate(text));
}

QString Window::translated(const QString& text)
{
    if (text.isEmpty())
        return text;
    return translated(text.toStdString());
}

void Window::translateTexts()
{
    setWindowTitle(translated(windowTitle()));
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property("qavNoTranslate").toBool())
            continue;
        if (!w->toolTip().isEmpty())
            w->setToolTip(translated(w->toolTip()));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->objectName() != QLatin1String("qavFocusIndicator"))
                label->setText(translated(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(translated(button->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(translated(group->title()));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabText(i, translated(tabs->tabText(i)));
        } else if (auto* bar = qobject_cast<QTabBar*>(w); bar && !qobject_cast<QTabWidget*>(bar->parentWidget())) {
            for (int i = 0; i < bar->count(); ++i)
                bar->setTabText(i, translated(bar->tabText(i)));
        }
    }
}

void Window::preserve(std::string key, Var var) { preserved_.push_back({std::move(key), std::move(var)}); }

bool Window::begin()
{
    // Once the program is ending on a signal no window opens (nor reads what it would show).
    if (programEnding())
        return false;
    running_ = true;
    ended_ = false;
    previousProcedure_ = AppErrors().procedureName();
    AppErrors().setProcedureName(procedure_);
    for (auto& p : preserved_) {
        std::string def = p.var.get().toText();
        p.var.set(Value(AppIni().loadValue(procedure_, p.key, def)));
    }
    // What the window reads as it opens waits for another program's lock once, off the GUI
    // thread; a tenant that cannot be read leaves the window closed with one message.
    OpeningGate gate;
    bool opened = init();
    if (opened && gate.refused())
        kill();
    gate.finish(windowTitle().isEmpty() ? procedure_ : translated(windowTitle()).toStdString());
    if (opened && !gate.refused())
        return true;
    // The window never opened: nothing to store, the caller's name comes back.
    running_ = false;
    ended_ = true;
    if (AppErrors().procedureName() == procedure_)
        AppErrors().setProcedureName(previousProcedure_);
    return false;
}

void Window::end()
{
    if (!running_ || ended_)
        return;
    ended_ = true;
    if (!firstShow_)
        saveGeometry();
    for (auto& p : preserved_)
        AppIni().saveValue(procedure_, p.key, p.var.get().toText());
    kill();
    running_ = false;
    if (AppErrors().procedureName() == procedure_)
        AppErrors().setProcedureName(previousProcedure_);
    emit windowClosed(response_);
}

Response Window::run()
{
    if (!begin())
        return Response::Cancelled;
    setModal(true);
    inExec_ = true;
    exec();
    inExec_ = false;
    end();
    return response_;
}

bool Window::start(MdiHost* host)
{
    if (!host)
        host = defaultMdiHost();
    if (!begin()) {
        deleteLater();
        return false;
    }
    if (host) {
        host->addChild(this);
    } else {
        setAttribute(Qt::WA_DeleteOnClose);
        show();
    }
    return true;
}

void Window::finish(Response r)
{
    response_ = r;
    done(r == Response::Completed ? QDialog::Accepted : QDialog::Rejected);
}

void Window::done(int result)
{
    // Given up as it first shows (opened() found it cannot go on): a modal window's event
    // loop does not run yet and would wait for a close that has already happened.
    if (inOpened_) {
        QMetaObject::invokeMethod(this, [this, result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    // A window closes after the windows opened over it, whatever closes it (its button, the
    // window manager, the frame's end): they would be freed with it while they still run.
    // A close during a wait of the GUI thread is carried out when the wait has ended.
    if (closeMustWait()) {
        if (!closePending_)
            return; // a window of its own stays open (its user kept it): so does this one
        QTimer::singleShot(20, this, [this, result] {
            if (closePending_)
                done(result);
        });
        return;
    }
    closePending_ = false;
    // The geometry is read while the window is still shown.
    end();
    QDialog::done(result);
}

bool Window::closeMustWait()
{
    closePending_ = false;
    if (!running_ || ended_)
        return false;
    std::vector<QPointer<Window>> over;
    for (Window* w : findChildren<Window*>())
        if (w->inExec_)
            over.emplace_back(w);
    bool kept = false;
    for (const QPointer<Window>& w : over)
        if (w && w->isRunning()) {
            w->close(); // asks what its own close asks (an altered form: whether to save)
            kept = kept || (w && w->isRunning() && !w->closePending_);
        }
    if (kept)
        return true;
    closePending_ = guiThreadWaits() || std::any_of(over.begin(), over.end(), [](const QPointer<Window>& w) {
                        return w && w->inExec_;
                    });
    return closePending_;
}

QWidget* Window::frameWidget()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return sub;
    return this;
}

void Window::restoreGeometry()
{
    if (!keepsGeometry_)
        return;
    IniManager::WindowGeometry g;
    const bool kept = AppIni().loadGeometry(procedure_, g);
    QWidget* frame = frameWidget();
    if (frame->isWindow()) {
        // A top-level window comes back by its frame, whole within the screen, and where
        // nothing was kept stands where it opens.
        placement_ = new FramePlacement(frame, {});
        if (kept) {
            const QSize inside = g.width > 0 && g.height > 0 ? QSize(g.width, g.height) : frame->size();
            placement_->setRule([inside, at = QPoint(g.x, g.y)](const ScreenAreas& areas, const QMargins& margins) {
                return placeFrame(areas, margins, inside, at);
            });
            placement_->place();
            if (g.maximized)
                frame->showMaximized();
        }
        return;
    }
    if (!kept)
        return;
    if (g.width > 0 && g.height > 0)
        frame->resize(g.width, g.height);
    frame->move(g.x, g.y);
    // A place kept from a larger frame, or a size below what the window needs now, is
    // brought back inside the frame and up to the minimum.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
        keepInsideArea(sub);
    if (g.maximized)
        frame->showMaximized();
}

void Window::saveGeometry()
{
    if (!keepsGeometry_)
        return;
    QWidget* frame = frameWidget();
    IniManager::WindowGeometry g;
    QRect r = frame->isMaximized() ? frame->normalGeometry() : frame->geometry();
    // A top-level window's position is that of its frame on the screen.
    QPoint pos = !frame->isWindow() ? r.topLeft() : placement_ ? placement_->framePosition() : frame->pos();
    g.x = pos.x();
    g.y = pos.y();
    g.width = r.width();
    g.height = r.height();
    g.maximized = frame->isMaximized();
    AppIni().saveGeometry(procedure_, g);
}

void Window::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!firstShow_)
        return;
    firstShow_ = false;
    translateTexts();
    restoreGeometry();
    highlight_->init(FocusHighlightClass::standard());
    highlight_->setEnableOSK(0);
    AppErrors().setProcedureName(procedure_);
    addTabPageKeys();
    inOpened_ = true;
    opened();
    inOpened_ = false;
    emit windowOpened();
}

void Window::addTabPageKeys()
{
    // The window's own tab pages (not those of a window inside it).
    QTabWidget* tabs = nullptr;
    for (auto* t : findChildren<QTabWidget*>()) {
        QWidget* owner = t->parentWidget();
        while (owner && !qobject_cast<Window*>(owner))
            owner = owner->parentWidget();
        if (owner == this) {
            tabs = t;
            break;
        }
    }
    if (!tabs)
        return;
    // Ctrl+Tab and Ctrl+PgDn go to the next page, Ctrl+Shift+Tab and Ctrl+PgUp to the
    // previous one, round the ends, over the pages that are shown and enabled; the focus
    // goes to the first control of the page.
    auto step = [tabs](int delta) {
        const int n = tabs->count();
        for (int i = 1; i < n; ++i) {
            const int page = ((tabs->currentIndex() + delta * i) % n + n) % n;
            if (tabs->isTabVisible(page) && tabs->isTabEnabled(page)) {
                tabs->setCurrentIndex(page);
                QWidget* shown = tabs->currentWidget();
                for (QWidget* w = shown->nextInFocusChain(); w && w != shown; w = w->nextInFocusChain()) {
                    if (!shown->isAncestorOf(w))
                        break;
                    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                        w->setFocus(Qt::TabFocusReason);
                        return;
                    }
                }
                tabs->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    };
    // Shift+Tab arrives as Backtab (with Shift or without) or as Tab with Shift, depending
    // on the platform.
    const std::pair<QList<QKeySequence>, int> keys[] = {
        {{QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1},
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
         -1}};
    for (const auto& [sequences, delta] : keys) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(sequences);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Two of the sequences may match one key press: the shortcut is then "ambiguous"
        // with itself, and does the same.
        connect(shortcut, &QShortcut::activated, tabs, [step, delta] { step(delta); });
        connect(shortcut, &QShortcut::activatedAmbiguously, tabs, [step, delta] { step(delta); });
    }
}

bool Window::event(QEvent* event)
{
    // The error manager names the window the user works in.
    if (event->type() == QEvent::WindowActivate && running_)
        AppErrors().setProcedureName(procedure_);
    if (event->type() == QEvent::FocusIn && running_)
        AppErrors().setProcedureName(procedure_);
    return QDialog::event(event);
}

bool Window::toolbarAction(ToolbarButton) { return false; }

void endAllWork()
{
    // The work's messages and its end reach the windows through the GUI thread.
    keepServingEventsWhile([] {
        bool working = false;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* window = qobject_cast<Window*>(w); window && window->workRunning()) {
                window->stopWork(); // asking again is harmless
                working = true;
            }
        // Jobs of windows already gone end on their own, their statements cancelled.
        return working || abandonedJobsRunning() > 0;
    });
}

bool takeEntries(Bindings& bindings)
{
    if (bindings.takeAll())
        return true;
    showControl(bindings.refused());
    return false;
}

void showControl(QWidget* control)
{
    if (!control)
        return;
    // The pages of tab widgets between the window and the control come to the front.
    for (QWidget* w = control; w; w = w->parentWidget())
        if (QWidget* stack = w->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()); tabs && tabs->indexOf(w) >= 0)
                tabs->setCurrentWidget(w);
    control->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(control))
        e->selectAll();
}

} // namespace qav::ui

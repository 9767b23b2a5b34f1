#pragma once
// Helpers for window tests (offscreen): the application object, typing text with any
// characters, acting inside a modal window, and grabbing windows to PNG.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/IniFile.h"
#include "tests/support/PendingLaters.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/TestApplication.h"

namespace qav::test {

// The application's palette replaced by Fusion's dark scheme while it lives: light texts on
// dark grounds, as a dark desktop gives them.
class ScopedDarkPalette {
public:
    ScopedDarkPalette() : saved_(QApplication::palette())
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(42, 42, 42));
        dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Button, QColor(53, 53, 53));
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::black);
        dark.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
        dark.setColor(QPalette::ToolTipText, Qt::white);
        QApplication::setPalette(dark);
    }
    ~ScopedDarkPalette() { QApplication::setPalette(saved_); }
    ScopedDarkPalette(const ScopedDarkPalette&) = delete;
    ScopedDarkPalette& operator=(const ScopedDarkPalette&) = delete;

private:
    QPalette saved_;
};

// Types text into the widget key by key, with the text set on every event, so that
// umlauts arrive (QTest::keyClicks aborts on lower-case umlauts in Qt 6.4).
inline void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

inline void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Runs `action` once the event loop runs (inside a modal window's exec()).
// A timer still pending when the test ends goes with it (tests/support/PendingLaters.h).
inline void later(std::function<void()> action, int ms = 0)
{
    QTimer::singleShot(ms, pendingLaters(), std::move(action));
}

// The modal widget that is open now (a window run with run()), or nullptr.
inline QWidget* activeModal() { return QApplication::activeModalWidget(); }

// Acts on a modal window once it is open: shown as the active modal window and picked by
// `isIt`. A window serves the GUI thread's events while it is still opening when what it
// reads takes longer than a short quiet wait (a loaded machine is enough), so a plain
// later() may fire before the window is there, act on nothing, and leave the window, once
// it opens, waiting for a key nobody sends. Watches while it lives. A window not open
// within `ms` fails the test; should it open after all, it is closed untouched.
class WhenModalOpen {
public:
    WhenModalOpen(std::function<bool(QWidget*)> isIt, std::function<void(QWidget*)> action, int ms = 60000)
        : isIt_(std::move(isIt)), action_(std::move(action)), ms_(ms)
    {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(5);
    }
    // The given window, once it is open.
    WhenModalOpen(QWidget& window, std::function<void()> action, int ms = 60000)
        : WhenModalOpen([&window](QWidget* w) { return w == &window; }, [a = std::move(action)](QWidget*) { a(); },
                        ms)
    {
    }
    WhenModalOpen(const WhenModalOpen&) = delete;
    WhenModalOpen& operator=(const WhenModalOpen&) = delete;

    bool acted() const { return acted_; }

private:
    void look()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && isIt_(w)) {
            timer_.stop();
            if (late_) {
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
                return;
            }
            acted_ = true;
            action_(w);
        } else if (!late_ && clock_.elapsed() > ms_) {
            late_ = true;
            ADD_FAILURE() << "the window did not open within " << ms_ << " ms";
        }
    }

    std::function<bool(QWidget*)> isIt_;
    std::function<void(QWidget*)> action_;
    int ms_;
    QElapsedTimer clock_;
    QTimer timer_;
    bool acted_ = false;
    bool late_ = false;
};

// Acts on the modal window of class W that opens next (see WhenModalOpen).
template <class W>
WhenModalOpen whenModalOpen(std::function<void(W&)> action, int ms = 60000)
{
    return WhenModalOpen([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
                         [a = std::move(action)](QWidget* w) { a(*qobject_cast<W*>(w)); }, ms);
}

// Processes events until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Deferred deletes wait for the event loop a test does not return to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// An INI file in a folder for the test, opened as AppIni for the guard's lifetime.
class ScopedIni {
public:
    explicit ScopedIni(const std::string& path) { AppIni().init(path); }
    ~ScopedIni() { AppIni().kill(); }
};

// Where a test writes its screenshots: $QAV_SCREENSHOT_DIR when set, else the named
// folder under the temporary folder; made when missing.
inline QString screenshotFolder(const QString& fallbackName)
{
    QByteArray env = qgetenv("QAV_SCREENSHOT_DIR");
    QString folder = env.isEmpty() ? QDir::temp().filePath(fallbackName) : QString::fromLocal8Bit(env);
    QDir().mkpath(folder);
    return folder;
}

// Grabs the widget (shown offscreen) into folder/name.png; returns the file path.
inline QString grabToPng(QWidget* widget, const QString& folder, const QString& name)
{
    widget->show();
    QCoreApplication::processEvents();
    QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

// Labels (and buttons, check boxes) whose text does not fit the space they were given.
inline QStringList clippedTexts(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->objectName().startsWith(QLatin1String("qav")))
            continue;
        QSize hint = w->sizeHint();
        QSize size = w->size();
        // A push button may be narrower than its style's preferred width if its text fits.
        if (w->inherits("QPushButton") || w->inherits("QToolButton")) {
            QString text = w->property("text").toString().remove(QLatin1Char('&'));
            hint = QSize(w->fontMetrics().horizontalAdvance(text) + 6, w->fontMetrics().height());
        }
        bool isText = qobject_cast<QLabel*>(w) || w->inherits("QAbstractButton");
        if (!isText)
            continue;
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap())
            continue;
        if (hint.width() > size.width() + 1 || hint.height() > size.height() + 1) {
            QString text = w->property("text").toString();
            out << QStringLiteral("%1 '%2' needs %3x%4, has %5x%6")
                       .arg(QString::fromLatin1(w->metaObject()->className()), text)
                       .arg(hint.width())
                       .arg(hint.height())
                       .arg(size.width())
                       .arg(size.height());
        }
    }
    return out;
}

} // namespace qav::test

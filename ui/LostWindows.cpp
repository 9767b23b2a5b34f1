#include "ui/LostWindows.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace qav::ui {

namespace {

constexpr uint8_t kDestroyNotify = 17;

class LostWindowWatch : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;
    // Deleted as the application's child, the application is already gone by then.
    ~LostWindowWatch() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const DestroyedWindowEvent*>(message);
        // The top bit marks an event another client sent.
        if ((event->responseType & 0x7f) != kDestroyNotify)
            return false;
        QWidget* widget = QWidget::find(WId(event->window));
        // A window the program itself destroys is no longer found (or no longer shown).
        if (!widget || !widget->isWindow() || !widget->isVisible())
            return false;
        QMetaObject::invokeMethod(
            widget,
            [window = QPointer<QWidget>(widget)] {
                if (window && window->isVisible())
                    window->close();
            },
            Qt::QueuedConnection);
        return false;
    }
};

} // namespace

void watchForLostWindows()
{
    static QPointer<LostWindowWatch> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (installed || !app)
        return;
    // Owned by the application: it goes with it.
    installed = new LostWindowWatch(app);
    app->installNativeEventFilter(installed);
}

} // namespace qav::ui

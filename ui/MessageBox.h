#pragma once
// One message box for a message request, shown modally on the calling thread (the thread
// of the application): the request's caption, text ("|" starts a new line), icon and
// buttons with German texts, its default button, and an escape answer. The Qt message
// service shows its boxes through it, and so does the archive library for a program that
// has no message service of its own (header-only: the library links no window framework).
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWindow>
#include <functional>
#include <string_view>

#include "runtime/MessageService.h"

namespace qav::ui {

// A message text for Qt: every "|" starts a new line.
inline QString messageText(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    s.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return s;
}

// Keeps repeated key events away from a box while it is shown. A key held down when the
// box appears (pressed for another window, or left down on the display by a tool) reaches
// it only as repeats; taken as an answer, they would close a message nobody has read. A
// repeat is marked as one, or, where the window system repeats a key as a release and a
// press at the same moment and the mark is missing, known by that moment. A key pressed
// while the box is shown begins with a press that is no repeat.
class KeyRepeatsIgnored : public QObject {
public:
    explicit KeyRepeatsIgnored(QWidget& box) : box_(box) { qApp->installEventFilter(this); }
    ~KeyRepeatsIgnored() override { qApp->removeEventFilter(this); }
    KeyRepeatsIgnored(const KeyRepeatsIgnored&) = delete;
    KeyRepeatsIgnored& operator=(const KeyRepeatsIgnored&) = delete;

    bool eventFilter(QObject* target, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(target);
        auto* window = qobject_cast<QWindow*>(target);
        const bool forBox = (widget && (widget == &box_ || box_.isAncestorOf(widget)))
                            || (window && window == box_.windowHandle());
        if (!forBox)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        bool repeat = key->isAutoRepeat();
        if (type == QEvent::KeyRelease) {
            if (!repeat) {
                released_ = key->key();
                releasedAt_ = key->timestamp();
            }
        } else if (!repeat && key->key() == released_ && key->timestamp() == releasedAt_) {
            repeat = true;
        }
        if (!repeat)
            return false;
        // Claimed, so that no shortcut takes it either.
        event->accept();
        return true;
    }

private:
    QWidget& box_;
    int released_ = 0;
    quint64 releasedAt_ = 0;
};

// Shows the box and returns the button chosen; hook (tests) gets the box just before it runs.
inline unsigned showMessageBox(const MessageRequest& request, const std::function<void(QMessageBox&)>& hook = {})
{
    struct ButtonInfo {
        unsigned button;
        QMessageBox::StandardButton standard;
        const char* text;
    };
    // German texts: the program's UI is German whatever the system locale says.
    static constexpr ButtonInfo kButtons[] = {
        {BtnOk, QMessageBox::Ok, "OK"},
        {BtnYes, QMessageBox::Yes, "&Ja"},
        {BtnNo, QMessageBox::No, "&Nein"},
        {BtnAbort, QMessageBox::Abort, "A&bbrechen"},
        {BtnRetry, QMessageBox::Retry, "&Wiederholen"},
        {BtnIgnore, QMessageBox::Ignore, "&Ignorieren"},
        {BtnCancel, QMessageBox::Cancel, "Abbrechen"},
        {BtnHelp, QMessageBox::Help, "&Hilfe"},
    };
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case Icon::Information:
    case Icon::Asterisk: icon = QMessageBox::Information; break;
    case Icon::Exclamation: icon = QMessageBox::Warning; break;
    case Icon::Hand: icon = QMessageBox::Critical; break;
    case Icon::Question: icon = QMessageBox::Question; break;
    case Icon::None: break;
    }
    // The box stands over the active window, but never over a splash window: that closes as
    // soon as the box takes the focus from it and deletes what it holds, the box included.
    QWidget* over = QApplication::activeWindow();
    if (over && over->windowType() == Qt::SplashScreen)
        over = nullptr;
    QMessageBox box(over);
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(messageText(request.text));
    box.setIcon(icon);
    unsigned buttons = request.buttons ? request.buttons : unsigned(BtnOk);
    QAbstractButton* escape = nullptr;
    for (const ButtonInfo& info : kButtons) {
        if (!(buttons & info.button))
            continue;
        QPushButton* b = box.addButton(info.standard);
        b->setText(QString::fromUtf8(info.text));
        if (request.defaultButton == info.button)
            box.setDefaultButton(b);
        if (info.button == BtnCancel || info.button == BtnNo || (!escape && info.button == BtnOk))
            escape = b;
    }
    if (escape)
        box.setEscapeButton(escape);
    KeyRepeatsIgnored repeats(box);
    if (hook)
        hook(box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const ButtonInfo& info : kButtons)
        if (clicked && box.standardButton(clicked) == info.standard)
            return info.button;
    // Closed without a button: the escape answer, else the default one.
    if (escape)
        for (const ButtonInfo& info : kButtons)
            if (box.standardButton(escape) == info.standard)
                return info.button;
    return request.defaultButton ? request.defaultButton : unsigned(BtnOk);
}

} // namespace qav::ui

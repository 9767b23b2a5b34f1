#include "ui/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace qav::ui {

namespace {

struct ButtonInfo {
    unsigned button;
    QMessageBox::StandardButton standard;
    const char* text;
};

// German texts: the program's UI is German whatever the system locale says.
constexpr ButtonInfo kButtons[] = {
    {BtnOk, QMessageBox::Ok, "OK"},
    {BtnYes, QMessageBox::Yes, "&Ja"},
    {BtnNo, QMessageBox::No, "&Nein"},
    {BtnAbort, QMessageBox::Abort, "A&bbrechen"},
    {BtnRetry, QMessageBox::Retry, "&Wiederholen"},
    {BtnIgnore, QMessageBox::Ignore, "&Ignorieren"},
    {BtnCancel, QMessageBox::Cancel, "Abbrechen"},
    {BtnHelp, QMessageBox::Help, "&Hilfe"},
};

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information:
    case Icon::Asterisk: return QMessageBox::Information;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Hand: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString messageText(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    s.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return s;
}

QtMessageService::QtMessageService() = default;

unsigned QtMessageService::show(const MessageRequest& request)
{
    if (QThread::currentThread() == thread())
        return showHere(request);
    // A worker thread waits until the GUI thread has shown the box and it is answered.
    unsigned answer = BtnOk;
    QMetaObject::invokeMethod(
        this, [&] { answer = showHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

unsigned QtMessageService::showHere(const MessageRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(messageText(request.text));
    box.setIcon(qtIcon(request.icon));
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
    if (boxHook_)
        boxHook_(box);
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

void QtMessageService::beep() { QApplication::beep(); }

QtMessageService& installQtMessageService()
{
    static QtMessageService* service = nullptr;
    if (!service) {
        service = new QtMessageService; // lives as long as the program
        service->moveToThread(QCoreApplication::instance()->thread());
    }
    setMessageService(service);
    return *service;
}

} // namespace qav::ui

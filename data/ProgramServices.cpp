#include "data/ProgramServices.h"

#include <QCoreApplication>
#include <QVariant>

#include "data/StructureUpdate.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"

namespace qav::data {

namespace {

// What is lent: plain functions of the lending copy, called from the borrowing one. Both
// copies are built from the same headers, so the types they pass agree.
struct ProgramServices {
    unsigned size = sizeof(ProgramServices);
    unsigned (*showMessage)(const MessageRequest&) = nullptr;
    void (*beep)() = nullptr;
    void (*showStructureResult)(const StructureUpdateReport&) = nullptr;
    int (*statementTimeout)() = nullptr;
    int (*longReadTimeout)() = nullptr;
    int (*loginTimeout)() = nullptr;
};

constexpr const char* propertyName = "qavProgramServices";

ProgramServices& lent()
{
    static ProgramServices services{
        sizeof(ProgramServices),
        [](const MessageRequest& request) { return messageService().show(request); },
        [] { messageService().beep(); },
        [](const StructureUpdateReport& report) { showStructureResult(report); },
        [] { return odbc::statementTimeout(); },
        [] { return odbc::longReadTimeout(); },
        [] { return odbc::loginTimeout(); },
    };
    return services;
}

// The borrowing copy's message service: every message goes to the program's.
class BorrowedMessages : public MessageService {
public:
    explicit BorrowedMessages(const ProgramServices* services) : services_(services) {}
    unsigned show(const MessageRequest& request) override { return services_->showMessage(request); }
    void beep() override { services_->beep(); }

private:
    const ProgramServices* services_;
};

} // namespace

void lendProgramServices()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(propertyName, QVariant::fromValue(reinterpret_cast<quintptr>(&lent())));
}

void borrowProgramServices()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const auto* services = reinterpret_cast<const ProgramServices*>(app->property(propertyName).value<quintptr>());
    // None lent, or lent by this very copy (a program that links the library's code itself).
    if (!services || services == &lent() || services->size != sizeof(ProgramServices))
        return;
    static BorrowedMessages messages(services);
    // A message service this copy installed itself for a call (boxes for a plain caller) stays.
    if (dynamic_cast<ConsoleMessageService*>(&messageService()))
        setMessageService(&messages);
    setStructureResultViewer(services->showStructureResult);
    odbc::setStatementTimeouts(services->statementTimeout(), services->longReadTimeout());
    odbc::setLoginTimeout(services->loginTimeout());
}

} // namespace qav::data

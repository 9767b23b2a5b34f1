// A print asked for once the program is ending on a signal (after a message answered by the
// signal, say) starts no job, and nothing counts as printed.
#include <QPrinter>
#include <gtest/gtest.h>

#include "report/ui/Printing.h"
#include "runtime/MessageService.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::report {
namespace {

TEST(PrintWhileEnding, NoJobStartsOnceTheProgramIsEnding)
{
    test::app();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    ScopedMessageRecorder messages;
    declineAllMessages();
    bool started = false;
    const bool printed = runPrint(printer, [&] {
        started = true;
        return PrintOutcome{true, {}};
    });
    declineAllMessages(false);
    EXPECT_FALSE(started);
    EXPECT_FALSE(printed);
}

} // namespace
} // namespace qav::report

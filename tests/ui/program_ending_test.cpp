// A signal at a message that offers only OK: the message is answered OK, but the program
// is ending, and what the caller does next starts nothing (a window's job, a process
// window's work, a window, another program). The box is closed as the signal closes it:
// every message is declined from then on and the box goes as with its close box.
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "runtime/MessageService.h"
#include "runtime/Process.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ProcessWindow.h"
#include "ui/QtMessageService.h"
#include "ui/Window.h"
#include "ui/WindowWorker.h"

namespace qav::ui {
namespace {

namespace fs = std::filesystem;

// A window that notes whether it began to open.
class NotingWindow : public Window {
public:
    explicit NotingWindow(bool& opened) : Window("NotingWindow", data::threadContext()), opened_(opened) {}
    bool init() override
    {
        opened_ = true;
        return true;
    }

private:
    bool& opened_;
};

class ProgramEndingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        previous = &messageService();
        service = &installQtMessageService();
        // The signal comes while the box is open.
        service->setBoxHook([](QMessageBox& box) {
            QTimer::singleShot(0, &box, [&box] {
                declineAllMessages();
                box.close();
            });
        });
    }
    void TearDown() override
    {
        declineAllMessages(false);
        service->setBoxHook({});
        setMessageService(previous);
    }
    MessageService* previous = nullptr;
    QtMessageService* service = nullptr;
    test::TempDir dir;
};

TEST_F(ProgramEndingTest, AfterAnOkOnlyMessageAnsweredAsTheProgramEndsNoWorkStarts)
{
    struct Case {
        const char* work;
        // Starts the work as the caller goes on after the message; true when it ran (waited
        // for, when it would run beside the GUI thread).
        std::function<bool(const std::string& file)> start;
    } const cases[] = {
        {"a window's job",
         [](const std::string& file) {
             QWidget window;
             WindowWorker worker(&window);
             worker.run([file](data::DataContext&) { std::ofstream(file) << "Export"; });
             worker.finish();
             return fs::exists(file);
         }},
        {"a process window's work on its worker",
         [](const std::string&) {
             bool ran = false;
             ProcessWindow w("src_TestLauf", data::threadContext());
             w.runOnWorker([&ran](Job&) {
                 ran = true;
                 return true;
             });
             test::waitFor([&] { return !w.busy(); }, 30000);
             return ran;
         }},
        {"a process window's work in batches",
         [](const std::string&) {
             bool ran = false;
             ProcessWindow w("src_TestLauf", data::threadContext());
             w.runInBatches([&ran](Job&) {
                 ran = true;
                 return false;
             });
             test::waitFor([&] { return !w.busy(); }, 30000);
             return ran;
         }},
        {"a window",
         [](const std::string&) {
             bool opened = false;
             auto* window = new NotingWindow(opened);
             if (window->start())
                 window->close();
             return opened;
         }},
        {"another program",
         [](const std::string& file) {
             runProcess("/bin/sh", {"-c", "echo Druck > '" + file + "'"});
             return fs::exists(file);
         }},
        {"another program, its events served",
         [](const std::string& file) {
             runProcessServingEvents("/bin/sh", {"-c", "echo Druck > '" + file + "'"}, {});
             return fs::exists(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        declineAllMessages(false);
        const std::string file = dir.file("Ergebnis.CSV");
        fs::remove(file);
        EXPECT_EQ(Message("SELECT * FROM QAVVertreterUmsatz"), unsigned(BtnOk));
        ASSERT_TRUE(programEnding());
        EXPECT_FALSE(c.start(file)) << "the work started after the message";
        EXPECT_FALSE(fs::exists(file));
    }
}

} // namespace
} // namespace qav::ui

// A small program for the signal tests: the main program in the working folder with its
// real windows and message boxes, which, once its frame runs, goes into the modal wait that
// QAV_TEST_WAIT names and stays there, noting every modal window it waits in
// (ModalWindowsNoted.h):
//   form-save     the team-leader list, a row, "Firma" typed into (noted as "typed")
//   form-save-closing  and the form closed: "Änderung bestätigen"
//   form-abort    a new bonus step with a name typed in (noted as "typed")
//   form-abort-closing  and the form closed: "Ihre Änderungen gehen verloren!"
//   run-refusal   the calculation run started while its holder file is a folder: the run's
//                 refusal, shown for the run's worker thread
//   fixed-import  the fixed article import of an empty file: "Dateistruktur", shown for the
//                 import's worker thread
//   wizard-key    the wizard's agent-customer import without a customer number: its
//                 key-field message "Abbruch", shown for the run's worker thread
//   message       a plain message box
//   file-dialog   the fixed import's file dialog
//   period        the period dialog, modal over the calculation run's window
//   evaluation-export  "Export-Auswertung" with the agents' query loaded and "Export"
//                 pressed: the statement it shows (OK only) before its worker writes the
//                 file (noted as "statement")
//   busy          the GUI thread busy, serving no event, while the file "busy" exists (a
//                 minute at most): the program cannot end in order
// A message box of the way there (a question before an import) is answered with its default
// button; the one the case waits in stays open. Once the program has ended in order (its
// main function has returned, the windows closed), it notes "ended in order".
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "calc/ui/CalculationWindow.h"
#include "import/ui/ImportWindows.h"
#include "masterdata/ui/LeaderForms.h"
#include "masterdata/ui/RuleWindows.h"
#include "runtime/MessageService.h"
#include "shell/MainFrame.h"
#include "shell/ShellDialogs.h"
#include "shell/Startup.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/startup/ModalWindowsNoted.h"
#include "ui/BrowseList.h"
#include "ui/QtMessageService.h"

namespace {

using namespace qav;

std::string waitCase() { return std::getenv("QAV_TEST_WAIT") ? std::getenv("QAV_TEST_WAIT") : ""; }

template <class W>
W* findWidget()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* found = qobject_cast<W*>(w))
            return found;
    return nullptr;
}

// Calls `act` once, as soon as `ready` answers true (asked every 20 ms on the GUI thread).
void once(std::function<bool()> ready, std::function<void()> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, act] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(20);
}

// Types into a form once it is the modal window on top; then, for a case ending in
// "-closing", closes it as its close box does, so that its question comes.
template <class Form>
void typeInto(std::function<QLineEdit*(Form&)> entry)
{
    const bool closing = waitCase().find("-closing") != std::string::npos;
    once([] { return qobject_cast<Form*>(QApplication::activeModalWidget()) != nullptr; },
         [entry, closing] {
             auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
             QLineEdit* e = entry(*form);
             e->setText(e->text() + QStringLiteral(" Signal"));
             std::ofstream("modal.txt", std::ios::app) << "typed" << std::endl;
             if (closing)
                 QTimer::singleShot(0, form, [form] { form->close(); });
         });
}

// Each step runs from the frame's event loop, so that the modal window it opens runs
// inside that loop as the user's would.
void later(std::function<void()> step) { QTimer::singleShot(0, qApp, std::move(step)); }

void goIntoTheWait(shell::MainFrame& frame)
{
    const std::string c = waitCase();
    if (c.rfind("form-save", 0) == 0) {
        frame.activate("Teamleiter");
        typeInto<masterdata::ui::LeaderForm>([](masterdata::ui::LeaderForm& f) {
            return qobject_cast<QLineEdit*>(f.control("TEA:cFirma"));
        });
        once([] { return findWidget<ui::BrowseList>() != nullptr; },
             [] {
                 ui::BrowseList* list = findWidget<ui::BrowseList>();
                 list->selectRow(0);
                 later([list] { list->perform(ui::BrowseAction::Change); });
             });
    } else if (c.rfind("form-abort", 0) == 0) {
        typeInto<masterdata::ui::EditBonusWindow>(
            [](masterdata::ui::EditBonusWindow& f) { return f.entry(0); });
        data::DataContext* ctx = &frame.ctx();
        later([ctx] {
            masterdata::ui::EditBonusWindow form(*ctx, ui::UpdateCall(ui::Request::Insert));
            form.run();
        });
    } else if (c == "run-refusal") {
        frame.activate("Provision16");
        once([] { return findWidget<calc::ui::CalculationWindow>() != nullptr; },
             [] { findWidget<calc::ui::CalculationWindow>()->startRun(); });
    } else if (c == "fixed-import" || c == "file-dialog") {
        data::DataContext* ctx = &frame.ctx();
        const bool dialog = c == "file-dialog";
        later([ctx, &frame, dialog] {
            import::ui::FileChooser empty;
            if (!dialog)
                empty = [](const std::string&, const std::string&) {
                    std::ofstream("leer.csv");
                    return std::string("leer.csv");
                };
            import::ui::runFixedImport(*ctx, import::FixedKind::ArticlesWithCommission, &frame, empty);
        });
    } else if (c == "wizard-key") {
        std::ofstream("zuordnung.csv") << "Berater;Kunde\r\nB1;\r\n";
        auto* wizard = new import::ui::ImportWizardWindow(import::WizardKind::AgentCustomer, ui::ContextRef::fresh());
        if (!wizard->start())
            return;
        wizard->fileEntry()->setText(QStringLiteral("zuordnung.csv"));
        wizard->first();
        wizard->dropOn(1, 2); // the agent only: the customer number, a key field, stays empty
        later([wizard] { wizard->startImport(); });
    } else if (c == "busy") {
        later([] {
            std::ofstream("modal.txt", std::ios::app) << "busy" << std::endl;
            for (int i = 0; i < 6000 && std::filesystem::exists("busy"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    } else if (c == "message") {
        later([] { Message("Eine Nachricht", "Hinweis", Icon::Information); });
    } else if (c == "evaluation-export") {
        using sqltools::ui::ExportAuswertungWindow;
        frame.activate("ExportAuswertung");
        once([] { return findWidget<ExportAuswertungWindow>() != nullptr; },
             [] {
                 findWidget<ExportAuswertungWindow>()->load(sqltools::Level::Agent);
                 once([] { return !findWidget<ExportAuswertungWindow>()->busy(); },
                      [] { later([] { findWidget<ExportAuswertungWindow>()->exportieren(); }); });
             });
    } else if (c == "period") {
        // The dialog as the run window's "Zeitraum" shows it: modal over the window.
        frame.activate("Provision16");
        once([] { return findWidget<calc::ui::CalculationWindow>() != nullptr; },
             [] { later([] { findWidget<calc::ui::CalculationWindow>()->choosePeriod(); }); });
    }
}

// The statement "Export-Auswertung" shows before it writes: no caption, the query's text.
bool exportStatement(const QMessageBox& box)
{
    return waitCase() == "evaluation-export" && box.windowTitle().isEmpty()
        && box.text().contains(QStringLiteral("Vertreter"));
}

// The box the case waits in stays; the boxes on the way there take their default button.
bool boxOnTheWay(const QMessageBox& box)
{
    if (exportStatement(box)) {
        std::ofstream("modal.txt", std::ios::app) << "statement" << std::endl;
        return false;
    }
    static const char* const waitedIn[] = {"Änderung bestätigen", "Ihre Änderungen gehen verloren!",
                                           "Ermittle Provisionen", "Dateistruktur", "Abbruch", "Hinweis"};
    for (const char* title : waitedIn)
        if (box.windowTitle() == QString::fromUtf8(title))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qav::shell::startupHooks().mainFrame = [] {
        qav::test::noteModalWindows();
        // The first start's report of the archive tables it made is no wait of the cases.
        once([] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->windowTitle() == QStringLiteral("Actions performed");
        }, [] { QApplication::activeModalWidget()->close(); });
        qav::shell::installShellDialogs();
        qav::ui::installQtMessageService().setBoxHook([](QMessageBox& box) {
            if (boxOnTheWay(box))
                QTimer::singleShot(0, &box, [&box] {
                    if (QPushButton* b = box.defaultButton())
                        b->click();
                    else
                        box.accept();
                });
        });
        const int rc = qav::shell::Main();
        std::ofstream("modal.txt", std::ios::app) << "ended in order" << std::endl;
        return rc;
    };
    qav::shell::setFrameOpenedHook([](qav::shell::MainFrame& frame) { goIntoTheWait(frame); });
    return qav::shell::runProgram(argc, argv);
}

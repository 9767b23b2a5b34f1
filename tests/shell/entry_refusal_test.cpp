// The windows that take an entry and are not update forms: a text their action cannot read
// exactly keeps the window open with the focus on it, and the action starts nothing, with
// neither the value the entry held before nor a default or zero.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <fstream>
#include <functional>
#include <memory>

#include "data/Globals.h"
#include "import/ui/ImportWindows.h"
#include "masterdata/ui/ActLogWindows.h"
#include "runtime/DateTime.h"
#include "runtime/IniFile.h"
#include "shell/CalendarDialog.h"
#include "shell/Period.h"
#include "shell/PeriodDialog.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

class EntryRefusalTest : public test::DemoRunFixture {
protected:
    void SetUp() override { test::app(); }
    test::TempDir iniDir;
    test::ScopedIni ini{iniDir.file("QAVAddOn.INI")};
};

// The period in force, as a text to compare.
std::string periodNow()
{
    std::lock_guard lock(globalsMutex());
    return std::to_string(GLO().AbDatum__Date) + ".." + std::to_string(GLO().BisDatum__Date);
}

// What a case's window shows once it is open.
struct Shown {
    QWidget* entry = nullptr;         // where the refused text is typed
    std::function<void()> act;        // the action that reads it
    std::function<std::string()> outcome; // what the action would start or change
};

struct Case {
    const char* window;
    const char* earlier; // typed and left before (a value the action could fall back on), or nullptr
    const char* refused;
    std::function<std::unique_ptr<ui::Window>()> make;
    std::function<Shown(ui::Window&)> shown;
};

// Types into an entry (a line entry, or the one inside a spin box) as a user does.
void typeOver(QWidget* entry, const char* text)
{
    ui::showControl(entry);
    if (auto* spin = qobject_cast<QSpinBox*>(entry)) {
        spin->clear();
        test::typeText(spin, QString::fromUtf8(text));
        return;
    }
    auto* line = qobject_cast<QLineEdit*>(entry);
    line->selectAll();
    test::typeText(line, QString::fromUtf8(text));
}

// Presses a button as the mouse does: the focus goes to it first.
void press(QAbstractButton* button)
{
    button->setFocus(Qt::MouseFocusReason);
    button->click();
}

QString textOf(QWidget* entry)
{
    if (auto* spin = qobject_cast<QSpinBox*>(entry))
        return spin->text();
    return qobject_cast<QLineEdit*>(entry)->text();
}

TEST_F(EntryRefusalTest, ARefusedEntryKeepsTheWindowOpenOnItAndStartsNothing)
{
    // A small file for the import wizard: two article numbers to exclude.
    const std::string csv = dir->file("refused_import.csv");
    std::ofstream(csv, std::ios::binary) << "Artikelnummer;Text\r\nR-1;x\r\nR-2;y\r\n";
    const auto exclusions = [] { return query("SELECT COUNT(*) FROM QAVArtikelAusschluss")[0][0]; };
    // The export windows run their query on a worker: their outcome is read once it ended.
    const auto exportOutcome = [](sqltools::ui::ResultWindow& w) {
        test::waitFor([&] { return !w.busy(); }, 20000);
        return periodNow() + " " + w.queryEdit()->toPlainText().toStdString();
    };

    const Case cases[] = {
        {"rollback to a date, by Alt+O", "01.12.2026", "32.12.2026",
         [] {
             return std::make_unique<masterdata::ui::RollBackScopeWindow>(ui::ContextRef::fresh(), "BE1000",
                                                                          "cVertreterNr");
         },
         [](ui::Window& window) {
             auto& w = static_cast<masterdata::ui::RollBackScopeWindow&>(window);
             w.scopeButton(2)->click();
             const auto altO = [&w] {
                 bool pressed = false;
                 auto pressing = QObject::connect(w.okButton(), &QPushButton::clicked, &w, [&pressed] { pressed = true; });
                 test::sendKey(w.dateEntry(), Qt::Key_O, Qt::AltModifier);
                 EXPECT_TRUE(test::waitFor([&] { return pressed || !w.isRunning(); })) << "Alt+O pressed OK";
                 QObject::disconnect(pressing);
             };
             return Shown{w.dateEntry(), altO, [&w] { return w.answer(); }};
         }},
        {"rollback to a date, by the button", "15.11.2026", "29.02.2026",
         [] {
             return std::make_unique<masterdata::ui::RollBackScopeWindow>(ui::ContextRef::fresh(), "BE1000",
                                                                          "cVertreterNr");
         },
         [](ui::Window& window) {
             auto& w = static_cast<masterdata::ui::RollBackScopeWindow&>(window);
             w.scopeButton(2)->click();
             return Shown{w.dateEntry(), [&w] { press(w.okButton()); }, [&w] { return w.answer(); }};
         }},
        {"accounting export: \"Ab\"", nullptr, "31.06.2026",
         [] { return std::make_unique<sqltools::ui::ExportBuchhaltungWindow>(ui::ContextRef::fresh()); },
         [exportOutcome](ui::Window& window) {
             auto& w = static_cast<sqltools::ui::ExportBuchhaltungWindow&>(window);
             return Shown{w.dateEntry(0), [&w] { w.provisionen(); }, [&w, exportOutcome] { return exportOutcome(w); }};
         }},
        {"evaluation export: \"Bis\"", nullptr, "31.11.2026",
         [] { return std::make_unique<sqltools::ui::ExportAuswertungWindow>(ui::ContextRef::fresh()); },
         [exportOutcome](ui::Window& window) {
             auto& w = static_cast<sqltools::ui::ExportAuswertungWindow&>(window);
             return Shown{w.dateEntry(1), [&w] { w.load(sqltools::Level::Agent); },
                          [&w, exportOutcome] { return exportOutcome(w); }};
         }},
        {"evaluation export: no date at all", nullptr, "abc",
         [] { return std::make_unique<sqltools::ui::ExportAuswertungWindow>(ui::ContextRef::fresh()); },
         [exportOutcome](ui::Window& window) {
             auto& w = static_cast<sqltools::ui::ExportAuswertungWindow&>(window);
             return Shown{w.dateEntry(0), [&w] { w.load(sqltools::Level::TeamLeader); },
                          [&w, exportOutcome] { return exportOutcome(w); }};
         }},
        {"query parameter: a fraction for a whole number", nullptr, "1,5",
         [] { return std::make_unique<sqltools::ui::ParameterPromptWindow>(ui::ContextRef::fresh()); },
         [](ui::Window& window) {
             auto& w = static_cast<sqltools::ui::ParameterPromptWindow&>(window);
             return Shown{w.entry(), [&w] { test::sendKey(w.entry(), Qt::Key_Return); },
                          [&w] { return w.answer() ? std::to_string(*w.answer()) : std::string("none"); }};
         }},
        {"query parameter: no number", nullptr, "abc",
         [] { return std::make_unique<sqltools::ui::ParameterPromptWindow>(ui::ContextRef::fresh()); },
         [](ui::Window& window) {
             auto& w = static_cast<sqltools::ui::ParameterPromptWindow&>(window);
             return Shown{w.entry(), [&w] { w.okButton()->click(); },
                          [&w] { return w.answer() ? std::to_string(*w.answer()) : std::string("none"); }};
         }},
        {"import options: a fraction of a record", nullptr, "1,5",
         [this] {
             messages.recorder.answerNext(BtnYes); // the wizard's start question
             return std::make_unique<import::ui::ImportWizardWindow>(import::WizardKind::ArticleExclusion,
                                                                     ui::ContextRef::fresh());
         },
         [csv, exclusions](ui::Window& window) {
             auto& w = static_cast<import::ui::ImportWizardWindow&>(window);
             // A file read and its fields linked: the run could start at once.
             w.fileEntry()->setText(QString::fromStdString(csv));
             w.first();
             w.mapByName();
             w.tabs()->setCurrentIndex(1);
             return Shown{w.maxImportEntry(),
                          [&w] {
                              w.tabs()->setCurrentIndex(1);
                              w.startImport();
                          },
                          [&w, exclusions] {
                              return exclusions() + " " + std::to_string(w.session().options().maxImport);
                          }};
         }},
        {"period dialog: a year that is none", nullptr, "20x6",
         [] { return std::make_unique<PeriodDialog>(ui::ContextRef::fresh()); },
         [](ui::Window& window) {
             auto& w = static_cast<PeriodDialog&>(window);
             w.choiceButton("März")->click();
             return Shown{w.fromYearEntry(), [&w] { press(w.weiterButton()); }, [] { return periodNow(); }};
         }},
        {"calendar: an emptied year", nullptr, "",
         [] { return std::make_unique<CalendarWindow>(ui::ContextRef::fresh(), makeDate(2026, 3, 10), 0); },
         [](ui::Window& window) {
             auto& w = static_cast<CalendarWindow&>(window);
             return Shown{w.yearSpin(), [&w] { test::sendKey(w.yearSpin(), Qt::Key_Return); },
                          [&w] { return std::to_string(w.date()); }};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<ui::Window> window = c.make();
        bool ran = false, open = false;
        QWidget* focused = nullptr;
        QWidget* entry = nullptr;
        QString left;
        std::string before, after;
        int told = 0;
        test::later([&] {
            ran = true;
            window->activateWindow();
            test::waitFor([&] { return QApplication::activeWindow() == window.get(); }, 3000);
            Shown s = c.shown(*window);
            entry = s.entry;
            if (c.earlier) {
                typeOver(entry, c.earlier);
                emit qobject_cast<QLineEdit*>(entry)->editingFinished();
            }
            before = s.outcome();
            typeOver(entry, c.refused);
            messages.recorder.clear();
            s.act();
            QCoreApplication::processEvents();
            open = window->isRunning();
            focused = QApplication::focusWidget();
            left = textOf(entry);
            after = s.outcome();
            told = messages.recorder.beeps() + int(messages.recorder.texts().size());
            if (window->isRunning())
                window->finish(ui::Response::Cancelled);
        });
        window->run();
        ASSERT_TRUE(ran) << "the window did not open";
        EXPECT_TRUE(open) << "the window stays open";
        // The inner entry of a spin box stands for its box.
        EXPECT_TRUE(focused == entry || (focused && focused->parentWidget() == entry)) << "the entry keeps the focus";
        EXPECT_EQ(left, QString::fromUtf8(c.refused)) << "the typed text stays to be corrected";
        EXPECT_GE(told, 1) << "a beep or a message";
        EXPECT_EQ(after, before) << "nothing started, nothing changed";
        // Leaves the period as every case found it (the period dialog sets it as it opens).
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 1, 31);
    }
}

} // namespace
} // namespace qav::shell

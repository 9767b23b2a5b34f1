// The import windows offscreen: the wizard from its start question to its run, its
// translation and dialogs, and a fixed import through its progress window.
#include "tests/import/ImportFixture.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QSignalSpy>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "import/ui/ImportWindows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <thread>
#include "runtime/IniFile.h"
#include "ui/Mdi.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::import;
using namespace qav::import::ui;
using qav::import::test::ImportTest;

namespace {

QString shotFolder() { return qav::test::screenshotFolder(QStringLiteral("qav_import_shots")); }

class ImportWindowsTest : public ImportTest {
protected:
    void SetUp() override { qav::test::app(); }
};

TEST_F(ImportWindowsTest, WizardTranslatesMapsAndImportsThenCloses)
{
    tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (1, 'ALT')");
    std::string path = file("aus.csv", "Artikelnummer;Text\r\nA-1;x\r\nA-2;y\r\n");
    messages.recorder.answerNext(BtnYes);
    ImportWizardWindow window(WizardKind::ArticleExclusion, qav::ui::ContextRef(ctx));
    QStringList seen, clipped;
    bool sawStep2English = false;
    qav::test::later([&] {
        auto* tabs = window.tabs();
        seen << tabs->tabText(0);
        sawStep2English = tabs->tabText(1) == QStringLiteral("Step 2. Map Source Fields");
        for (auto* b : window.findChildren<QPushButton*>())
            seen << b->text();
        for (auto* l : window.findChildren<QLabel*>())
            seen << l->text();
        // The sample buttons wait for a first record.
        EXPECT_FALSE(window.button(QStringLiteral("&Start"))->isEnabled());
        window.fileEntry()->setText(QString::fromStdString(path));
        qav::test::grabToPng(&window, shotFolder(), QStringLiteral("import_wizard_step1"));
        clipped << qav::test::clippedTexts(&window);
        tabs->setCurrentIndex(1);
        window.first();
        EXPECT_TRUE(window.button(QStringLiteral("&Start"))->isEnabled());
        EXPECT_EQ(window.sourceList()->topLevelItemCount(), 2);
        window.mapByName();
        EXPECT_EQ(window.destList()->topLevelItem(0)->text(3), QStringLiteral("1"));
        window.dropOn(2, 3);
        window.dropOn(2, 2); // moves the link, with a beep
        EXPECT_EQ(messages.recorder.beeps(), 1);
        window.dropOn(1, 2);
        qav::test::grabToPng(&window, shotFolder(), QStringLiteral("import_wizard_step2"));
        clipped << qav::test::clippedTexts(&window);
        // "Skip first record" as set in step 1.
        for (auto* c : window.findChildren<QAbstractButton*>())
            if (c->text() == QStringLiteral("1. Datensatz überspringen"))
                c->setProperty("checked", true);
        window.startImport();
        // The run goes on its worker; the wizard closes after it.
        qav::test::waitFor([&] { return !window.isVisible(); }, 30000);
        // A run that did not start leaves the window open: close it so the test ends.
        if (window.isVisible())
            window.finish(qav::ui::Response::Cancelled);
    });
    window.run();
    EXPECT_TRUE(seen.contains(QStringLiteral("Schritt 1: Optionen Quelldatei")));
    EXPECT_TRUE(seen.contains(QStringLiteral("&Öffen")));
    EXPECT_TRUE(seen.contains(QStringLiteral("&Nächster DS")));
    EXPECT_TRUE(seen.contains(QStringLiteral("CSV-Datei für Import")));
    EXPECT_TRUE(sawStep2English);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
    EXPECT_EQ(count("QAVArtikelAusschluss"), 2);
    EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr IN ('A-1','A-2')"), 2);
    IniFile ini(kImpexIni);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.get("IMPORTER", "Glo_skiprec"), "1");
}

TEST_F(ImportWindowsTest, WizardInTheFrameOpensWideEnoughForItsGermanTexts)
{
    // Started from the menu the wizard is a child of the main frame's window area; after
    // its translation every text of step 1 is shown whole.
    QMdiArea area;
    qav::ui::MdiAreaHost host(&area);
    area.resize(1200, 860);
    area.show();
    messages.recorder.answerNext(BtnOk);
    auto* window = new ImportWizardWindow(WizardKind::ArticleRate, qav::ui::ContextRef::fresh());
    ASSERT_TRUE(window->start(&host));
    QApplication::processEvents();
    QStringList clipped = qav::test::clippedTexts(window);
    qav::test::grabToPng(&area, shotFolder(), QStringLiteral("import_wizard_in_frame"));
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
    window->finish(qav::ui::Response::Cancelled);
    QApplication::processEvents();
}

TEST_F(ImportWindowsTest, CancelAtTheStartQuestionTouchesNothing)
{
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr) VALUES (1, 'ALT')");
    messages.recorder.answerNext(BtnCancel);
    ImportWizardWindow window(WizardKind::ArticleRate, qav::ui::ContextRef(ctx));
    EXPECT_EQ(window.run(), qav::ui::Response::Cancelled);
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(kImpexIni)));
    EXPECT_FALSE(QFile::exists(QStringLiteral("ArtNrmProv.LOG")));
    EXPECT_EQ(count("QAVArtikelProvision"), 1);
}

TEST_F(ImportWindowsTest, DialogsReturnNothingWhenLeftWithoutAChoice)
{
    // "&Cancel" in the description prompt after typing saves nothing.
    qav::test::later([] {
        auto* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("Mein Layout"));
        dialog->findChild<QPushButton*>(QStringLiteral("&Cancel"))->click();
    });
    EXPECT_EQ(GetImpDesc(nullptr), "");
    qav::test::later([] {
        auto* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        auto edits = dialog->findChildren<QLineEdit*>();
        edits.back()->setText(QStringLiteral("neu"));
        dialog->findChild<QPushButton*>(QStringLiteral("Abbrechen"))->click();
    });
    EXPECT_EQ(UpdOverride("ARTIKELNUMMER", "alt", nullptr), std::nullopt);
    qav::test::later([] {
        auto* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        dialog->findChildren<QLineEdit*>().back()->clear();
        dialog->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(UpdOverride("ARTIKELNUMMER", "alt", nullptr), std::optional<std::string>(""));

    WizardSession session(ctx, WizardKind::ArticleExclusion);
    ASSERT_TRUE(session.begin(false));
    session.options().fileName = file("l.csv", "A\r\n");
    ASSERT_TRUE(session.readFirst());
    session.link(1, 2);
    ASSERT_TRUE(session.saveLayout("Liste"));
    // The close box chooses nothing.
    qav::test::later([] {
        auto* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        qav::test::grabToPng(dialog, shotFolder(), QStringLiteral("import_layouts"));
        dialog->close();
    });
    EXPECT_EQ(GetImpLayt(session, nullptr), 0);
    qav::test::later([] {
        auto* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>(QStringLiteral("&Auswahl"))->click();
    });
    EXPECT_EQ(GetImpLayt(session, nullptr), session.layouts().at(0).sysid);
    // The viewer reports a file it cannot read.
    EXPECT_FALSE(ViewImpFile(tenant.dir().file("fehlt.csv"), nullptr));
    EXPECT_EQ(messages.recorder.shown().back().caption, "Datei-Fehler");
    EXPECT_EQ(messages.recorder.shown().back().text,
              "Fehler beim Laden der Datei " + tenant.dir().file("fehlt.csv") + ".  Fehler: Datei nicht gefunden.");
}

TEST_F(ImportWindowsTest, ViewerShowsALargeFileByThePage)
{
    // 50 MB in Windows-1252: the viewer opens with the first lines only, fetches more as
    // its list is scrolled, and searches the file on a thread of its own.
    const int total = 1000000;
    std::string path = tenant.dir().file("gross.csv");
    {
        std::ofstream out(path, std::ios::binary);
        char line[64];
        for (int i = 0; i < total; ++i) {
            std::snprintf(line, sizeof line, "Zeile %07d;M\xFCller \x80;%026d\r\n", i, i);
            out << line;
        }
    }
    int shownRows = -1;
    QString first;
    qav::test::later([&] {
        auto* dialog = qav::test::activeModal();
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QAbstractItemView*>();
        ASSERT_NE(view, nullptr);
        shownRows = view->model()->rowCount();
        first = view->model()->index(0, 0).data().toString();
        dialog->findChild<QPushButton*>(QStringLiteral("&Close"))->click();
    });
    EXPECT_TRUE(ViewImpFile(path, nullptr));
    EXPECT_GT(shownRows, 0);
    EXPECT_LT(shownRows, total);
    EXPECT_EQ(first, QStringLiteral("Zeile 0000000;Müller €;00000000000000000000000000"));

    ImpFileViewer viewer;
    ASSERT_TRUE(viewer.open(path));
    viewer.show();
    viewer.list()->scrollToBottom();
    QApplication::processEvents();
    EXPECT_GT(viewer.model()->rowCount(), int(ImpFileModel::kFetchLines));
    QSignalSpy found(&viewer, &ImpFileViewer::searched);
    viewer.list()->setCurrentIndex(viewer.model()->index(10));
    viewer.search(QStringLiteral("zeile 0876543"));
    ASSERT_TRUE(found.wait(60000));
    EXPECT_EQ(found.at(0).at(0).toLongLong(), 876543);
    EXPECT_EQ(viewer.list()->currentIndex().row(), 876543);
    qav::test::grabToPng(&viewer, shotFolder(), QStringLiteral("import_file_viewer"));
    viewer.search(QStringLiteral("zeile 0000005")); // before the selected line: not found
    ASSERT_TRUE(found.wait(60000));
    EXPECT_EQ(found.at(1).at(0).toLongLong(), -1);
    EXPECT_LT(viewer.model()->lines().heldBytes(), size_t(1) << 20);
}

TEST_F(ImportWindowsTest, FixedImportRunsThroughItsProgressWindow)
{
    std::string bytes = "Artikel;P1;P2;P3\n";
    for (int i = 0; i < 120; ++i)
        bytes += "N" + std::to_string(i) + ";1,5;2;3\n";
    std::string path = file("fix.csv", bytes);
    const std::string folder = QDir::currentPath().toStdString();
    messages.recorder.answerNext(BtnOk);
    std::string asked;
    QPointer<FixedProgressWindow> progress =
        runFixedImport(ctx, FixedKind::ArticlesWithCommission, nullptr, [&](const std::string& title, const std::string&) {
            asked = title;
            QDir::setCurrent(QDir::tempPath()); // the dialog moved the working folder
            return path;
        });
    ASSERT_TRUE(progress);
    ASSERT_TRUE(qav::test::waitFor([&] { return !progress; }, 30000));
    EXPECT_EQ(asked, "Artikeldatei");
    EXPECT_EQ(QDir::currentPath().toStdString(), folder);
    EXPECT_EQ(count("QAVArtikelProvision", "ProvSatz = 1.5"), 120);
    EXPECT_EQ(lines("ArtNrmProv.LOG").size(), 120u);

    // No file chosen: the message, nothing imported.
    messages.recorder.answerNext(BtnOk);
    EXPECT_FALSE(runFixedImport(ctx, FixedKind::ArticlesWithoutCommission, nullptr,
                                [](auto&, auto&) { return std::string(); }));
    EXPECT_EQ(messages.recorder.texts().back(), kNoFileText);
    EXPECT_EQ(messages.recorder.shown().back().caption, "Abbruch");
}

// Guards a step that must not wait: a pipe's reader still waiting after a few seconds is
// freed by a writer that opens and closes the pipe (so the step fails its time bound
// instead of hanging), and a step that has not returned after a minute ends the program.
class NoWaitGuard {
public:
    NoWaitGuard(std::string what, std::string fifo) : what_(std::move(what)), fifo_(std::move(fifo))
    {
        thread_ = std::thread([this] {
            for (int ms = 0; !done_; ms += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (ms == 4000 && !fifo_.empty()) {
                    int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
                if (ms >= 60000) {
                    std::fprintf(stderr, "the GUI thread is still blocked by %s\n", what_.c_str());
                    std::_Exit(1);
                }
            }
        });
    }
    ~NoWaitGuard()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::string what_;
    std::string fifo_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(ImportWindowsTest, OnlyARegularFileIsReadAsSourceAndNoneBlocksTheGuiThread)
{
    const std::string regular = file("artikel.csv", "Artikelnummer\r\nA-1\r\nA-2\r\n");
    const std::string folder = tenant.dir().file("ordner.csv");
    std::filesystem::create_directory(folder);
    const std::string fifo = tenant.dir().file("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        const char* reason; // the error text named in the message; null for the regular file
    } const cases[] = {
        {"a regular file", regular, nullptr},
        {"a folder", folder, nullptr},
        {"a named pipe", fifo, kNotARegularFile},
        {"a character device", "/dev/zero", kNotARegularFile},
        {"a missing file", tenant.dir().file("fehlt.csv"), "Datei nicht gefunden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool isRegular = c.path == regular;
        tenant.exec("DELETE FROM QAVArtikelAusschluss");

        // The fixed import: the question and the file dialog on the GUI thread, the rest on
        // the run's worker.
        {
            NoWaitGuard guard(std::string("the fixed import of ") + c.what, c.path == fifo ? fifo : "");
            const size_t before = messages.recorder.shown().size();
            messages.recorder.answerNext(BtnOk);
            QElapsedTimer clock;
            clock.start();
            QPointer<FixedProgressWindow> progress = runFixedImport(
                ctx, FixedKind::ArticlesWithoutCommission, nullptr, [&](auto&, auto&) { return c.path; });
            EXPECT_LT(clock.elapsed(), 2000);
            EXPECT_TRUE(qav::test::waitFor([&] { return !progress; }, 20000));
            EXPECT_EQ(count("QAVArtikelAusschluss"), isRegular ? 2 : 0);
            if (!isRegular) {
                ASSERT_GT(messages.recorder.shown().size(), before + 1);
                EXPECT_EQ(messages.recorder.shown().back().caption, "Fehler bei Strukturprüfung");
                if (c.reason) {
                    EXPECT_NE(messages.recorder.texts().back().find(c.reason), std::string::npos)
                        << messages.recorder.texts().back();
                }
            }
        }
        // The wizard's "&First".
        {
            NoWaitGuard guard(std::string("the wizard's first record of ") + c.what, c.path == fifo ? fifo : "");
            WizardSession w(ctx, WizardKind::ArticleExclusion);
            ASSERT_TRUE(w.begin(false));
            w.options().fileName = c.path;
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(w.readFirst(), isRegular);
            EXPECT_LT(clock.elapsed(), 2000);
            if (!isRegular) {
                EXPECT_EQ(messages.recorder.shown().back().caption, "Error opening file!");
                if (c.reason) {
                    EXPECT_NE(messages.recorder.texts().back().find(c.reason), std::string::npos)
                        << messages.recorder.texts().back();
                }
            }
        }
    }
}

TEST_F(ImportWindowsTest, TheFrameAnswersWhileALargeImportRuns)
{
    std::string bytes = "Artikel;P1;P2;P3\r\n";
    for (int i = 0; i < 60000; ++i)
        bytes += "N" + std::to_string(i) + ";1,5;2;3\r\n";
    const std::string path = file("gross.csv", bytes);
    // The frame: a window with a button, as a menu would be.
    QWidget frame;
    auto* button = new QPushButton(QStringLiteral("Menü"), &frame);
    frame.resize(200, 80);
    frame.show();
    int clicks = 0;
    QObject scope; // ends with the test, before what the lambda refers to
    QObject::connect(button, &QPushButton::clicked, &scope, [&] { ++clicks; });
    // While the run goes: the frame takes clicks, no modal window holds it, and the event
    // loop answers within a generous bound.
    auto watch = [&](const std::function<bool()>& running) {
        int clicksBefore = clicks;
        int whileRunning = 0;
        qint64 longest = 0;
        QElapsedTimer turn;
        while (running()) {
            turn.start();
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (running()) {
                ++whileRunning;
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            }
            longest = std::max(longest, turn.elapsed());
        }
        EXPECT_GT(whileRunning, 0);
        EXPECT_GT(clicks, clicksBefore);
        EXPECT_LT(longest, 1000);
    };
    {
        SCOPED_TRACE("the fixed import");
        messages.recorder.answerNext(BtnOk);
        QPointer<FixedProgressWindow> progress =
            runFixedImport(ctx, FixedKind::ArticlesWithCommission, &frame, [&](auto&, auto&) { return path; });
        ASSERT_TRUE(progress);
        watch([&] { return bool(progress); });
        EXPECT_EQ(count("QAVArtikelProvision"), 60000);
    }
    {
        SCOPED_TRACE("the wizard");
        tenant.exec("DELETE FROM QAVArtikelAusschluss");
        messages.recorder.answerNext(BtnOk);
        QPointer<ImportWizardWindow> wizard =
            new ImportWizardWindow(WizardKind::ArticleExclusion, qav::ui::ContextRef::fresh());
        ASSERT_TRUE(wizard->start());
        wizard->fileEntry()->setText(QString::fromStdString(path));
        wizard->first();
        wizard->dropOn(1, 2);
        wizard->startImport();
        watch([&] { return bool(wizard); });
        EXPECT_EQ(count("QAVArtikelAusschluss"), 60001); // the heading is a record to the wizard
    }
}

// The bar goes once from 0 to 100 with the share of the file read, and its window hears of
// it a few times a second: never a queue of signals the GUI thread falls behind.
TEST_F(ImportWindowsTest, TheFixedImportsBarRisesOnceAndIsToldAFewTimesASecond)
{
    std::string bytes = "Artikel;P1;P2;P3\r\n";
    for (int i = 0; i < 60000; ++i)
        bytes += "N" + std::to_string(i) + ";1,5;2;3\r\n";
    const std::string path = file("gross.csv", bytes);
    messages.recorder.answerNext(BtnOk);
    QElapsedTimer clock;
    clock.start();
    QPointer<FixedProgressWindow> progress =
        runFixedImport(ctx, FixedKind::ArticlesWithCommission, nullptr, [&](auto&, auto&) { return path; });
    ASSERT_TRUE(progress);
    std::vector<int> values;
    // The window outlives the test when the wait below runs out: the connection ends with it.
    QObject scope;
    QObject::connect(progress->progressBar(), &QProgressBar::valueChanged, &scope,
                     [&](int v) { values.push_back(v); });
    ASSERT_TRUE(qav::test::waitFor([&] { return !progress; }, 30000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(count("QAVArtikelProvision"), 60000);
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
    EXPECT_EQ(values.back(), 1000); // the bar's scale: tenths of a percent
    // At most one report per 100 ms of the run, and the last one.
    EXPECT_LE(qint64(values.size()), elapsed / 100 + 2) << elapsed << " ms: " << ::testing::PrintToString(values);
}

TEST_F(ImportWindowsTest, EscapeAndTheCloseBoxCancelTheFixedImportLikeCancel)
{
    std::string bytes = "Artikel;P1;P2;P3\r\n";
    for (int i = 0; i < 200000; ++i)
        bytes += "N" + std::to_string(i) + ";1,5;2;3\r\n";
    const std::string path = file("gross.csv", bytes);
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz) VALUES (1, 'ALT', 7)");
    struct Case {
        const char* way;
        std::function<void(FixedProgressWindow&)> cancel;
    } const cases[] = {
        {"Cancel", [](FixedProgressWindow& w) { w.cancelButton()->click(); }},
        {"Escape", [](FixedProgressWindow& w) { qav::test::sendKey(&w, Qt::Key_Escape); }},
        {"the close box", [](FixedProgressWindow& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        messages.recorder.answerNext(BtnYes); // empties the table first, inside the run
        QPointer<FixedProgressWindow> progress =
            runFixedImport(ctx, FixedKind::ArticlesWithCommission, nullptr, [&](auto&, auto&) { return path; });
        ASSERT_TRUE(progress);
        ASSERT_TRUE(qav::test::waitFor([&] { return progress && progress->busy(); }));
        c.cancel(*progress);
        ASSERT_TRUE(qav::test::waitFor([&] { return !progress; }, 20000));
        // The rows written before it stay, after the emptying, each with its log line, and
        // one message names their number.
        const int kept = count("QAVArtikelProvision");
        EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr = 'ALT'"), 0);
        EXPECT_EQ(int(lines("ArtNrmProv.LOG").size()), kept);
        ASSERT_FALSE(messages.recorder.texts().empty());
        EXPECT_EQ(messages.recorder.texts().back().rfind("Import abgebrochen: " + recordCount(kept) + " übernommen", 0),
                  0u)
            << messages.recorder.texts().back();
        tenant.exec("DELETE FROM QAVArtikelProvision");
        tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz) VALUES (1, 'ALT', 7)");
    }
}

TEST_F(ImportWindowsTest, CtrlEndInTheViewerGoesToTheFilesLastLine)
{
    const int total = 20000;
    std::string bytes;
    for (int i = 0; i < total; ++i)
        bytes += "Zeile " + std::to_string(i) + "\r\n";
    const std::string path = file("lang.txt", bytes);
    ImpFileViewer viewer;
    ASSERT_TRUE(viewer.open(path));
    viewer.show();
    QApplication::processEvents();
    ASSERT_LT(viewer.model()->rowCount(), total); // only the first lines are counted yet
    qav::test::sendKey(viewer.list(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(viewer.list()->currentIndex().row(), total - 1);
    EXPECT_EQ(viewer.list()->currentIndex().data().toString(), QStringLiteral("Zeile 19999"));
}

} // namespace

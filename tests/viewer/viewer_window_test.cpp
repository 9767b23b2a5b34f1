// The archive window: the linked lists, the locators, the popup, the preview, read errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>

#include "archive/ArchiveZip.h"
#include "data/Globals.h"
#include "report/PageFiles.h"
#include "runtime/DateTime.h"
#include "runtime/Picture.h"
#include "statements/AgentStatements.h"
#include "tests/support/GuiGap.h"
#include "tests/viewer/ViewerFixture.h"

using namespace qav;
using namespace qav::viewer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Exercises the archive window against a test tenant. The tests fill the archive through archived
// runs, zip files or direct SQL, open the window with withWindow, and then work its lists and
// buttons inside the callback. They compare the rows shown, the recorded messages and the page
// files handed to the preview, which collect in previews. The fixture adds two things: a shared
// set of three titles for the list tests, and a preview step that paints the pages and remembers
// whether red appeared.
class ViewerWindowTest : public test::ViewerTest {
protected:
    // Pages drawn by the preview showed something red.
    bool redShown = false;

    // Paints the pages on a scratch image first, then passes the same list on to the base class. A
    // page that readPageFile turns down is skipped and leaves redShown as it was. Nothing resets
    // the flag, so it sums up all previews of one test.
    bool previewPages(const std::vector<std::string>& files) override
    {
        for (auto& f : files) {
            report::Page page;
            if (!report::readPageFile(f, page))
                continue;
            // One pixel per millimetre of an A4 sheet. With the 0.1 scale below, a page of 2100 by
            // 2970 units fills the 210 by 297 pixels exactly.
            QImage sheet(210, 297, QImage::Format_RGB32);
            sheet.fill(Qt::white);
            {
                // The inner block ends the painter, so the drawing is finished before the pixels
                // are read.
                QPainter painter(&sheet);
                painter.scale(0.1, 0.1);
                report::paintPage(painter, page);
            }
            // Only exact red counts, so a pixel blended at an edge does not set the flag but a
            // filled red area does.
            for (int y = 0; y < sheet.height(); ++y)
                for (int x = 0; x < sheet.width(); ++x)
                    redShown = redShown || sheet.pixelColor(x, y) == QColor(Qt::red);
        }
        return test::ViewerTest::previewPages(files);
    }

    // Titles ALPHA (two runs, the later first in time), BETA (none of its own: its only
    // run is deleted) and CEE (three runs).
    void threeTitles()
    {
        // The later day, 80010, goes in before 80001, so a list showing A1 before A2 was sorted
        // and not just read in the order of insertion.
        archiveRun("ALPHA", "Alpha-Liste", 80010, makeTime(7, 5, 0), 2, "A2");
        archiveRun("ALPHA", "Alpha-Liste", 80001, makeTime(16, 45, 10), 1, "A1");
        archiveRun("BETA", "Beta-Liste", 80000, makeTime(12, 0, 0));
        // Removing the run directly from its table leaves the title row behind, which gives a
        // listed title with no runs. ASSERT_TRUE returns from the function it stands in, so this
        // helper has to be void.
        ASSERT_TRUE(tenant.exec("DELETE FROM QAVKIVOArchiv WHERE TITLE_SYSID = " + std::to_string(titleId("BETA"))));
        // C0 and C1 share day 81000, so only the time puts 9:15:30 before 10:30. C2 has the
        // earliest time, 8:00, but the latest day, and must still come last.
        archiveRun("CEE", "Cee-Liste", 81000, makeTime(10, 30, 0), 1, "C1");
        archiveRun("CEE", "Cee-Liste", 81000, makeTime(9, 15, 30), 1, "C0");
        archiveRun("CEE", "Cee-Liste", 91000, makeTime(8, 0, 0), 3, "C2");
    }
};

TEST_F(ViewerWindowTest, AStatementRunIsListedAndPreviewed)
{
    // An agent with paid commission rows in the period, and the book extract over them.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cVorname, cAktiv) VALUES (1, "
                            "'4711', 'Muster', 'Max', '1')"));
    // ID_REL 1 ties the rows to the agent inserted above, and their dates in March 2026 lie within
    // the period set below.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, "
                                "cKunde, cArtNr, cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, Status, DSTyp, "
                                "dZahlDat, dRechDat) VALUES ("
                                + std::to_string(i) + ", 1, '2026-03', 'AU" + std::to_string(i)
                                + "', 'K1', 'Kunde', 'ART', 'Artikel', 1, 100, 119, 40, 5, 'bezahlt', 'R', "
                                  "'2026-03-10 00:00:00', '2026-03-01 00:00:00')"));
    // A copy is taken under the lock and the period is set in the copy, so the shared globals stay
    // unchanged and the lock is not held while the statement runs.
    Globals g;
    {
        std::lock_guard lock(globalsMutex());
        g = GLO();
    }
    g.AbDatum__Date = makeDate(2026, 3, 1);
    g.BisDatum__Date = makeDate(2026, 3, 31);
    report::PageFiles pages;
    report::SvgPageWriter writer(pages);
    statements::StatementRequest request;
    // This date and time come back as the first two columns of the runs list.
    request.date = makeDate(2026, 4, 2);
    request.time = makeTime(9, 30, 0);
    statements::StatementOutcome outcome =
        statements::runAgentStatement(statements::AgentStatement::BookExtract, ctx, g, request, writer);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    ASSERT_GT(outcome.pages, 0);
    ASSERT_EQ(statements::archivePages(outcome.archive, pages.files()), 0);

    withWindow([&](BrowseReportsWindow& w) {
        EXPECT_THAT(column(w.titles(), 0), ElementsAre("BERATER"));
        EXPECT_THAT(column(w.titles(), 1), ElementsAre("Buchauszug"));
        ASSERT_EQ(w.runs().rowCount(), 1);
        EXPECT_EQ(column(w.runs(), 0)[0], formatPicture(Value(request.date), "@d17"));
        EXPECT_EQ(column(w.runs(), 1)[0], "09:30:00");
        EXPECT_EQ(column(w.runs(), 2)[0], std::to_string(outcome.pages));
        EXPECT_EQ(column(w.runs(), 3)[0], "Buchauszug");
        EXPECT_THAT(column(w.runs(), 4)[0], HasSubstr("Zeitraum: ab"));
        w.viewButton()->click();
    });
    // One click on the view button gives exactly one hand-over, holding as many files as the
    // statement reported pages.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(int(previews[0].size()), outcome.pages);
    EXPECT_TRUE(messages.recorder.texts().empty());
}

// The viewer's own preview hand-over, without drawing every page.
class ViewerYearTest : public test::ViewerTest {};

TEST_F(ViewerYearTest, AYearOfAgentStatementsIsArchivedListedAndOpened)
{
    // As many pages as a large office's detailed statements of a year, one line each.
    constexpr int pageCount = 21860;
    report::PageFiles pages;
    report::SvgPageWriter writer(pages);
    for (int n = 1; n <= pageCount; ++n) {
        report::Page page;
        page.index = page.number = n;
        page.items.push_back(report::PageItem{report::PageItem::Text, 20, 20, 170, 5,
                                              "Beraterabrechnung Seite " + std::to_string(n), {}, report::Align::Left,
                                              {}});
        ASSERT_TRUE(writer.addPage(std::move(page))) << writer.error();
    }
    // The pointers borrow the text of the strings held by pages, so pages must stay alive and
    // unchanged until REPORTARCHIVER has returned.
    std::vector<const char*> names;
    for (const std::string& f : pages.files())
        names.push_back(f.c_str());
    ASSERT_EQ(REPORTARCHIVER("BERATER", "Beraterabrechnung detailliert", 81000, makeTime(18, 0, 0), names.data(),
                             int32_t(names.size()), "QAVAddOn40", "", "Jahr", "Zeitraum: ab 01.01.2026"),
              0);
    EXPECT_TRUE(messages.recorder.texts().empty());

    withWindow([&](BrowseReportsWindow& w) {
        EXPECT_THAT(column(w.titles(), 0), ElementsAre("BERATER"));
        ASSERT_EQ(w.runs().rowCount(), 1);
        // All five digits, not a column too narrow for them.
        EXPECT_EQ(column(w.runs(), 2)[0], std::to_string(pageCount));
        w.viewButton()->click();
    });
    EXPECT_TRUE(messages.recorder.texts().empty());
    ASSERT_EQ(previews.size(), 1u);
    ASSERT_EQ(int(previews[0].size()), pageCount);
    // Numbers are padded to four digits and grow beyond that. Sorted by name, PAGE10000 would come
    // before PAGE2000 and PAGE9999 would be last, so the two ends also check that the pages come
    // in numeric order.
    EXPECT_EQ(previews[0].front(), "PAGE0001.SVG");
    EXPECT_EQ(previews[0].back(), "PAGE21860.SVG");
}

TEST_F(ViewerWindowTest, AnEmptyArchiveShowsEmptyListsAndViewDoesNothing)
{
    withWindow([&](BrowseReportsWindow& w) {
        EXPECT_EQ(w.titles().rowCount(), 0);
        EXPECT_EQ(w.runs().rowCount(), 0);
        // Both delete buttons need a highlighted row, while the query button does not depend on
        // the lists.
        EXPECT_FALSE(w.deleteTitleButton()->isEnabled());
        EXPECT_FALSE(w.deleteRunButton()->isEnabled());
        EXPECT_TRUE(w.queryButton()->isEnabled()) << "the query builder is offered";
        EXPECT_FALSE(w.resetButton()->isEnabled());
        // Qt ignores click() on a disabled button, so this holds whether the button is disabled or
        // its handler finds no run.
        w.viewButton()->click();
    });
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(ViewerWindowTest, TheRunsFollowTheHighlightedTitle)
{
    threeTitles();
    withWindow([&](BrowseReportsWindow& w) {
        EXPECT_THAT(column(w.titles(), 0), ElementsAre("ALPHA", "BETA", "CEE"));
        EXPECT_EQ(w.titles().currentRow(), 0);
        // Runs in date and time order, the first highlighted.
        EXPECT_THAT(column(w.runs(), 3), ElementsAre("A1", "A2"));
        EXPECT_EQ(w.runs().currentRow(), 0);
        EXPECT_TRUE(w.deleteRunButton()->isEnabled());

        w.titles().selectRow(1);
        EXPECT_EQ(w.runs().rowCount(), 0) << "a title without runs";
        EXPECT_FALSE(w.deleteRunButton()->isEnabled());
        EXPECT_EQ(data().archive().SYSID, 0) << "the empty list's buffer is clear";

        w.titles().selectRow(2);
        EXPECT_THAT(column(w.runs(), 3), ElementsAre("C0", "C1", "C2"));
        // Leaves CEE on its third run, goes to ALPHA and comes back: the old position must not be
        // restored.
        w.runs().selectRow(2);
        w.titles().selectRow(0);
        w.titles().selectRow(2);
        EXPECT_EQ(w.runs().currentRow(), 0) << "a new title starts at its first run";
        // The record buffers follow the highlight, so they hold CEE and its first run, not the run
        // selected before.
        EXPECT_EQ(data().title().REPORTCODE.str(), "CEE");
        EXPECT_EQ(data().archive().NUMMER.str(), "C0");
    });
}

TEST_F(ViewerWindowTest, TypedCharactersLocate)
{
    threeTitles();
    withWindow([&](BrowseReportsWindow& w) {
        QWidget* titles = w.titles().view();
        // Rows are ALPHA 0, BETA 1 and CEE 2. Case makes no difference: "b" finds row 1, and "B"
        // counts as the same letter and steps on to row 2, although CEE does not begin with it.
        test::typeText(titles, QStringLiteral("b"));
        EXPECT_EQ(w.titles().currentRow(), 1) << "the first code at or after B";
        test::typeText(titles, QStringLiteral("B"));
        EXPECT_EQ(w.titles().currentRow(), 2) << "the same letter again moves down";
        test::typeText(titles, QStringLiteral("a"));
        EXPECT_EQ(w.titles().currentRow(), 0);
        test::typeText(titles, QStringLiteral("z"));
        EXPECT_EQ(w.titles().currentRow(), 2) << "after every code: the last title";

        // The runs of CEE lie on days 81000, 81000 and 91000.
        QWidget* runs = w.runs().view();
        // Reaching CEE has put the highlight on run 0. Each "8" moves one row down, and the second
        // one lands on day 91000, which does not begin with 8.
        test::typeText(runs, QStringLiteral("8"));
        EXPECT_EQ(w.runs().currentRow(), 1) << "the first digit of the day moves down";
        test::typeText(runs, QStringLiteral("8"));
        EXPECT_EQ(w.runs().currentRow(), 2);
        test::typeText(runs, QStringLiteral("x"));
        EXPECT_EQ(w.runs().currentRow(), 0) << "anything else: the first run";
    });
}

TEST_F(ViewerWindowTest, OnlyTheRunsListHasAPopupWithDelete)
{
    threeTitles();
    withWindow([&](BrowseReportsWindow& w) {
        // The caller owns the menu that buildPopupMenu returns, hence the unique_ptr.
        std::unique_ptr<QMenu> titles(w.titles().buildPopupMenu());
        EXPECT_TRUE(titles->actions().isEmpty());
        std::unique_ptr<QMenu> runs(w.runs().buildPopupMenu());
        ASSERT_EQ(runs->actions().size(), 1);
        EXPECT_EQ(runs->actions()[0]->text(), QStringLiteral("&Delete"));
        EXPECT_TRUE(runs->actions()[0]->isEnabled());
        w.titles().selectRow(1);
        // The menu is built again after moving to BETA, because the item's enabled state is wanted
        // for the now empty list.
        std::unique_ptr<QMenu> empty(w.runs().buildPopupMenu());
        EXPECT_FALSE(empty->actions()[0]->isEnabled());
    });
}

TEST_F(ViewerWindowTest, AReadErrorIsShownAndTheWindowStaysOpen)
{
    threeTitles();
    withWindow([&](BrowseReportsWindow& w) {
        // With the runs table renamed, the titles already shown stay in place and the next change
        // of title fails to read its runs.
        ASSERT_TRUE(tenant.exec("ALTER TABLE QAVKIVOArchiv RENAME TO QAVKIVOArchivWeg"));
        w.titles().selectRow(2);
        EXPECT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.titles().currentRow(), 2);
        // The table must have its name back before the next selection, which reads the runs again.
        ASSERT_TRUE(tenant.exec("ALTER TABLE QAVKIVOArchivWeg RENAME TO QAVKIVOArchiv"));
        w.titles().selectRow(0);
        EXPECT_THAT(column(w.runs(), 3), ElementsAre("A1", "A2")) << "reads again once the table is back";
    });
}

TEST_F(ViewerWindowTest, ViewShowsTheHighlightedRunAndReadsTheListsAgain)
{
    threeTitles();
    withWindow([&](BrowseReportsWindow& w) {
        w.titles().selectRow(2);
        w.runs().selectRow(2);
        // Another user adds a title meanwhile; it shows after the preview.
        archiveRun("DELTA", "Delta-Liste", 80000, 100);
        // DELTA sorts after CEE, so the highlighted rows keep their numbers when the lists are
        // read again.
        w.viewButton()->click();
        EXPECT_THAT(column(w.titles(), 0), ElementsAre("ALPHA", "BETA", "CEE", "DELTA"));
        EXPECT_EQ(w.titles().currentRow(), 2);
        EXPECT_EQ(w.runs().currentRow(), 2);
    });
    ASSERT_EQ(previews.size(), 1u);
    // Three pages identify the run: C2 has three, while C0 and C1 have one each.
    EXPECT_THAT(previews[0], ElementsAre("PAGE1.SVG", "PAGE2.SVG", "PAGE3.SVG"));
}

TEST_F(ViewerWindowTest, HostileRunsAreRefusedBeforeAnythingIsDrawnAndTheWindowKeepsAnswering)
{
    // Runs that someone who may write the archive table made by hand.
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Solid red, so that painting this picture anywhere on a page would set redShown.
    const std::string redFile = tenant.dir().file("red.png");
    ASSERT_TRUE(red.save(QString::fromStdString(redFile)));
    report::Page blank;
    blank.index = 1;
    const std::string page = tenant.dir().file("P1.SVG"), imagePage = tenant.dir().file("IMG.SVG");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is packed.
    std::ofstream(page, std::ios::binary) << report::pageSvg(blank).toStdString();
    std::ofstream(imagePage, std::ios::binary)
        << "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"210.0mm\" height=\"297.0mm\" "
           "viewBox=\"0 0 2100.0 2970.0\">\n<image x=\"100.0\" y=\"100.0\" width=\"400.0\" height=\"200.0\" "
           "xlink:href=\""
        << redFile << "\"/>\n</svg>\n";
    // Every position names the same existing file, so no name is missing and only the count
    // differs: 20000 described against one in the archive.
    std::string manyPositions;
    for (int n = 1; n <= 20000; ++n)
        manyPositions += std::to_string(n) + "=P1.SVG\r\n";
    // The check loop uses the case's index as the row in the titles list, so the codes must stay
    // in alphabetical order.
    struct Case {
        const char* code; // the titles list in this order
        std::string page; // the one page file in the archive
        int pageCount;
        std::string positions;
        const char* refusal; // nullptr: shown
    };
    const Case cases[] = {
        {"IMAGE", imagePage, 1, "1=IMG.SVG\r\n", nullptr},
        {"MANY", page, 20000, manyPositions, "Die Beschreibung nennt 20000 Seiten, das Archiv enthält 1."},
        {"MISSING", page, 3, "1=P1.SVG\r\n2=P2.SVG\r\n3=P3.SVG\r\n", "nennt die Datei \"P2.SVG\""},
    };
    for (const Case& c : cases) {
        const std::string ini = tenant.dir().file("REPORT.INI"), zip = tenant.dir().file("hostile.zip");
        std::ofstream(ini, std::ios::binary | std::ios::trunc)
            << "[Report]\r\nReportCode=" << c.code << "\r\nTitle=" << c.code << "\r\nRunDate=80000\r\nRunTime=1\r\n"
            << "PageCount=" << c.pageCount << "\r\n\r\n[Pages]\r\n" << c.positions;
        std::string error;
        // The page is packed under its bare file name, which is how the [Pages] entries refer to
        // it.
        ASSERT_TRUE(archive::writeZip(zip, {{c.page, std::filesystem::path(c.page).filename().string()},
                                            {ini, "REPORT.INI"}},
                                      error))
            << error;
        ASSERT_EQ(PUTARCHIVEFILE(zip.c_str(), ini.c_str()), 0);
    }
    withWindow([&](BrowseReportsWindow& w) {
        ASSERT_THAT(column(w.titles(), 0), ElementsAre("IMAGE", "MANY", "MISSING"));
        for (int i = 0; i < 3; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.code);
            // Both recorders add up over the cases, and the checks below expect exactly one entry,
            // so they are emptied for each row.
            messages.recorder.clear();
            previews.clear();
            w.titles().selectRow(i);
            // The window's events go on while the run is fetched and unpacked.
            test::GuiGapMeter gaps;
            w.viewButton()->click();
            // Read straight after the click, so that the time spent in the checks does not count
            // as a pause.
            const qint64 longestPause = gaps.longest();
            EXPECT_LT(longestPause, 1000) << "ms without an answer";
            if (c.refusal) {
                EXPECT_TRUE(previews.empty()) << "nothing drawn";
                ASSERT_EQ(messages.recorder.shown().size(), 1u);
                EXPECT_EQ(messages.recorder.shown()[0].caption, "Report.INI Error");
                EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr(c.refusal));
            } else {
                EXPECT_EQ(previews.size(), 1u);
                EXPECT_TRUE(messages.recorder.texts().empty());
            }
        }
    });
    // previews.clear() does not touch the flag, so this covers all three cases, including the
    // IMAGE run that does reach the preview.
    EXPECT_FALSE(redShown) << "the file an image names is never read";
}

TEST_F(ViewerWindowTest, Screenshot)
{
    threeTitles();
    const char* env = std::getenv("QAV_SCREENSHOT_DIR");
    // Not the test's own temporary folder, which goes with the tenant.
    const QString folder = QString::fromLocal8Bit(env ? env : savedTmp.empty() ? "/tmp" : savedTmp.c_str());
    withWindow([&](BrowseReportsWindow& w) {
        // CEE has three runs, so both lists show rows in the picture.
        w.titles().selectRow(2);
        QString path = test::grabToPng(&w, folder, QStringLiteral("kivlview_browse_reports"));
        EXPECT_TRUE(QFile::exists(path));
        // On failure the clipped texts themselves are printed, joined by semicolons.
        EXPECT_TRUE(test::clippedTexts(&w).isEmpty()) << test::clippedTexts(&w).join("; ").toStdString();
    });
}

} // namespace

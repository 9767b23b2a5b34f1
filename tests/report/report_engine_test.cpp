// The band engine: groups, totals, footers with the last row, page breaks and numbers,
// run-time properties; page files, printing and the preview.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <gmock/gmock.h>
#include <QSpinBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "report/PageFiles.h"
#include "report/TempFolder.h"
#include "report/TextMeasure.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/FileFaults.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportPreview.h"
#include "report/ui/ReportRun.h"
#include "runtime/MessageService.h"

using namespace qav;
using namespace qav::report;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// Tests that paint or open windows call this first, since Qt needs its application object before
// any font, pixmap or widget is used.
QApplication& app() { return test::app(); }

// Agents (group "agent", a new page numbered 1 after each) with orders (group "order");
// the detail prints nothing, the footers print sums and the last row's values.
ReportLayout groupedLayout()
{
    // The layout leaves the body's position and the page size at their defaults, so tests that use
    // it can expect a control at x 0 to land on the body's left edge.
    ReportLayout layout;
    layout.pageHeader.height = 10;
    layout.pageHeader.text(0, 0, "Kopf").named("kopf");
    layout.pageFooter.pageNumber(0, 0, 10).named("seite");
    // Groups are added from the outside in: "agent" first, "order" within it. A new agent
    // therefore also ends the open order, and the order footer comes before the agent footer.
    Group& agent = layout.addGroup("agent", "agent");
    agent.pageBreakAfter = true;
    agent.restartPageNumber = true;
    agent.header.height = 10;
    agent.header.field(0, 0, 40, "name").named("agentName");
    agent.header.pageNumber(100, 0, 10).named("headerPage");
    agent.footer.height = 10;
    agent.footer.field(0, 0, 40, "AG_SUM").pic("@n-12.`2").named("agentSum");
    agent.footer.field(50, 0, 40, "last").named("agentLast");
    agent.footer.text(100, 0, "MwSt").named("vat");
    Group& order = layout.addGroup("order", "order");
    order.footer.height = 5;
    order.footer.field(0, 0, 40, "ORD_SUM").pic("@n-12.`2").named("orderSum");
    order.footer.field(50, 0, 40, "last").named("orderLast");
    // The group footers still need the rows, because the totals add up "v" and COUNT counts them
    // although the band has no height. The field below is there to prove that a band without
    // height leaves no item on the page.
    layout.detail.height = 0; // prints nothing, counts all the same
    layout.detail.field(0, 0, 10, "v").named("detailValue");
    // The third argument names the group at whose end the sum starts again. ORD_SUM and AG_SUM
    // read the same field "v" but reset at different breaks; COUNT has an empty group name and
    // runs over the whole report.
    layout.addTotal("ORD_SUM", "v", "order");
    layout.addTotal("AG_SUM", "v", "agent");
    layout.addTotal("COUNT", "v", "", Total::Count);
    return layout;
}

using test::textsOf;

} // namespace

// Three agents with two orders of two rows each give twelve rows on three pages. The values are
// set before printDetail can see that a group has changed, so the test mainly proves that footers
// use the state of the row printed last and not the state already set for the next one.
TEST(ReportEngine, GroupsSumsFootersAndPageNumbers)
{
    MemoryPages pages;
    ReportEngine engine(groupedLayout(), pages);
    int n = 0;
    for (int agent = 1; agent <= 3; ++agent)
        for (int order = 1; order <= 2; ++order)
            for (int row = 1; row <= 2; ++row) {
                // The running number makes each row's "last" text unique, so a footer that picked
                // up the wrong row shows up. Agent 2 gets rows 5 to 8: its first order must show
                // "Zeile 6" and its second "Zeile 8".
                ++n;
                engine.set("agent", Value(agent));
                engine.set("name", Value("Berater " + std::to_string(agent)));
                engine.set("order", Value(order)); // the same order numbers under every agent
                engine.set("v", Value(double(agent * 10 + row)));
                engine.set("last", Value("Zeile " + std::to_string(n)));
                // Visibility as the last printed row of the agent left it.
                engine.setHidden("vat", agent == 2);
                // This call closes the groups of the previous row when a key has changed. For
                // agent 3's first row "vat" has already been made visible again, yet agent 2's
                // footer, printed during this call, must still leave it out.
                ASSERT_TRUE(engine.printDetail());
            }
    // The last order and the last agent have no following row to close them, so finish prints
    // their footers and hands over the last page.
    ASSERT_TRUE(engine.finish());
    // There are three pages and not four: the page break after the last agent must not open an
    // empty page.
    ASSERT_EQ(pages.pages.size(), 3u);
    for (int a = 0; a < 3; ++a) {
        const Page& p = pages.pages[size_t(a)];
        const int agent = a + 1;
        EXPECT_EQ(p.number, 1) << "page numbers restart per agent";
        EXPECT_THAT(textsOf(p, "seite"), ElementsAre("1"));
        EXPECT_THAT(textsOf(p, "headerPage"), ElementsAre("1"));
        EXPECT_THAT(textsOf(p, "kopf"), ElementsAre("Kopf"));
        EXPECT_THAT(textsOf(p, "agentName"), ElementsAre("Berater " + std::to_string(agent)));
        const double row1 = agent * 10 + 1, row2 = agent * 10 + 2;
        char sum[32];
        // The decimal sign is a point or a comma depending on the process locale, and the
        // replacement below turns either into the comma the report prints. The largest sum here is
        // 126,00 for agent 3, so no thousands separator comes into play.
        std::snprintf(sum, sizeof sum, "%.2f", row1 + row2);
        std::string orderSum = sum;
        std::replace(orderSum.begin(), orderSum.end(), '.', ',');
        // Both orders of an agent have the same rows and so the same sum, 43,00 for agent 2 (21 +
        // 22). A total that was not reset between the orders would show 86,00 in the second
        // footer.
        EXPECT_THAT(textsOf(p, "orderSum"), ElementsAre(orderSum, orderSum));
        std::snprintf(sum, sizeof sum, "%.2f", 2 * (row1 + row2));
        std::string agentSum = sum;
        std::replace(agentSum.begin(), agentSum.end(), '.', ',');
        EXPECT_THAT(textsOf(p, "agentSum"), ElementsAre(agentSum));
        // Footers show their group's last printed row.
        EXPECT_THAT(textsOf(p, "orderLast"),
                    ElementsAre("Zeile " + std::to_string(a * 4 + 2), "Zeile " + std::to_string(a * 4 + 4)));
        EXPECT_THAT(textsOf(p, "agentLast"), ElementsAre("Zeile " + std::to_string(a * 4 + 4)));
        EXPECT_EQ(p.findAll("vat").size(), agent == 2 ? 0u : 1u);
        EXPECT_TRUE(p.findAll("detailValue").empty());
    }
    // The total without a group is still readable after finish and was not reset at the agents'
    // ends: 3 * 2 * 2 rows.
    EXPECT_EQ(engine.value("COUNT").toInt(), 12);
    EXPECT_EQ(engine.rowsPrinted(), 12);
}

// Five rows of 90 mm meet a body of 204 mm: two take 180 mm, a third would need 270 mm and moves
// on as a whole. The rows fall 2, 2 and 1 to the pages, and each page repeats the header, the
// footer and the page form.
TEST(ReportEngine, BandsThatDoNotFitGoToTheNextPage)
{
    ReportLayout layout;
    layout.pageHeader.height = 10;
    layout.pageHeader.text(0, 0, "Kopf").named("kopf");
    layout.pageFooter.pageNumber(0, 0, 10).named("seite");
    layout.pageForm.text(5, 5, "Formular").named("form");
    layout.detail.height = 90; // two per page in a body of 204 mm
    layout.detail.field(0, 0, 20, "v").named("v");
    MemoryPages pages;
    ReportEngine engine(layout, pages);
    for (int i = 1; i <= 5; ++i) {
        engine.set("v", Value(i));
        engine.printDetail();
    }
    engine.finish();
    ASSERT_EQ(pages.pages.size(), 3u);
    std::vector<int> numbers;
    for (auto& p : pages.pages) {
        numbers.push_back(p.number);
        EXPECT_THAT(textsOf(p, "kopf"), ElementsAre("Kopf"));
        EXPECT_THAT(textsOf(p, "form"), ElementsAre("Formular"));
        EXPECT_THAT(textsOf(p, "seite"), ElementsAre(std::to_string(p.number)));
    }
    EXPECT_THAT(numbers, ElementsAre(1, 2, 3));
    EXPECT_THAT(textsOf(pages.pages[2], "v"), ElementsAre("5"));
    const PageItem* first = pages.pages[0].find("v");
    ASSERT_TRUE(first);
    // Positions in a band are relative to the body: x 0 becomes 25 mm, and the first band starts
    // at 54 mm from the top of the page. Other tests rely on the same defaults.
    EXPECT_DOUBLE_EQ(first->x, 25);
    EXPECT_DOUBLE_EQ(first->y, 54);
    EXPECT_DOUBLE_EQ(pages.pages[0].find("seite")->y, 280);
}

// The same detail band is printed twice on one page, before and after its controls are changed.
// The first print must keep its old text and position, so changes made through the engine apply to
// later bands only.
TEST(ReportEngine, RunTimePropertiesAndFormats)
{
    ReportLayout layout;
    layout.detail.height = 10;
    layout.detail.image(0, 0, 10, 10).named("logo");
    layout.detail.text(0, 5, "alt").named("label");
    layout.detail.field(40, 0, 20, "rate").pic("@n6.`1").after(" %").blankZero().named("rate");
    layout.detail.field(80, 0, 20, "date").pic("@d6.").named("date");
    MemoryPages pages;
    ReportEngine engine(layout, pages);
    // With blankZero the text added by after() has to vanish too. A lone " %" would be a second
    // entry in the check of "rate" below.
    engine.set("rate", Value(0.0));
    engine.set("date", Value(0));
    engine.printDetail(); // an image without a file, a zero rate and an empty date print nothing
    // For an image control the text is the file name. The test creates no such file: what counts
    // here is the item on the page and its place, not the picture.
    engine.setText("logo", "/tmp/logo.png");
    engine.setPosition("logo", 3, 4);
    engine.setSize("logo", 30, 20);
    engine.setText("label", "neu");
    engine.setPosition("label", 50, 1);
    engine.set("rate", Value(19.0));
    engine.set("date", Value(80000));
    engine.printDetail();
    engine.finish();
    ASSERT_EQ(pages.pages.size(), 1u);
    const Page& p = pages.pages[0];
    std::vector<const PageItem*> images;
    for (auto& item : p.items)
        if (item.kind == PageItem::Image)
            images.push_back(&item);
    ASSERT_EQ(images.size(), 1u);
    // The new position is again relative to the body: 25 + 3 = 28 mm for the logo, and 25 + 50 =
    // 75 mm for the label further down.
    EXPECT_DOUBLE_EQ(images[0]->x, 28);
    EXPECT_DOUBLE_EQ(images[0]->w, 30);
    EXPECT_THAT(textsOf(p, "label"), ElementsAre("alt", "neu"));
    EXPECT_DOUBLE_EQ(p.findAll("label")[1]->x, 75);
    EXPECT_THAT(textsOf(p, "rate"), ElementsAre("19,0 %"));
    // The date 0 of the first print gives no item at all, so one text remains. Only its form is
    // checked, not which day 80000 stands for.
    EXPECT_EQ(textsOf(p, "date").size(), 1u);
    EXPECT_THAT(textsOf(p, "date")[0], ::testing::MatchesRegex("[0-9][0-9]\\.[0-9][0-9]\\.[0-9]{4}"));
}

// The page header and footer of the layout must not bring about a page by themselves; a page is
// opened by the first band that a row causes.
TEST(ReportEngine, NoRowsNoPages)
{
    MemoryPages pages;
    ReportEngine engine(groupedLayout(), pages);
    engine.finish();
    EXPECT_TRUE(pages.pages.empty());
}

// A page that cannot be written (here: beyond the file size limit, as on a full disk)
// says which page file and why, in German; nothing of it is kept.
TEST(PageFiles, APageThatCannotBeWrittenNamesItsFileAndTheCause)
{
    PageFiles files;
    SvgPageWriter writer(files);
    Page page;
    page.index = 1;
    // Even a page without items takes more than 64 bytes as SVG, so the write breaks off in the
    // middle. The page is moved into the writer and must not be used afterwards.
    const bool added = test::withFileSizeLimit(64, [&] { return writer.addPage(std::move(page)); });
    EXPECT_FALSE(added);
    const std::string file = files.folder() + "/PAGE0001.SVG";
    EXPECT_EQ(writer.error(), "Die Seite 1 konnte nicht geschrieben werden: " + file + ": Die Datei wird zu groß");
    // The failed page is missing from the list as well as from the disk, so a later preview or PDF
    // cannot be handed a torn file.
    EXPECT_TRUE(files.files().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The inner block is the lifetime of the PageFiles object. Its folder name is copied out
// beforehand, so that the check at the end can see that the folder went away together with the
// object.
TEST(PageFiles, PrivateFolderSvgFilesPdfAndCleanUp)
{
    app();
    std::string folder;
    {
        PageFiles files;
        ASSERT_TRUE(files.ok());
        folder = files.folder();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask keeps the permission bits and drops the file type. Only the owner may enter the
        // folder, since the pages hold the report's data.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        SvgPageWriter writer(files);
        ReportLayout layout = groupedLayout();
        ReportEngine engine(layout, writer);
        for (int agent = 1; agent <= 2; ++agent) {
            engine.set("agent", Value(agent));
            engine.set("order", Value(1));
            engine.set("v", Value(1.5));
            engine.printDetail();
        }
        engine.finish();
        ASSERT_EQ(files.files().size(), 2u);
        EXPECT_EQ(std::filesystem::path(files.files()[0]).filename(), "PAGE0001.SVG");
        for (auto& f : files.files()) {
            QSvgRenderer svg(QString::fromStdString(f));
            EXPECT_TRUE(svg.isValid()) << f;
            // The view box counts tenths of a millimetre: an A4 page of 210 mm is 2100 units wide.
            EXPECT_NEAR(svg.viewBoxF().width(), 2100, 1);
        }
        std::string pdf = folder + "/out.pdf";
        ASSERT_TRUE(printPageFilesToPdf(files.files(), pdf));
        QFile file(QString::fromStdString(pdf));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF"));
        // The character after "/Page" is part of the search, because the PDF's page tree node is
        // written "/Type /Pages" and would otherwise be counted as a page. Two agents with a page
        // break between them make two pages.
        EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);
        EXPECT_TRUE(pageSizeOfFile(files.files()[0]).isEquivalentTo(QPageSize(QPageSize::A4)));
    }
    // A list on US Letter prints on US Letter.
    PageFiles letter;
    // This page has no items: its size alone has to survive the way through the file, from the
    // 279.4 mm set here to the page size read back for the printer.
    SvgPageWriter letterWriter(letter);
    Page page;
    page.index = 1;
    page.width = 215.9;
    page.height = 279.4;
    ASSERT_TRUE(letterWriter.addPage(std::move(page)));
    EXPECT_NEAR(pageSizeOfFile(letter.files()[0]).size(QPageSize::Millimeter).height(), 279.4, 0.1);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Rows of 150 mm do not fit twice into the body, so five rows make five pages. The preview reads
// the page files from the list it is given, so the PageFiles object is declared first and outlives
// it.
TEST(ReportPreview, NavigatesZoomsAndPrints)
{
    app();
    PageFiles files;
    SvgPageWriter writer(files);
    ReportLayout layout;
    layout.detail.height = 150;
    layout.detail.field(0, 0, 20, "v");
    ReportEngine engine(layout, writer);
    for (int i = 1; i <= 5; ++i) {
        engine.set("v", Value(i));
        engine.printDetail();
    }
    engine.finish();
    ASSERT_EQ(files.files().size(), 5u);
    ReportPreview preview(files.files(), "Test-Report");
    preview.show();
    EXPECT_EQ(preview.windowTitle(), "Report Preview");
    EXPECT_EQ(preview.pageCount(), 5);
    preview.showPage(3);
    EXPECT_EQ(preview.currentPage(), 3);
    preview.showPage(9);
    // A page number beyond the end is brought back to the last page instead of being refused.
    EXPECT_EQ(preview.currentPage(), 5);
    preview.setZoom(100);
    // The width at 100 percent is the measure for the next step. Doubling the zoom must widen the
    // area by more than half; an exact doubling is not demanded.
    const int width100 = preview.pageArea()->width();
    preview.setZoom(200);
    EXPECT_GT(preview.pageArea()->width(), width100 * 3 / 2);
    preview.setPagesAtOnce(2);
    EXPECT_EQ(preview.pagesAtOnce(), 2);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    std::string pdf = files.folder() + "/preview.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf));
    // Printing is what sets the preview's printed mark, which is checked next. The PDF goes into
    // the page folder and so disappears with it.
    EXPECT_TRUE(preview.printOn(printer));
    EXPECT_TRUE(preview.printed());
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
}

// A run's one page: a detail line with the value 1; false when it cannot be written.
bool writeOnePage(PageFiles& pages)
{
    SvgPageWriter writer(pages);
    ReportLayout layout;
    layout.detail.height = 10;
    layout.detail.field(0, 0, 10, "v");
    ReportEngine engine(layout, writer);
    engine.set("v", Value(1));
    engine.printDetail();
    return engine.finish();
}

// Both ends of a run are played through with the same window. The cancelled one must skip
// beforePreview and give up its page folder, the finished one must hand over its single page.
TEST(ReportRun, ACancelledRunHandsNothingOverAndKeepsNoPages)
{
    app();
    for (bool cancel : {true, false}) {
        int handedOver = 0;
        ReportRun run;
        run.procedureName = "TestReport";
        // The work writes its page first and then, in the cancelled case, waits until the request
        // has arrived. Without the wait the run could be over before requestCancel is called. It
        // also makes sure that there is a page to throw away. The loop variable is captured by
        // value.
        run.produce = [cancel](ui::Job& job, PageFiles& pages) {
            writeOnePage(pages);
            while (cancel && !job.cancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return !job.cancelRequested();
        };
        run.beforePreview = [&](const PageFiles& pages) { handedOver += int(pages.files().size()); };
        ReportProgressWindow window(run, ui::ContextRef::fresh());
        // Without a preview the pages stay with the window, so they can still be counted there
        // after the run.
        window.setShowsPreview(false);
        EXPECT_EQ(window.windowTitle(), "Progress...");
        EXPECT_EQ(window.cancelButton()->text(), "Cancel");
        // The spy is attached before the run starts. Its wait counts signals that arrive from then
        // on, so workFinished has to come through the event loop and not from within startRun.
        QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
        window.startRun();
        if (cancel)
            window.requestCancel();
        ASSERT_TRUE(finished.wait(10000));
        if (cancel) {
            EXPECT_EQ(handedOver, 0);
            EXPECT_TRUE(window.pages()->files().empty());
            // After a cancel the list is empty and the folder itself is no longer usable, so
            // nothing may be written through this object any more.
            EXPECT_FALSE(window.pages()->ok());
        } else {
            EXPECT_EQ(handedOver, 1);
            EXPECT_EQ(window.pages()->files().size(), 1u);
        }
    }
}

// Page files have to stand alone: the picture is put into the SVG as data, and characters with a
// meaning in XML are escaped. Rendering the result proves that it is also drawn in the right
// place.
TEST(PageFiles, PagesCarryTheirImagesAndAnyText)
{
    app();
    PageFiles files;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const std::string logoFile = files.folder() + "/logo.png";
    ASSERT_TRUE(logo.save(QString::fromStdString(logoFile)));
    Page page;
    page.index = 1;
    // For an image item the text field holds the file name, and the numbers are x, y, width and
    // height in millimetres. The picture thus covers x 10 to 50 and y 10 to 30.
    page.items.push_back(PageItem{PageItem::Image, 10, 10, 40, 20, logoFile, {}, Align::Left, "LOGO"});
    page.items.push_back(PageItem{PageItem::Text, 10, 40, 50, 4, "Müller & Söhne <GmbH> \"A\"", {}, Align::Right, "t"});
    const QByteArray svg = pageSvg(page);
    EXPECT_TRUE(svg.contains("data:image/png;base64,"));
    EXPECT_TRUE(svg.contains("Müller &amp; Söhne &lt;GmbH&gt; &quot;A&quot;"));
    // A right-aligned text is anchored at its end, so its right edge stays put even if the
    // viewer's font runs wider or narrower.
    EXPECT_TRUE(svg.contains("text-anchor=\"end\""));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    QImage image(210, 297, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    // The painter has to let go of the image before its pixels are read.
    painter.end();
    // The logo stands at 10 mm, 10 mm (one pixel per millimetre here) in red.
    EXPECT_EQ(image.pixelColor(20, 15), QColor(Qt::red));
}

TEST(PageFiles, APageShowsOnlyTheImagesItCarries)
{
    // A page file from an archive may name any file of the machine as an image: only the
    // PNG data a page carries is ever drawn, nothing is read from elsewhere.
    app();
    PageFiles files;
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string redFile = files.folder() + "/red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(redFile)));
    QByteArray png;
    {
        // The buffer writes into the byte array and is closed at the end of this block, before the
        // bytes are encoded below.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    // An SVG picture as data that itself names the file.
    const QByteArray svgNamingTheFile = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"20\">"
                                        "<image width=\"40\" height=\"20\" xlink:href=\""
                                        + QByteArray::fromStdString(redFile) + "\"/></svg>";
    struct Case {
        const char* what;
        std::string href;
        bool shown;
    };
    // The refused cases all lead to a picture that really exists and could be drawn, so a white
    // page means that the reference was turned down and not that nothing was found. The last case
    // carries the very bytes of the first and differs only in the declared type.
    const Case cases[] = {
        {"embedded PNG data", "data:image/png;base64," + png.toBase64().toStdString(), true},
        {"a local file", redFile, false},
        {"a file URL", "file://" + redFile, false},
        {"a relative name", "red.png", false},
        {"SVG data naming the file", "data:image/svg+xml;base64," + svgNamingTheFile.toBase64().toStdString(), false},
        {"PNG data declared as another kind", "data:image/jpeg;base64," + png.toBase64().toStdString(), false},
    };
    const QString previousFolder = QDir::currentPath();
    // The current folder belongs to the whole process, hence the old one is kept and set again
    // after the loop.
    QDir::setCurrent(QString::fromStdString(files.folder())); // the relative name would be found
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page is written by hand in the form of a page file, in tenths of a millimetre: the
        // image at 100, 100 with 400 by 200 covers 10 to 50 mm across and 10 to 30 mm down.
        const QByteArray svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"210.0mm\" height=\"297.0mm\" "
                               "viewBox=\"0 0 2100.0 2970.0\">\n<rect x=\"0\" y=\"0\" width=\"2100.0\" "
                               "height=\"2970.0\" fill=\"#ffffff\"/>\n<image x=\"100.0\" y=\"100.0\" width=\"400.0\" "
                               "height=\"200.0\" preserveAspectRatio=\"none\" xlink:href=\""
                               + QByteArray::fromStdString(c.href) + "\"/>\n</svg>\n";
        const std::string file = files.folder() + "/PAGE0001.SVG";
        {
            // Opening for writing empties the file left by the previous case, and the end of the
            // block closes it, so that readPageFile finds the whole text.
            QFile out(QString::fromStdString(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(svg);
        }
        Page page;
        // A page with a refused image is still readable: it loses the picture, not its other
        // contents.
        ASSERT_TRUE(readPageFile(file, page));
        QImage sheet(210, 297, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        {
            QPainter painter(&sheet);
            // paintPage draws in tenths of a millimetre, so this scale brings the 2100 units of
            // the width onto the 210 pixels of the sheet.
            painter.scale(0.1, 0.1); // one pixel per millimetre
            paintPage(painter, page);
        }
        // The pixel lies at 20 mm, 15 mm, inside the image's rectangle. It is red only if the
        // picture was drawn; otherwise the white page shows.
        EXPECT_EQ(sheet.pixelColor(20, 15) == QColor(Qt::red), c.shown);
    }
    QDir::setCurrent(previousFolder);
}

// The progress window is gone at the end of the inner block, but the folder must stay until the
// preview closes. The pages therefore pass from the window to the preview when the run ends.
TEST(ReportRun, ThePreviewOwnsThePagesUntilItCloses)
{
    app();
    ReportRun run;
    run.procedureName = "TestReport";
    run.produce = [](ui::Job&, PageFiles& pages) { return writeOnePage(pages); };
    std::string folder;
    {
        ReportProgressWindow window(run, ui::ContextRef::fresh());
        QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
        window.startRun();
        ASSERT_TRUE(finished.wait(10000));
        // The name is taken while the window exists, since its pages cannot be asked for it
        // afterwards.
        folder = window.pages()->folder();
    }
    ASSERT_TRUE(std::filesystem::exists(folder + "/PAGE0001.SVG")); // the preview still shows it
    // The run opens the preview on its own and gives the test no pointer to it, so it is looked up
    // by its title among the visible windows.
    QWidget* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Report Preview" && w->isVisible())
            preview = w;
    ASSERT_TRUE(preview);
    preview->close();
    // Closing only schedules the deletion of the window. Qt holds such deletions back until
    // control returns to the event loop, so they are carried out here by name; otherwise the
    // preview would still own the folder.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Removed beside the GUI thread.
    EXPECT_TRUE(waitForRemovalsBeside(std::chrono::seconds(30)));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A folder handed to a removal beside is gone from its name at once; what the removal has
// not done when the program ends is done before it ends: a program that ends at once after
// closing a large preview leaves nothing.
TEST(FolderRemovalBeside, LeavesNothingUnderItsNameAndIsDoneByTheProgramsEnd)
{
    TempFolder parent("qav-beside-test-");
    ASSERT_TRUE(parent.ok());
    const std::string folder = parent.file("qav-pages-1-abcdef");
    std::filesystem::create_directory(folder);
    // So many files keep the removal busy beyond the child's last lines, which leaves something to
    // finish at the program's end.
    for (int i = 1; i <= 3000; ++i)
        std::ofstream(folder + "/PAGE" + std::to_string(i) + ".SVG") << "<svg/>";
    // Counts whatever lies below the parent folder, under any name. The folder may be given
    // another name for its removal, so checking the old name alone would not show a leftover.
    auto entries = [&] {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::recursive_directory_iterator(parent.path()))
            ++n;
        return n;
    };
    // A fork copies only the thread that calls it. A removal still running in another thread would
    // never be finished in the child, so all of them have to be done first.
    ASSERT_TRUE(waitForRemovalsBeside(std::chrono::seconds(30))); // none of another test's left
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        removeFolderBeside(folder);
        const bool gone = !std::filesystem::exists(folder);
        // std::exit runs the handlers and static destructors that the test is about; _exit would
        // skip them. It does not destroy local objects, so the child leaves the parent folder to
        // the test process. The child reports through its exit code, because its own test results
        // would be lost.
        std::exit(gone ? 0 : 3); // the program's end, right after
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the folder was still under its name";
    EXPECT_EQ(entries(), 0) << "the end left what the removal had not done";
}

using test::inkOf;

// The column "kept" says which part of a text must survive: left-aligned and centred texts keep
// their start, right-aligned ones their end, so that an amount does not lose its last digits. The
// ink of the drawn text is measured too, since a text can have the right width and still stand
// outside its control.
TEST(ReportEngine, TextsAreCutToTheWidthOfTheirControl)
{
    app();
    const std::string longText = "RE10003/ 10001, Autohaus Schmitz GmbH, Herr Meier, 40213 Düsseldorf";
    struct Case {
        const char* name;
        double x, w;
        Align align;
        std::string text;
        std::string kept; // "whole", "start", "end", "none"
    };
    const Case cases[] = {
        {"fits", 0, 60, Align::Left, "Kunde 1", "whole"},
        {"leftLong", 0, 40, Align::Left, longText, "start"},
        {"rightLong", 50, 19, Align::Right, "-1.234.567.890,12 EUR", "end"},
        {"centredLong", 100, 20, Align::Center, longText, "start"},
        {"umlauts", 0, 12, Align::Left, "Ärger Öfen Übermaß ßßß", "start"},
        {"noWidthAtTheEdge", 150, 0, Align::Left, longText, "start"}, // runs to the page's edge only
        {"tooNarrow", 0, 0.3, Align::Left, "Wort", "none"},
    };
    ReportLayout layout;
    layout.bodyLeft = 10;
    layout.detail.height = 5;
    for (const Case& c : cases) {
        // The case's name serves both as the field that supplies the value and as the name under
        // which the item is found on the page.
        Control& control = layout.detail.field(c.x, 0, c.w, c.name).named(c.name);
        control.align = c.align;
    }
    MemoryPages pages;
    ReportEngine engine(layout, pages);
    for (const Case& c : cases)
        engine.set(c.name, Value(c.text));
    engine.printDetail();
    engine.finish();
    ASSERT_EQ(pages.pages.size(), 1u);
    const Page& page = pages.pages[0];
    for (const Case& c : cases) {
        const PageItem* item = page.find(c.name);
        const std::string kept = c.kept;
        if (kept == "none") {
            // Where not even one character fits, no item is put on the page, rather than one with
            // an empty text.
            EXPECT_FALSE(item) << c.name;
            continue;
        }
        ASSERT_TRUE(item) << c.name;
        // A control without a width is limited by the page: at x 150 in a body that starts at 10
        // mm it begins at 160 mm, which leaves 50 mm on an A4 page.
        const double limit = c.w > 0 ? c.w : page.width - item->x;
        EXPECT_LE(textWidth(item->font, item->text), limit + 1e-9) << c.name << ": " << item->text;
        if (kept == "whole")
            EXPECT_EQ(item->text, c.text) << c.name;
        else {
            EXPECT_LT(item->text.size(), c.text.size()) << c.name;
            EXPECT_FALSE(item->text.empty()) << c.name;
            // rfind with position 0 can match only at the very beginning, so it tests whether the
            // kept text is the start of the original. The other branch compares the same number of
            // bytes at the end.
            if (kept == "start")
                EXPECT_EQ(c.text.rfind(item->text, 0), 0u) << c.name << ": " << item->text;
            else
                EXPECT_EQ(c.text.substr(c.text.size() - item->text.size()), item->text) << c.name;
            // Nearly the whole width is used: one more character would not fit.
            EXPECT_GT(textWidth(item->font, item->text) + 4.0, limit) << c.name;
        }
        const auto [from, to] = inkOf(*item);
        EXPECT_GE(from, item->x - 1e-9) << c.name;
        EXPECT_LE(to, item->x + limit + 1e-9) << c.name;
    }
}

// The heights are chosen so that the last footer just misses its page. The third page holds the
// continued band and four rows, 6 + 4 * 40 = 166 mm; the footer's 40 mm would make 206 mm against
// a body of 204 mm. A change to any height moves the page breaks and the expected lists.
TEST(ReportEngine, FurtherPagesOfAGroupBeginWithItsContinuedBand)
{
    app();
    ReportLayout layout;
    layout.pageHeader.height = 10;
    layout.pageHeader.field(0, 0, 40, "name").named("kopfName");
    Group& agent = layout.addGroup("agent", "agent");
    agent.pageBreakAfter = true;
    agent.restartPageNumber = true;
    agent.header.height = 20;
    agent.header.field(0, 0, 40, "name").named("agentName");
    agent.continued.height = 6;
    agent.continued.field(0, 0, 40, "name").named("weiterName");
    agent.continued.pageNumber(100, 0, 10).named("weiterSeite");
    agent.footer.height = 40;
    agent.footer.field(0, 0, 40, "name").named("fussName");
    layout.detail.height = 40; // four rows a page (after the header or the continued band)
    layout.detail.field(0, 0, 10, "v").named("v");
    MemoryPages pages;
    ReportEngine engine(layout, pages);
    // Agent 1: twelve rows on three pages, his footer on a fourth; agent 2: one row.
    for (int agentNo = 1; agentNo <= 2; ++agentNo)
        for (int row = 1; row <= (agentNo == 1 ? 12 : 1); ++row) {
            engine.set("agent", Value(agentNo));
            engine.set("name", Value("Berater " + std::to_string(agentNo)));
            engine.set("v", Value(row));
            engine.printDetail();
        }
    engine.finish();
    std::vector<std::string> heads, numbers, kopf;
    for (const Page& p : pages.pages) {
        const auto names = textsOf(p, "weiterName");
        // The dash stands for a page without the continued band, so that the lists keep one entry
        // per page and show where the band is missing.
        heads.push_back(names.empty() ? "-" : names[0]);
        const auto page = textsOf(p, "weiterSeite");
        numbers.push_back(page.empty() ? "-" : page[0]);
        kopf.push_back(textsOf(p, "kopfName").at(0));
    }
    // Pages 1-4 are agent 1's (the fourth holds only his footer), page 5 is agent 2's first.
    ASSERT_EQ(pages.pages.size(), 5u);
    // An agent's first page begins with the group header instead, which is why pages 1 and 5 have
    // no continued band. Page 4 has one although only the footer follows.
    EXPECT_THAT(heads, ElementsAre("-", "Berater 1", "Berater 1", "Berater 1", "-"));
    EXPECT_THAT(numbers, ElementsAre("-", "2", "3", "4", "-"));
    // The page header shows the values of the band that opened the page, not the next row's.
    EXPECT_THAT(kopf, ElementsAre("Berater 1", "Berater 1", "Berater 1", "Berater 1", "Berater 2"));
    EXPECT_THAT(textsOf(pages.pages[3], "fussName"), ElementsAre("Berater 1"));
    // The continued band takes room at the top of the body.
    EXPECT_DOUBLE_EQ(pages.pages[1].find("weiterName")->y, 54);
    // The first row follows directly below the continued band: 54 + 6 = 60 mm.
    EXPECT_DOUBLE_EQ(pages.pages[1].find("v")->y, 60);
}

// What pageSvg writes, parsePageSvg must read back with the same kinds, texts, fonts and places.
// The page size differs from A4 and the fonts from the default, so that values which were merely
// filled in with defaults are noticed.
TEST(PageFiles, PagesReadBackAsTheyWereWritten)
{
    app();
    Page page;
    page.index = 1;
    page.width = 215.9;
    page.height = 279.4;
    Font bold;
    bold.bold = true;
    bold.points = 12;
    Font italic;
    italic.italic = true;
    italic.family = "Eras Demi ITC";
    italic.points = 7.5;
    page.items.push_back(PageItem{PageItem::Text, 25, 54, 40, 4, "Links & <eckig>", bold, Align::Left, "a"});
    page.items.push_back(PageItem{PageItem::Text, 60, 70, 20, 4, "1.234,56", {}, Align::Right, "b"});
    page.items.push_back(PageItem{PageItem::Text, 100, 80, 30, 4, "Mitte", italic, Align::Center, "c"});
    // A height of 0 makes this a horizontal line and has to come back as such.
    page.items.push_back(PageItem{PageItem::Line, 10, 275, 190, 0, {}, {}, Align::Left, {}});
    page.items.push_back(PageItem{PageItem::Box, 25, 54, 76, 28, {}, {}, Align::Left, {}});
    Page back;
    ASSERT_TRUE(parsePageSvg(pageSvg(page), back));
    EXPECT_NEAR(back.width, 215.9, 0.01);
    EXPECT_NEAR(back.height, 279.4, 0.01);
    ASSERT_EQ(back.items.size(), page.items.size());
    for (size_t i = 0; i < page.items.size(); ++i) {
        const PageItem& want = page.items[i];
        const PageItem& got = back.items[i];
        EXPECT_EQ(got.kind, want.kind) << i;
        EXPECT_EQ(got.text, want.text) << i;
        EXPECT_NEAR(got.y, want.y, 0.02) << i;
        // Lines and boxes keep their whole rectangle. For texts the width and height are not
        // compared, only the edge that the alignment fixes.
        if (want.kind != PageItem::Text) {
            EXPECT_NEAR(got.x, want.x, 0.02) << i;
            EXPECT_NEAR(got.w, want.w, 0.02) << i;
            EXPECT_NEAR(got.h, want.h, 0.02) << i;
            continue;
        }
        EXPECT_EQ(got.font.family, want.font.family) << i;
        EXPECT_DOUBLE_EQ(got.font.points, want.font.points) << i;
        EXPECT_EQ(got.font.bold, want.font.bold) << i;
        EXPECT_EQ(got.font.italic, want.font.italic) << i;
        EXPECT_EQ(got.align, want.align) << i;
        // The edge a text is aligned at stays where it was.
        switch (want.align) {
        case Align::Left: EXPECT_NEAR(got.x, want.x, 0.02) << i; break;
        case Align::Right: EXPECT_NEAR(got.x + got.w, want.x + want.w, 0.02) << i; break;
        case Align::Center: EXPECT_NEAR(got.x + got.w / 2, want.x + want.w / 2, 0.02) << i; break;
        }
    }
    // Both well-formed XML with another root and text that is no XML at all are refused through
    // the return value.
    Page none;
    EXPECT_FALSE(parsePageSvg("<html/>", none));
    EXPECT_FALSE(parsePageSvg("kein XML", none));
}

namespace {

// Runs a report of `pages` pages (each with a header, a long text and ten lines of
// amounts) into page files.
void writePages(PageFiles& files, int pages)
{
    // The writer adds its pages to the caller's object, so the files outlive this function. Its
    // result is not returned; a caller that needs a certain number of pages checks the list
    // itself.
    SvgPageWriter writer(files);
    ReportLayout layout;
    layout.pageHeader.height = 10;
    layout.pageHeader.text(0, 0, "Provisionsabrechnung").bold();
    layout.detail.height = 19; // ten rows a page
    layout.detail.field(0, 0, 76, "text");
    layout.detail.field(80, 0, 19, "amount").pic("@n-12.`2").right();
    ReportEngine engine(layout, writer);
    // Ten rows take 190 mm and an eleventh would need 209 mm of the 204 mm body, so `pages` * 10
    // rows fill exactly `pages` pages. With 20 pages the last row is "Auftrag 200" with the amount
    // 300,00, which the PDF test looks for.
    for (int i = 1; i <= pages * 10; ++i) {
        engine.set("text", Value("Auftrag " + std::to_string(i) + " Müller & Söhne"));
        engine.set("amount", Value(i * 1.5));
        engine.printDetail();
    }
    engine.finish();
}

std::string readAll(const std::string& file)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The text poppler's pdftotext finds in a PDF file ("" when the tool is missing).
std::string pdfText(const std::string& pdf)
{
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        return {};
    // The text file is put beside the PDF and so goes away with its folder.
    const std::string txt = pdf + ".txt";
    if (std::system(("pdftotext -enc UTF-8 '" + pdf + "' '" + txt + "'").c_str()) != 0)
        return {};
    return readAll(txt);
}

} // namespace

TEST(PageFiles, PdfHoldsTheTextsInEmbeddedFontsAndIsSmall)
{
    app();
    PageFiles files;
    writePages(files, 20);
    ASSERT_EQ(files.files().size(), 20u);
    const std::string pdf = files.folder() + "/bericht.pdf";
    ASSERT_TRUE(printPageFilesToPdf(files.files(), pdf));
    const std::string bytes = readAll(pdf);
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    // FontFile2 is the key under which a PDF holds an embedded TrueType font.
    EXPECT_NE(bytes.find("/FontFile2"), std::string::npos) << "the fonts are embedded";
    EXPECT_LT(bytes.size(), 20u * 20 * 1024) << "under 20 KB a page";
    // The tool is asked for here as well, because pdfText returns an empty string without it and
    // the searches below would then fail on a machine that merely lacks pdftotext.
    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
        const std::string text = pdfText(pdf);
        EXPECT_NE(text.find("Provisionsabrechnung"), std::string::npos);
        EXPECT_NE(text.find("Auftrag 200 Müller & Söhne"), std::string::npos);
        EXPECT_NE(text.find("300,00"), std::string::npos);
    }
    // A page file that cannot be read leaves no PDF file behind.
    const std::string broken = files.folder() + "/broken.pdf";
    // The missing file comes last, so the failure happens after twenty good pages have been dealt
    // with, when an unfinished PDF could already be lying there.
    std::vector<std::string> withMissing = files.files();
    withMissing.push_back(files.folder() + "/PAGE9999.SVG");
    std::string error;
    EXPECT_FALSE(writePagesPdf(withMissing, broken, "Bericht", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("PAGE9999.SVG"));
    EXPECT_FALSE(std::filesystem::exists(broken));
}

// The number of pages has to be large enough for the timer to catch the work on its way. saveAsPdf
// must let events through while it writes, or the timer would not fire and the stop would never be
// pressed.
TEST(ReportPreview, APdfShowsItsProgressAndAStoppedOneLeavesNoFile)
{
    app();
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 1500);
    ReportPreview preview(files.files(), "Beraterabrechnung");
    const std::string folder = files.folder() + "/pdf";
    // The PDF gets a folder of its own, so that whatever is found there afterwards, under any
    // name, was left by the stopped save.
    std::filesystem::create_directory(folder);
    const std::string pdf = folder + "/Jahr.pdf";
    // The progress window comes up over the preview; its "Abbrechen" is pressed once it has
    // moved.
    int shownMaximum = -1, shownValue = -1;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The progress window exists only while the PDF is being written, so it is looked up again
        // at each tick, and the ticks before it has appeared and moved do nothing.
        auto* progress = preview.findChild<QProgressDialog*>();
        if (!progress || !progress->isVisible() || progress->value() < 1)
            return;
        // The values are noted before the cancel, as cancelling resets the dialog. The timer stops
        // so that the dialog is pressed only once.
        shownMaximum = progress->maximum();
        shownValue = progress->value();
        progress->cancel();
        press.stop();
    });
    press.start(20);
    EXPECT_FALSE(preview.saveAsPdf(pdf));
    press.stop();
    EXPECT_EQ(shownMaximum, 1500);
    EXPECT_GT(shownValue, 0);
    EXPECT_LT(shownValue, 1500) << "stopped on the way";
    EXPECT_FALSE(preview.printed());
    for (auto& e : std::filesystem::directory_iterator(folder))
        ADD_FAILURE() << "left: " << e.path();
    EXPECT_TRUE(messages.recorder.texts().empty()) << "a stop the user asked for is no failure";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor ends with the work";

    // Saved whole afterwards.
    EXPECT_TRUE(preview.saveAsPdf(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
}

// The job's name given to the preview becomes the title inside the PDF. A preview without pages
// refuses both saving and printing, with one message each and no file.
TEST(ReportPreview, SavesAPdfTitledWithTheJobAndRefusesAnEmptyReport)
{
    app();
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 2);
    ReportPreview preview(files.files(), "BeraterProvision2026-03-09_14-05-07-Report");
    const std::string pdf = files.folder() + "/titel.pdf";
    ASSERT_TRUE(preview.saveAsPdf(pdf));
    EXPECT_TRUE(preview.printed());
    if (std::system("command -v pdfinfo >/dev/null 2>&1") == 0) {
        const std::string info = pdf + ".info";
        ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + info + "'").c_str()), 0);
        EXPECT_THAT(readAll(info), ::testing::ContainsRegex("Title: +BeraterProvision2026-03-09_14-05-07-Report"));
    }
    // A successful save says nothing, so the two messages counted at the end come from the empty
    // preview alone.
    EXPECT_TRUE(messages.recorder.texts().empty());

    ReportPreview empty({}, "Leer");
    const std::string none = files.folder() + "/leer.pdf";
    EXPECT_FALSE(empty.saveAsPdf(none));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(files.folder() + "/leer-gedruckt.pdf"));
    EXPECT_FALSE(empty.printOn(printer));
    EXPECT_FALSE(empty.printed());
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_FALSE(std::filesystem::exists(files.folder() + "/leer-gedruckt.pdf"));
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Keine Datensätze gefunden.", "Keine Datensätze gefunden."));
}

// Without pages the number 0 is the only valid one. Each way of moving has to stay there, as page
// 1 would have no file to show.
TEST(ReportPreview, AReportWithoutPagesStandsAtPageZeroOfZero)
{
    app();
    ReportPreview empty({}, "Leer");
    empty.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(empty.currentPage(), 0);
    auto* pageBox = empty.findChild<QSpinBox*>();
    ASSERT_NE(pageBox, nullptr);
    // Both the value and the shown text are checked, since a spin box can display something other
    // than its number.
    EXPECT_EQ(pageBox->value(), 0);
    EXPECT_EQ(pageBox->text(), QStringLiteral("0"));
    bool counted = false;
    for (QLabel* label : empty.findChildren<QLabel*>())
        counted |= label->text() == QStringLiteral("von 0");
    EXPECT_TRUE(counted);
    // No strip of the pages' margin where no page is.
    EXPECT_TRUE(empty.pageArea()->width() == 0 || empty.pageArea()->height() == 0) << empty.pageArea()->width();
    // Numbers above and below the range are tried, because bringing them into a range of 1 to 0
    // could end at either limit.
    for (int page : {1, 2, -1}) {
        empty.showPage(page);
        EXPECT_EQ(empty.currentPage(), 0);
    }
    empty.setPagesAtOnce(4);
    EXPECT_EQ(empty.currentPage(), 0);
    empty.close();
}

TEST(ReportPreview, OpensWithinTheScreenAndFitsThePageWidth)
{
    app();
    PageFiles files;
    writePages(files, 3);
    ReportPreview preview(files.files(), "Test-Report");
    preview.show();
    QApplication::processEvents();
    const QRect screen = preview.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(preview.frameGeometry())) << "preview within the screen";
    // Zoom 0 is not a percentage but the mode that fits the page to the window's width.
    EXPECT_EQ(preview.zoom(), 0);
    // "Seitenbreite": the page fills the area's width (less the gaps and a scroll bar).
    auto fills = [&](const char* when) {
        // Layouts and scroll bars settle through events, so the sizes are right only after these
        // have been handled.
        QApplication::processEvents();
        const int area = preview.pageArea()->parentWidget()->width(); // the scroll area's viewport
        EXPECT_GT(preview.pageArea()->width(), area - 60) << when;
        EXPECT_LE(preview.pageArea()->width(), area + 1) << when;
    };
    fills("shown");
    preview.resize(preview.width() - 150, preview.height());
    fills("narrower");
    preview.resize(preview.width() + 100, preview.height());
    fills("wider");
    // From here on a percentage replaces the fitting, and the window's width must no longer have
    // any influence on the page.
    preview.setZoom(100);
    const int at100 = preview.pageArea()->width();
    preview.resize(preview.width() - 50, preview.height());
    QApplication::processEvents();
    EXPECT_EQ(preview.pageArea()->width(), at100) << "a fixed zoom stays";
}

// A run that ends without pages is neither a cancel nor a reason for an empty window: it gives one
// message, skips beforePreview and removes its folder along with the progress window.
TEST(ReportRun, ARunWithoutPagesSaysSoAndOpensNoPreview)
{
    app();
    ScopedMessageRecorder messages;
    int handedOver = 0;
    ReportRun run;
    run.procedureName = "TestReport";
    run.produce = [](ui::Job&, PageFiles& pages) {
        SvgPageWriter writer(pages);
        ReportEngine engine(ReportLayout{}, writer);
        return engine.finish(); // no row: no page
    };
    run.beforePreview = [&](const PageFiles&) { ++handedOver; };
    std::string folder;
    {
        ReportProgressWindow window(run, ui::ContextRef::fresh());
        QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
        window.startRun();
        ASSERT_TRUE(finished.wait(10000));
        folder = window.pages()->folder();
    }
    // A preview that had been opened by mistake gets the chance to appear here, before the visible
    // windows are searched.
    QApplication::processEvents();
    EXPECT_EQ(handedOver, 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->windowTitle() == "Report Preview" && w->isVisible());
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Keine Datensätze gefunden."));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

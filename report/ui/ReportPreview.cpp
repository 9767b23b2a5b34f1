/*
 * Shows the page files of a report in a dialog and sends them on to a printer or a PDF file.
 * Paging, zoom and the number of pages at once each change one member and end in refresh(), which
 * reads the pages in view, works out the pixels per millimetre and passes both to the page view
 * for painting. Printing and saving work from the file names, not from the pages on screen.
 * Printing goes through runPrint and the print target; saving runs a worker thread of its own
 * while a local event loop keeps the window answering. Success in either sets the flag that
 * showReportPreview returns.
 */
#include "report/ui/ReportPreview.h"

#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QThread>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>

#include "report/PageFiles.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "runtime/ScreenPlacement.h"
#include "runtime/widgets/FramePlacement.h"
#include "ui/FixedColours.h"

namespace qav::report {

namespace {
// The constructor loads the window's geometry under this key and the destructor saves it there; a
// changed key loses the place users have kept.
constexpr const char* geometryKey = "ReportPreview";
constexpr const char* nothingToPrint = "Keine Datensätze gefunden.";
constexpr int gap = 12; // pixels around the pages

} // namespace

bool printPageFilesToPdf(const std::vector<std::string>& files, const std::string& pdfPath, const QString& title)
{
    return writePagesPdf(files, pdfPath, title);
}

// The pages shown side by side at the preview's zoom.
class PageView : public QWidget {
public:
    explicit PageView(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

    // The pages are borrowed, not copied: the caller keeps them alive until the next call replaces
    // the pointers, because every repaint reads them.
    void setPages(std::vector<const Page*> pages, double pixelsPerMm)
    {
        pages_ = std::move(pages);
        pxPerMm_ = pixelsPerMm;
        // Without pages there is nothing to show, not even the margin around them.
        if (pages_.empty()) {
            setFixedSize(0, 0);
            update();
            return;
        }
        // One gap stands before the first page and one after each, n + 1 in all, as refresh()
        // reckons when it fits the width. Two pages of 210 mm at 3 pixels per mm give 12 + 2 *
        // (630 + 12) = 1296 pixels.
        int w = gap, h = 0;
        for (const Page* page : pages_) {
            w += int(page->width * pxPerMm_) + gap;
            h = std::max(h, int(page->height * pxPerMm_));
        }
        setFixedSize(w, h + 2 * gap);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), ui::colours::previewSurround);
        int x = gap;
        for (const Page* page : pages_) {
            QRectF target(x, gap, page->width * pxPerMm_, page->height * pxPerMm_);
            p.fillRect(target, ui::colours::white);
            // Saved and restored for each page, so that neither the clip nor the scale carries
            // over to the next one, whose target is in widget pixels.
            p.save();
            p.setClipRect(target);
            p.translate(target.topLeft());
            // Ten painter units make one millimetre here: at 3 pixels per mm the scale is 0.3, and
            // 2100 units span the 630 pixels of a 210 mm page.
            p.scale(pxPerMm_ / 10.0, pxPerMm_ / 10.0);
            paintPage(p, *page);
            p.restore();
            // Cut to whole pixels just as setPages does, so that the pages end where the widget's
            // fixed width expects them.
            x += int(target.width()) + gap;
        }
    }

private:
    std::vector<const Page*> pages_;
    double pxPerMm_ = 3;
};

ReportPreview::ReportPreview(std::vector<std::string> files, const QString& jobName, QWidget* parent)
    : QDialog(parent), files_(std::move(files)), jobName_(jobName)
{
    setWindowTitle(QStringLiteral("Report Preview"));

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        bar->addWidget(b);
        return b;
    };
    QToolButton* printButton = button(QStringLiteral("Drucken..."), QStringLiteral("Alle Seiten drucken"));
    QToolButton* pdfButton = button(QStringLiteral("PDF..."), QStringLiteral("Als PDF-Datei speichern"));
    bar->addSpacing(12);
    QToolButton* first = button(QStringLiteral("|<"), QStringLiteral("Erste Seite"));
    QToolButton* prev = button(QStringLiteral("<"), QStringLiteral("Vorige Seite"));
    // A report without pages stands at page 0 of 0.
    current_ = pageCount() > 0 ? 1 : 0;
    pageBox_ = new QSpinBox(this);
    // Without pages the range is 0 to 0, which lets the box show the 0 that current_ holds then.
    pageBox_->setRange(std::min(1, pageCount()), pageCount());
    pageBox_->setEnabled(pageCount() > 0);
    pageBox_->setToolTip(QStringLiteral("Gehe zu Seite"));
    bar->addWidget(pageBox_);
    ofLabel_ = new QLabel(QStringLiteral("von %1").arg(pageCount()), this);
    bar->addWidget(ofLabel_);
    QToolButton* next = button(QStringLiteral(">"), QStringLiteral("Nächste Seite"));
    QToolButton* last = button(QStringLiteral(">|"), QStringLiteral("Letzte Seite"));
    bar->addSpacing(12);
    pagesBox_ = new QComboBox(this);
    // The handlers read the number stored with an entry, not its text; in the zoom box the stored
    // 0 stands for fitting the width.
    pagesBox_->addItem(QStringLiteral("1 Seite"), 1);
    pagesBox_->addItem(QStringLiteral("2 Seiten"), 2);
    pagesBox_->addItem(QStringLiteral("4 Seiten"), 4);
    pagesBox_->setToolTip(QStringLiteral("Seiten gleichzeitig"));
    bar->addWidget(pagesBox_);
    zoomBox_ = new QComboBox(this);
    zoomBox_->addItem(QStringLiteral("Seitenbreite"), 0);
    for (int z : {50, 75, 100, 150, 200})
        zoomBox_->addItem(QStringLiteral("%1 %").arg(z), z);
    zoomBox_->setToolTip(QStringLiteral("Zoom"));
    bar->addWidget(zoomBox_);
    bar->addStretch(1);
    QToolButton* close = button(QStringLiteral("Schließen"), QStringLiteral("Vorschau schließen"));
    layout->addLayout(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    view_ = new PageView(scroll_);
    scroll_->setWidget(view_);
    layout->addWidget(scroll_, 1);

    // Connected only now, when the boxes are filled and the view exists: adding a first entry or
    // setting the range can emit a change signal, whose handler would reach refresh() before view_
    // is set.
    connect(printButton, &QToolButton::clicked, this, &ReportPreview::print);
    connect(pdfButton, &QToolButton::clicked, this, &ReportPreview::savePdf);
    connect(first, &QToolButton::clicked, this, [this] { showPage(1); });
    // Steps by as many pages as are shown at once and leaves the limits to showPage: from page 3
    // with 4 at once the target is -1, which becomes page 1.
    connect(prev, &QToolButton::clicked, this, [this] { showPage(current_ - pagesAtOnce_); });
    connect(next, &QToolButton::clicked, this, [this] { showPage(current_ + pagesAtOnce_); });
    connect(last, &QToolButton::clicked, this, [this] { showPage(pageCount()); });
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { showPage(v); });
    connect(zoomBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setZoom(zoomBox_->itemData(i).toInt()); });
    connect(pagesBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setPagesAtOnce(pagesBox_->itemData(i).toInt()); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    // The preview keeps its place (its frame's position) and size in the INI file, and
    // opens with its whole frame within the screen.
    QSize inside(900, 1000);
    std::optional<QPoint> kept;
    IniManager::WindowGeometry g;
    if (AppIni().loadGeometry(geometryKey, g)) {
        // A stored size counts only when both sides are positive, otherwise the default stays; the
        // stored position is taken either way.
        if (g.width > 0 && g.height > 0)
            inside = QSize(g.width, g.height);
        kept = QPoint(g.x, g.y);
    }
    placement_ = new FramePlacement(this, [inside, kept](const ScreenAreas& areas, const QMargins& margins) {
        return placeFrame(areas, margins, inside, kept);
    });
    placement_->place();
    refresh();
}

ReportPreview::~ReportPreview()
{
    IniManager::WindowGeometry g;
    // The position is that of the frame, while width() and height() leave the frame out. The
    // constructor reads the values back in the same sense; mixing the two would shift or grow the
    // window from one opening to the next.
    const QPoint frame = placement_->framePosition();
    g.x = frame.x();
    g.y = frame.y();
    g.width = width();
    g.height = height();
    AppIni().saveGeometry(geometryKey, g);
}

QWidget* ReportPreview::pageArea() const { return view_; }

void ReportPreview::showPage(int page)
{
    current_ = pageCount() > 0 ? std::clamp(page, 1, pageCount()) : 0;
    refresh();
}

void ReportPreview::setZoom(int percent)
{
    // A negative percentage becomes 0 and so fits the page width.
    zoom_ = std::max(0, percent);
    refresh();
}

void ReportPreview::setPagesAtOnce(int n)
{
    pagesAtOnce_ = std::max(1, n);
    refresh();
}

// The number is 1-based and must lie within 1 and pageCount(), since it indexes files_ unchecked;
// the loop in refresh() keeps to that.
Page ReportPreview::readPage(int number) const
{
    Page page;
    if (!readPageFile(files_[size_t(number - 1)], page)) {
        // Starts from an empty page again, so that nothing of a half-read file stands beside the
        // message. The other pages can still be viewed.
        page = Page{};
        page.items.push_back(PageItem{PageItem::Text, 20, 20, 170, 5, "Die Seitendatei kann nicht gelesen werden.",
                                      {}, Align::Left, {}});
    }
    return page;
}

void ReportPreview::refresh()
{
    if (pageBox_->value() != current_) {
        // Without the blocker setValue would emit valueChanged, whose handler calls showPage and
        // so enters refresh() a second time.
        QSignalBlocker block(pageBox_);
        pageBox_->setValue(current_);
    }
    // Only the pages on show are kept, read from their files when they come into view.
    std::map<int, Page> onShow;
    // Near the end fewer pages than asked for are shown: page 3 with 4 at once in a report of 5
    // gives 3, 4 and 5. Without pages the second condition ends the loop at once.
    for (int i = std::max(1, current_); i < current_ + pagesAtOnce_ && i <= pageCount(); ++i) {
        auto it = pages_.find(i);
        onShow.emplace(i, it != pages_.end() ? std::move(it->second) : readPage(i));
    }
    // After the swap the old map lives on in onShow until this method returns. The view still
    // points into it until setPages below hands over the new pages.
    pages_.swap(onShow);
    std::vector<const Page*> shown;
    double widthMm = 0;
    for (auto& [number, page] : pages_) {
        shown.push_back(&page);
        widthMm += page.width;
    }
    double pxPerMm;
    if (zoom_ > 0) {
        // Dots per inch over 25.4 gives pixels per millimetre at real size: 96 dpi at 150 percent
        // is about 5.67.
        pxPerMm = logicalDpiX() / 25.4 * zoom_ / 100.0;
    } else {
        // The page width fills the area beside a vertical scroll bar.
        const int n = std::max<int>(1, int(shown.size()));
        const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
        // The scroll bar's width is taken off whether or not the bar shows, so its coming and
        // going does not change the scale. A 900 pixel area with a 1 pixel frame, a 16 pixel bar
        // and one page leaves 900 - 2 - 16 - 24 = 858.
        const double available = scroll_->width() - 2 * scroll_->frameWidth() - bar - double(gap) * (n + 1);
        // The lower bound keeps the scale positive in a very narrow window; pages without a width
        // are reckoned as 210 mm each, which also avoids dividing by zero.
        pxPerMm = std::max(0.5, available / (widthMm > 0 ? widthMm : 210.0 * n));
    }
    view_->setPages(std::move(shown), pxPerMm);
}

void ReportPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The scroll area may get its final width only when the dialog is laid out for showing, so the
    // fit made in the constructor is worked out again.
    refresh();
}

void ReportPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A fixed zoom does not depend on the window's size, so only the fitted width needs new work.
    if (zoom_ == 0)
        refresh();
}

bool ReportPreview::refuseEmpty(const char* caption)
{
    if (!files_.empty())
        return false;
    Message(nothingToPrint, caption, Icon::Information);
    return true;
}

bool ReportPreview::printOn(QPrinter& printer)
{
    if (refuseEmpty("Drucken"))
        return false;
    printer.setDocName(jobName_);
    // The job captures the target and the printer by reference, so both must outlive it, even when
    // it is left running after this method has returned.
    PrintTarget& target = printTarget();
    // The job owns the names of its page files: one the print server holds past its time-out
    // is left to end by itself. A year's statements take minutes: the preview shows how far
    // the print got, and "Abbrechen" stops it.
    if (!runPrint(
            printer,
            [files = files_, &target, &printer](const PagesGoing& going) { return target.print(files, printer, going); },
            PrintProgress{this, files_.size()}))
        return false;
    printed_ = true;
    return true;
}

void ReportPreview::print()
{
    // Must come before files_.front() below, which is undefined on an empty list.
    if (refuseEmpty("Drucken"))
        return;
    // The program's printer as the print dialog and "Print Setup" left it; without a page
    // set-up of the user's the paper is that of the report's pages. The pages carry their
    // own margins.
    ChosenPrinter printer = choosePrinter(this, pageSizeOfFile(files_.front()), jobName_);
    if (!printer)
        return;
    // A print that failed leaves the preview open for another try.
    if (printOn(*printer))
        accept();
}

void ReportPreview::savePdf()
{
    if (refuseEmpty("PDF"))
        return;
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Als PDF speichern"), jobName_ + ".pdf",
                                                QStringLiteral("PDF-Dateien (*.pdf)"));
    if (!name.isEmpty() && saveAsPdf(name.toStdString()))
        Message("Die PDF-Datei " + name.toStdString() + " ist gespeichert (" + std::to_string(pageCount())
                    + (pageCount() == 1 ? " Seite)." : " Seiten)."),
                "PDF", Icon::Information);
}

bool ReportPreview::saveAsPdf(const std::string& path)
{
    if (refuseEmpty("PDF"))
        return false;
    // Drawn beside the GUI thread; the preview shows how far it got and "Abbrechen" stops it,
    // leaving no file (the PDF of a year's statements takes minutes).
    QProgressDialog progress(QStringLiteral("Die Seiten werden in die PDF-Datei geschrieben ..."),
                             QStringLiteral("Abbrechen"), 0, pageCount(), this);
    progress.setWindowTitle(QStringLiteral("PDF"));
    progress.setWindowModality(Qt::WindowModal);
    // The last page drawn is not yet the end of the work, so reaching the maximum must not close
    // or reset the window; it is hidden after the worker has ended.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(300);
    progress.setValue(0);
    // The atomics are shared while the worker runs. The plain error and written are read only
    // after join(), which makes the worker's writes visible here.
    std::atomic<size_t> drawn{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::string error;
    bool written = false;
    QEventLoop loop;
    connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        stop = true;
        progress.setLabelText(QStringLiteral("Abbrechen ..."));
    });
    QTimer tick;
    // The worker must not touch widgets, so it only leaves its count and flags, and this timer
    // carries them to the window on the GUI thread.
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (progress.wasCanceled())
            stop = true;
        progress.setValue(int(drawn.load()));
        if (ended)
            loop.quit();
    });
    std::thread worker([&, files = files_, title = jobName_] {
        written = writePagesPdf(files, path, title, &error, [&](size_t pages) {
            drawn = pages;
            // Returning false asks the writer to stop, so a cancel takes effect when the next page
            // is reported.
            return !stop.load();
        });
        ended = true;
    });
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    tick.start(50);
    loop.exec();
    // Also when the application's end stopped the loop: the work stops after its page.
    if (!ended)
        stop = true;
    // Must happen before any return: the worker refers to locals of this method, and destroying a
    // std::thread that is still joinable ends the program.
    worker.join();
    QGuiApplication::restoreOverrideCursor();
    progress.hide();
    // The writer's result decides, not the stop flag: a cancel that came too late to stop the
    // writing still counts as saved.
    if (!written) {
        if (!stop)
            Message("Die PDF-Datei konnte nicht geschrieben werden.|" + error, "PDF", Icon::Exclamation);
        return false;
    }
    // A saved PDF counts as printed too, but the preview stays open.
    printed_ = true;
    return true;
}

bool showReportPreview(const std::vector<std::string>& files, const QString& jobName, QWidget* parent)
{
    ReportPreview preview(files, jobName, parent);
    preview.exec();
    // Asks the flag rather than the result of exec(), because a user who saved a PDF and then
    // closed the window leaves through reject.
    return preview.printed();
}

} // namespace qav::report

#include "report/ui/ReportPreview.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "runtime/IniFile.h"
#include "runtime/MessageService.h"

namespace qav::report {

namespace {
constexpr const char* geometryKey = "ReportPreview";
}

QPageSize pageSizeOfFile(const std::string& file)
{
    // Page files measure in tenths of a millimetre.
    QSvgRenderer renderer(QString::fromStdString(file));
    QRectF box = renderer.viewBoxF();
    if (!renderer.isValid() || box.isEmpty())
        return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(box.width() / 10.0, box.height() / 10.0), QPageSize::Millimeter);
}

bool printPageFiles(const std::vector<std::string>& files, QPrinter& printer)
{
    if (files.empty())
        return true;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            printer.newPage();
        QSvgRenderer renderer(QString::fromStdString(files[i]));
        if (!renderer.isValid()) {
            ok = false;
            continue;
        }
        renderer.render(&painter, printer.pageLayout().paintRectPixels(printer.resolution()).translated(
                                      -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft()));
    }
    painter.end();
    return ok;
}

bool printPageFilesToPdf(const std::vector<std::string>& files, const std::string& pdfPath)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdfPath));
    if (!files.empty())
        printer.setPageSize(pageSizeOfFile(files.front()));
    printer.setFullPage(true);
    return printPageFiles(files, printer);
}

// The pages shown side by side at the preview's zoom.
class PageView : public QWidget {
public:
    explicit PageView(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

    void setPages(std::vector<QSvgRenderer*> pages, double pixelsPerMm)
    {
        pages_ = std::move(pages);
        pxPerMm_ = pixelsPerMm;
        const int gap = 12;
        int w = gap, h = 0;
        for (auto* r : pages_) {
            QSizeF mm = pageMm(r);
            w += int(mm.width() * pxPerMm_) + gap;
            h = std::max(h, int(mm.height() * pxPerMm_));
        }
        setFixedSize(w, h + 2 * gap);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        const int gap = 12;
        int x = gap;
        for (auto* r : pages_) {
            QSizeF mm = pageMm(r);
            QRectF target(x, gap, mm.width() * pxPerMm_, mm.height() * pxPerMm_);
            p.fillRect(target, Qt::white);
            r->render(&p, target);
            x += int(target.width()) + gap;
        }
    }

private:
    static QSizeF pageMm(QSvgRenderer* r)
    {
        QRectF box = r->viewBoxF();
        return box.isEmpty() ? QSizeF(210, 297) : QSizeF(box.width() / 10.0, box.height() / 10.0);
    }
    std::vector<QSvgRenderer*> pages_;
    double pxPerMm_ = 3;
};

ReportPreview::ReportPreview(std::vector<std::string> files, const QString& jobName, QWidget* parent)
    : QDialog(parent), files_(std::move(files)), jobName_(jobName)
{
    setWindowTitle(QStringLiteral("Report Preview"));
    for (auto& f : files_)
        renderers_.push_back(std::make_unique<QSvgRenderer>(QString::fromStdString(f)));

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
    pageBox_ = new QSpinBox(this);
    pageBox_->setRange(1, std::max(1, pageCount()));
    pageBox_->setToolTip(QStringLiteral("Gehe zu Seite"));
    bar->addWidget(pageBox_);
    ofLabel_ = new QLabel(QStringLiteral("von %1").arg(pageCount()), this);
    bar->addWidget(ofLabel_);
    QToolButton* next = button(QStringLiteral(">"), QStringLiteral("Nächste Seite"));
    QToolButton* last = button(QStringLiteral(">|"), QStringLiteral("Letzte Seite"));
    bar->addSpacing(12);
    pagesBox_ = new QComboBox(this);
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

    connect(printButton, &QToolButton::clicked, this, &ReportPreview::print);
    connect(pdfButton, &QToolButton::clicked, this, &ReportPreview::savePdf);
    connect(first, &QToolButton::clicked, this, [this] { showPage(1); });
    connect(prev, &QToolButton::clicked, this, [this] { showPage(current_ - pagesAtOnce_); });
    connect(next, &QToolButton::clicked, this, [this] { showPage(current_ + pagesAtOnce_); });
    connect(last, &QToolButton::clicked, this, [this] { showPage(pageCount()); });
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { showPage(v); });
    connect(zoomBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setZoom(zoomBox_->itemData(i).toInt()); });
    connect(pagesBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setPagesAtOnce(pagesBox_->itemData(i).toInt()); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    resize(900, 1000);
    // The preview keeps its place and size in the INI file.
    IniManager::WindowGeometry g;
    if (AppIni().loadGeometry(geometryKey, g)) {
        if (g.width > 0 && g.height > 0)
            resize(g.width, g.height);
        move(g.x, g.y);
    }
    refresh();
}

ReportPreview::~ReportPreview()
{
    IniManager::WindowGeometry g;
    g.x = pos().x();
    g.y = pos().y();
    g.width = width();
    g.height = height();
    AppIni().saveGeometry(geometryKey, g);
}

QWidget* ReportPreview::pageArea() const { return view_; }

void ReportPreview::showPage(int page)
{
    current_ = std::clamp(page, 1, std::max(1, pageCount()));
    refresh();
}

void ReportPreview::setZoom(int percent)
{
    zoom_ = std::max(0, percent);
    refresh();
}

void ReportPreview::setPagesAtOnce(int n)
{
    pagesAtOnce_ = std::max(1, n);
    refresh();
}

void ReportPreview::refresh()
{
    if (pageBox_->value() != current_) {
        QSignalBlocker block(pageBox_);
        pageBox_->setValue(current_);
    }
    std::vector<QSvgRenderer*> shown;
    for (int i = current_; i < current_ + pagesAtOnce_ && i <= pageCount(); ++i)
        shown.push_back(renderers_[size_t(i - 1)].get());
    double pxPerMm;
    if (zoom_ > 0) {
        pxPerMm = logicalDpiX() / 25.4 * zoom_ / 100.0;
    } else {
        const int n = std::max<int>(1, int(shown.size()));
        const double available = scroll_->viewport()->width() - 12.0 * (n + 1);
        pxPerMm = std::max(1.0, available / (210.0 * n));
    }
    view_->setPages(std::move(shown), pxPerMm);
}

bool ReportPreview::printOn(QPrinter& printer)
{
    printer.setDocName(jobName_);
    if (!printPageFiles(files_, printer)) {
        Message("Der Bericht konnte nicht gedruckt werden.", "Drucken", Icon::Exclamation);
        return false;
    }
    printed_ = true;
    return true;
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!files_.empty())
        printer.setPageSize(pageSizeOfFile(files_.front()));
    printer.setFullPage(true);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printOn(printer))
        accept();
}

void ReportPreview::savePdf()
{
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Als PDF speichern"), jobName_ + ".pdf",
                                                QStringLiteral("PDF-Dateien (*.pdf)"));
    if (name.isEmpty())
        return;
    if (!printPageFilesToPdf(files_, name.toStdString()))
        Message("Die PDF-Datei konnte nicht geschrieben werden.", "PDF", Icon::Exclamation);
    else
        printed_ = true;
}

bool showReportPreview(const std::vector<std::string>& files, const QString& jobName, QWidget* parent)
{
    ReportPreview preview(files, jobName, parent);
    preview.exec();
    return preview.printed();
}

} // namespace qav::report

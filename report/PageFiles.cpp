#include "report/PageFiles.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

namespace qav::report {

namespace {
constexpr double unitsPerMm = 10.0; // drawing unit: 0.1 mm (254 dpi)

QFont qfont(const Font& f)
{
    QFont font(QString::fromStdString(f.family));
    font.setPointSizeF(f.points);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}
} // namespace

PageFiles::PageFiles() : folder_(std::make_unique<TempFolder>("qav-pages-")) {}

PageFiles::~PageFiles() = default;

const std::string& PageFiles::folder() const
{
    static const std::string none;
    return folder_ ? folder_->path() : none;
}

void PageFiles::clear()
{
    files_.clear();
    if (folder_)
        folder_->remove();
}

void paintPage(QPainter& painter, const Page& page)
{
    painter.save();
    QPen pen(Qt::black);
    pen.setWidthF(0.2 * unitsPerMm);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (auto& item : page.items) {
        const QRectF rect(item.x * unitsPerMm, item.y * unitsPerMm, item.w * unitsPerMm, item.h * unitsPerMm);
        switch (item.kind) {
        case PageItem::Line:
            painter.drawLine(QPointF(rect.left(), rect.top()), QPointF(rect.right(), rect.bottom()));
            break;
        case PageItem::Box: painter.drawRect(rect); break;
        case PageItem::Image: {
            QImage image(QString::fromStdString(item.text));
            if (!image.isNull())
                painter.drawImage(rect, image);
            break;
        }
        case PageItem::Text: {
            painter.setFont(qfont(item.font));
            int flags = Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine;
            QRectF box = rect;
            if (item.w <= 0)
                box.setWidth((page.width - item.x) * unitsPerMm);
            switch (item.align) {
            case Align::Left: flags |= Qt::AlignLeft; break;
            case Align::Right: flags |= Qt::AlignRight; break;
            case Align::Center: flags |= Qt::AlignHCenter; break;
            }
            painter.drawText(box, flags, QString::fromStdString(item.text));
            break;
        }
        }
    }
    painter.restore();
}

QByteArray pageSvg(const Page& page)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setResolution(254);
    const QSize size(int(page.width * unitsPerMm), int(page.height * unitsPerMm));
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    {
        QPainter painter(&svg);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        paintPage(painter, page);
    }
    return buffer.data();
}

bool SvgPageWriter::addPage(Page&& page)
{
    QElapsedTimer timer;
    timer.start();
    char name[32];
    std::snprintf(name, sizeof name, "PAGE%04d.SVG", page.index);
    const std::string path = files_.folder() + "/" + name;
    QFile file(QString::fromStdString(path));
    const QByteArray svg = pageSvg(page);
    bool written = file.open(QIODevice::WriteOnly) && file.write(svg) == svg.size() && file.flush();
    file.close();
    nanos_ += timer.nsecsElapsed();
    if (!written) {
        error_ = "Die Seite " + std::to_string(page.index) + " konnte nicht geschrieben werden: " +
                 file.errorString().toStdString();
        file.remove();
        return false;
    }
    files_.add(path);
    return true;
}

} // namespace qav::report

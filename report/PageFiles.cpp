#include "report/PageFiles.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QFontMetricsF>
#include <initializer_list>
#include <map>
#include <utility>
#include <tuple>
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

namespace {

void appendEscaped(QByteArray& out, const std::string& text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

void appendNumber(QByteArray& out, double v)
{
    out += QByteArray::number(v, 'f', 1);
}

// Appends ` name="value"` for each pair, values in drawing units with one decimal.
void appendAttributes(QByteArray& out, std::initializer_list<std::pair<const char*, double>> attributes)
{
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        appendNumber(out, value);
        out += '"';
    }
}

// The font's ascent in drawing units: SVG places text by its baseline, pages by its top.
double ascentOf(const Font& f)
{
    static thread_local std::map<std::tuple<std::string, double, bool, bool>, double> cache;
    auto key = std::make_tuple(f.family, f.points, f.bold, f.italic);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    QFont font = qfont(f);
    font.setPixelSize(1000); // measured in em thousandths, whatever the screen's resolution
    double ascent = QFontMetricsF(font).ascent() / 1000.0 * f.points * 25.4 / 72.0 * unitsPerMm;
    cache.emplace(key, ascent);
    return ascent;
}

// An image file as a data URL (PNG), so that a page file carries its images with it.
QByteArray imageData(const std::string& file)
{
    static thread_local std::map<std::string, QByteArray> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return it->second;
    QByteArray data;
    QImage image(QString::fromStdString(file));
    if (!image.isNull()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        data = "data:image/png;base64," + data.toBase64();
    }
    cache.emplace(file, data);
    return data;
}

} // namespace

QByteArray pageSvg(const Page& page)
{
    const double width = page.width * unitsPerMm, height = page.height * unitsPerMm;
    QByteArray out;
    out.reserve(int(page.items.size()) * 120 + 512);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.2\" baseProfile=\"tiny\" width=\"";
    appendNumber(out, page.width);
    out += "mm\" height=\"";
    appendNumber(out, page.height);
    out += "mm\" viewBox=\"0 0 ";
    appendNumber(out, width);
    out += ' ';
    appendNumber(out, height);
    out += "\">\n<rect x=\"0\" y=\"0\"";
    appendAttributes(out, {{"width", width}, {"height", height}});
    out += " fill=\"#ffffff\"/>\n";
    for (auto& item : page.items) {
        const double x = item.x * unitsPerMm, y = item.y * unitsPerMm;
        const double w = item.w * unitsPerMm, h = item.h * unitsPerMm;
        switch (item.kind) {
        case PageItem::Line:
            out += "<line";
            appendAttributes(out, {{"x1", x}, {"y1", y}, {"x2", x + w}, {"y2", y + h}});
            out += " stroke=\"#000000\" stroke-width=\"2\"/>\n";
            break;
        case PageItem::Box:
            out += "<rect";
            appendAttributes(out, {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
            out += " fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
            break;
        case PageItem::Image: {
            QByteArray data = imageData(item.text);
            if (data.isEmpty())
                break;
            out += "<image";
            appendAttributes(out, {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
            out += " preserveAspectRatio=\"none\" xlink:href=\"";
            out += data;
            out += "\"/>\n";
            break;
        }
        case PageItem::Text: {
            double tx = x;
            const char* anchor = nullptr;
            if (item.align == Align::Right && w > 0) {
                tx = x + w;
                anchor = "end";
            } else if (item.align == Align::Center && w > 0) {
                tx = x + w / 2;
                anchor = "middle";
            }
            out += "<text xml:space=\"preserve\"";
            appendAttributes(out, {{"x", tx}, {"y", y + ascentOf(item.font)}});
            out += " font-family=\"";
            appendEscaped(out, item.font.family);
            out += "\" font-size=\"";
            out += QByteArray::number(item.font.points * 25.4 / 72.0 * unitsPerMm, 'f', 2);
            out += '"';
            if (item.font.bold)
                out += " font-weight=\"bold\"";
            if (item.font.italic)
                out += " font-style=\"italic\"";
            if (anchor) {
                out += " text-anchor=\"";
                out += anchor;
                out += '"';
            }
            out += '>';
            appendEscaped(out, item.text);
            out += "</text>\n";
            break;
        }
        }
    }
    out += "</svg>\n";
    return out;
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

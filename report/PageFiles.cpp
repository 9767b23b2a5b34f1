/*
 * Turns laid-out pages into SVG files, reads those files back into pages and draws pages with a
 * painter into a PDF. During a run SvgPageWriter::addPage takes a page, writes the text pageSvg
 * makes of it into the folder PageFiles owns, and records the path. Later writePagesPdf goes
 * through such paths, has parsePageSvg rebuild the page and paintPage draw it. pageSvg and
 * parsePageSvg are two halves of one private format: elements, units and attribute spelling must
 * change in both together. A Page measures in millimetres, the SVG coordinates and the painter in
 * tenths of a millimetre.
 */
#include "report/PageFiles.h"

#include "report/TextMeasure.h"
#include "ui/FixedColours.h"
#include "runtime/FileUtil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <QFontMetricsF>
#include <initializer_list>
#include <map>
#include <utility>
#include <tuple>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <cerrno>
#include <cstring>

namespace qav::report {

namespace {
// Multiplying by this turns page millimetres into drawing units, dividing turns them back: 210 mm
// are 2100 units.
constexpr double unitsPerMm = 10.0; // drawing unit: 0.1 mm (254 dpi)
// imageData writes this prefix, isEmbeddedImage tests for it and imageOf skips exactly its length,
// so the three have to share one constant.
constexpr const char* dataUrlPrefix = "data:image/png;base64,";

// Whether an image reference is PNG data carried in the page itself.
bool isEmbeddedImage(std::string_view source)
{
    // substr cuts at the end of the source, so a reference shorter than the prefix compares
    // unequal instead of being read past its end.
    return source.substr(0, std::strlen(dataUrlPrefix)) == dataUrlPrefix;
}

// The picture of an image item: the PNG data a page file carries, and nothing else. Page
// files come back from archives that anyone who may write the archive table can make, so
// a reference to any other file (a path, a URL, data of another kind) is never followed:
// it shows nothing.
QImage imageOf(const std::string& source)
{
    if (!isEmbeddedImage(source))
        return {};
    // One cache per thread, so no lock is needed. The key is the whole data URL: a logo repeated
    // on many pages is decoded once while its entry lasts.
    static thread_local std::map<std::string, QImage> cache;
    auto it = cache.find(source);
    if (it != cache.end())
        return it->second;
    QImage image;
    // fromRawData wraps the base64 characters without copying them, which works because fromBase64
    // has made its own array before source can go away. Data that does not decode leaves a null
    // image; it is cached like any other and paintPage skips it.
    image.loadFromData(QByteArray::fromBase64(QByteArray::fromRawData(
                           source.data() + std::strlen(dataUrlPrefix), int(source.size() - std::strlen(dataUrlPrefix)))),
                       "PNG");
    // Emptied as a whole once it holds 17 pictures, which bounds the memory of long runs. Pictures
    // already returned are copies sharing their pixels, so they outlive the clearing.
    if (cache.size() > 16)
        cache.clear();
    cache.emplace(source, image);
    return image;
}
} // namespace

namespace {
// Used both to name new folders and to find left-over ones; were the two to differ,
// removeStalePageFolders would miss the folders the constructor makes.
constexpr const char* kPageFolderKind = "qav-pages-";
} // namespace

PageFiles::PageFiles() : folder_(std::make_unique<TempFolder>(processFolderPrefix(kPageFolderKind))) {}

int removeStalePageFolders(const std::string& tempDir) { return removeStaleFolders(kPageFolderKind, tempDir); }

PageFiles::~PageFiles() = default;

const std::string& PageFiles::folder() const
{
    // The function returns a reference, so the answer for a missing folder needs a string that
    // outlives the call.
    static const std::string none;
    return folder_ ? folder_->path() : none;
}

void PageFiles::clear()
{
    files_.clear();
    if (folder_)
        folder_->remove();
}

void PageFiles::clearBeside()
{
    // Swapping with an empty temporary gives the list's memory back at once, where clear() would
    // keep the capacity.
    std::vector<std::string>().swap(files_);
    if (folder_)
        folder_->removeBeside();
}

void paintPage(QPainter& painter, const Page& page)
{
    // Paired with the restore at the end, so that the pen, brush and fonts set here do not leak
    // into the caller's further drawing.
    painter.save();
    QPen pen(ui::colours::printedPage().text());
    // 0.2 mm are 2 units, the same width as the stroke-width="2" that pageSvg writes for lines and
    // boxes.
    pen.setWidthF(0.2 * unitsPerMm);
    painter.setPen(pen);
    // Without a brush a box is an outline and does not cover the items drawn before it.
    painter.setBrush(Qt::NoBrush);
    for (auto& item : page.items) {
        const QRectF rect(item.x * unitsPerMm, item.y * unitsPerMm, item.w * unitsPerMm, item.h * unitsPerMm);
        switch (item.kind) {
        case PageItem::Line:
            // For a line, w and h are the offset from its start to its end. They may be negative,
            // since QRectF does not reorder its corners: right() is simply x + w.
            painter.drawLine(QPointF(rect.left(), rect.top()), QPointF(rect.right(), rect.bottom()));
            break;
        case PageItem::Box: painter.drawRect(rect); break;
        case PageItem::Image: {
            const QImage image = imageOf(item.text);
            if (!image.isNull())
                painter.drawImage(rect, image);
            break;
        }
        case PageItem::Text: {
            painter.setFont(pageFont(item.font, *painter.device()));
            // The engine cut the text to its box; what still runs over (a page of an older
            // run) is clipped at the box's sides.
            int flags = Qt::AlignTop | Qt::TextSingleLine;
            QRectF box = rect;
            // A text without a width gets the room up to the right edge of the page: at x = 20 mm
            // on a 210 mm sheet the box is 1900 units wide.
            if (item.w <= 0)
                box.setWidth((page.width - item.x) * unitsPerMm);
            // drawText clips at the box, so one lower than a line of its font is raised to the
            // line height; otherwise the letters would lose their lower parts.
            box.setHeight(std::max(box.height(), lineHeight(item.font) * unitsPerMm));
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

// Serves element content and double-quoted attribute values alike, hence the quote is escaped too.
// Going byte by byte is enough for UTF-8, whose multi-byte characters contain no ASCII bytes.
// PageSvgReader::resolve is the way back.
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

// QByteArray::number writes a decimal point whatever the locale, as SVG and from_chars expect. One
// decimal of a drawing unit is 0.01 mm: 12.34 mm are written as 123.4.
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
double ascentOf(const Font& f) { return fontAscent(f) * unitsPerMm; }

// An image file as a data URL (PNG), so that a page file carries its images with it.
QByteArray imageData(const std::string& file)
{
    // Keyed by path and kept per thread: a picture used on many pages is read and encoded once. A
    // file that cannot be loaded is remembered as empty data, so it is not tried again for each
    // page.
    static thread_local std::map<std::string, QByteArray> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return it->second;
    QByteArray data;
    // Whatever format the file has, it is encoded anew as PNG, so that the type named in the
    // prefix is true. The buffer fills data with the PNG bytes, which are then replaced by prefix
    // and base64 text.
    QImage image(QString::fromStdString(file));
    if (!image.isNull()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        data = dataUrlPrefix + data.toBase64();
    }
    cache.emplace(file, data);
    return data;
}

} // namespace

// Items are written in their order on the page, which is also the order of painting: later ones
// lie over earlier ones, and parsePageSvg keeps that order.
QByteArray pageSvg(const Page& page)
{
    const double width = page.width * unitsPerMm, height = page.height * unitsPerMm;
    QByteArray out;
    // An estimate that saves regrowing for pages of plain text: 40 items reserve 5312 bytes.
    // Embedded images make the array grow beyond it.
    out.reserve(int(page.items.size()) * 120 + 512);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.2\" baseProfile=\"tiny\" width=\"";
    // The size attributes are in millimetres, the viewBox in drawing units; together they make one
    // SVG unit a tenth of a millimetre. A 210 x 297 mm sheet gets viewBox "0 0 2100.0 2970.0", and
    // parsePageSvg takes the page size from there.
    appendNumber(out, page.width);
    out += "mm\" height=\"";
    appendNumber(out, page.height);
    out += "mm\" viewBox=\"0 0 ";
    appendNumber(out, width);
    out += ' ';
    appendNumber(out, height);
    // The white sheet has to come before the boxes and carry a fill other than "none", because
    // parsePageSvg takes the first such rect for the background and drops it.
    out += "\">\n<rect x=\"0\" y=\"0\"";
    appendAttributes(out, {{"width", width}, {"height", height}});
    out += " fill=\"#ffffff\"/>\n";
    for (auto& item : page.items) {
        const double x = item.x * unitsPerMm, y = item.y * unitsPerMm;
        const double w = item.w * unitsPerMm, h = item.h * unitsPerMm;
        switch (item.kind) {
        case PageItem::Line:
            out += "<line";
            // SVG wants the absolute end point where the page stores an offset; parsePageSvg
            // subtracts the start again.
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
            // A picture that could not be loaded leaves no element behind; the rest of the page is
            // still written.
            if (data.isEmpty())
                break;
            out += "<image";
            appendAttributes(out, {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
            // Stretches the picture to its box as drawImage does in paintPage, instead of keeping
            // its proportions.
            out += " preserveAspectRatio=\"none\" xlink:href=\"";
            out += data;
            out += "\"/>\n";
            break;
        }
        case PageItem::Text: {
            double tx = x;
            const char* anchor = nullptr;
            // The box itself is not written, just the point the text is aligned at. For a box at x
            // = 100 mm, 40 mm wide, that is 1400 units when right-aligned and 1200 when centred.
            // Without a width there is no such point, and the text starts at x.
            if (item.align == Align::Right && w > 0) {
                tx = x + w;
                anchor = "end";
            } else if (item.align == Align::Center && w > 0) {
                tx = x + w / 2;
                anchor = "middle";
            }
            // Without xml:space="preserve" a viewer would collapse runs of blanks inside the text.
            out += "<text xml:space=\"preserve\"";
            appendAttributes(out, {{"x", tx}, {"y", y + ascentOf(item.font)}});
            out += " font-family=\"";
            appendEscaped(out, item.font.family);
            out += "\" font-size=\"";
            // A point is 25.4/72 mm, so 10 points become 35.28 units. The second decimal lets
            // parsePageSvg recover the point size by rounding.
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

namespace {

// A reader of the page files' own SVG: elements with their attributes (values in double
// quotes, the five entities of XML and character references), the content of <text>.
// It knows nothing of SVG beyond what pageSvg writes.
class PageSvgReader {
public:
    // The reader keeps a view, not a copy: the SVG bytes have to outlive it and the elements it
    // fills.
    explicit PageSvgReader(std::string_view svg) : s_(svg) {}

    // Name and attributes are raw slices of the input. Attribute values still contain their
    // entities, so a value that may hold some, such as the font family, has to go through resolve.
    struct Element {
        std::string_view name;
        std::vector<std::pair<std::string_view, std::string_view>> attributes;
        std::string text; // the content of a text element, entities resolved
    };

    // The next element; false at the end or on malformed input (failed() tells).
    bool next(Element& e)
    {
        while (true) {
            const size_t open = s_.find('<', pos_);
            // Running out of tags is the regular end, so failed_ stays unset here, unlike at the
            // other exits that return false.
            if (open == std::string_view::npos)
                return false;
            pos_ = open + 1;
            if (pos_ >= s_.size())
                return fail();
            const char c = s_[pos_];
            // The XML declaration and closing tags carry nothing for a page and are skipped up to
            // their '>'.
            if (c == '?' || c == '!' || c == '/') {
                const size_t close = s_.find('>', pos_);
                if (close == std::string_view::npos)
                    return fail();
                pos_ = close + 1;
                continue;
            }
            // The caller passes the same element again and again, so what the previous tag left in
            // it has to go first.
            e.attributes.clear();
            e.text.clear();
            const size_t nameEnd = s_.find_first_of(" \t\r\n/>", pos_);
            if (nameEnd == std::string_view::npos)
                return fail();
            e.name = s_.substr(pos_, nameEnd - pos_);
            pos_ = nameEnd;
            bool empty = false;
            // Each round skips blanks and then either ends the tag at '>' or '/>' or takes one
            // attribute.
            while (true) {
                pos_ = s_.find_first_not_of(" \t\r\n", pos_);
                if (pos_ == std::string_view::npos)
                    return fail();
                if (s_[pos_] == '>') {
                    ++pos_;
                    break;
                }
                if (s_[pos_] == '/') {
                    if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '>')
                        return fail();
                    pos_ += 2;
                    empty = true;
                    break;
                }
                // The opening quote has to follow the '=' directly. In x1="12.0" the name runs up
                // to the '=', and the value starts two characters after it and ends before the
                // next quote; quotes within a value arrive as &quot;.
                const size_t eq = s_.find('=', pos_);
                if (eq == std::string_view::npos || eq + 1 >= s_.size() || s_[eq + 1] != '"')
                    return fail();
                const size_t valueEnd = s_.find('"', eq + 2);
                if (valueEnd == std::string_view::npos)
                    return fail();
                e.attributes.emplace_back(s_.substr(pos_, eq - pos_), s_.substr(eq + 2, valueEnd - eq - 2));
                pos_ = valueEnd + 1;
            }
            if (!empty && e.name == "text") {
                // pageSvg escapes '<' in texts, so the first "</text>" is the real end of the
                // content. The 7 added below is the length of that tag.
                const size_t close = s_.find("</text>", pos_);
                if (close == std::string_view::npos)
                    return fail();
                if (!resolve(s_.substr(pos_, close - pos_), e.text))
                    return fail();
                pos_ = close + 7;
            }
            return true;
        }
    }

    bool failed() const { return failed_; }

    // A missing attribute and an empty one both give an empty view; callers cannot tell them
    // apart.
    static std::string_view value(const Element& e, std::string_view name)
    {
        for (auto& [n, v] : e.attributes)
            if (n == name)
                return v;
        return {};
    }

    // A missing or unreadable number counts as 0 and is not reported as an error. from_chars
    // expects a decimal point whatever the locale, matching appendNumber.
    static double number(const Element& e, std::string_view name)
    {
        const std::string_view v = value(e, name);
        double d = 0;
        std::from_chars(v.data(), v.data() + v.size(), d);
        return d;
    }

    // Text with its entities and character references resolved (UTF-8).
    static bool resolve(std::string_view in, std::string& out)
    {
        out.clear();
        out.reserve(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] != '&') {
                out += in[i];
                continue;
            }
            // An '&' without a following ';' makes the whole text invalid, as does an entity not
            // listed below.
            const size_t end = in.find(';', i);
            if (end == std::string_view::npos)
                return false;
            const std::string_view entity = in.substr(i + 1, end - i - 1);
            if (entity == "amp")
                out += '&';
            else if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.size() > 1 && entity[0] == '#') {
                // Decimal and hexadecimal references are both read: &#228; and &#xE4; give the
                // same letter.
                const bool hex = entity[1] == 'x' || entity[1] == 'X';
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                uint32_t code = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // The digits must be used up completely, so "&#12z;" and "&#x;" are refused, as
                // are 0 and numbers beyond the last Unicode code point.
                if (ec != std::errc() || p != digits.data() + digits.size() || code == 0 || code > 0x10FFFF)
                    return false;
                const char32_t ch = code;
                out += QString::fromUcs4(&ch, 1).toStdString();
            } else {
                return false;
            }
            // Moves to the ';', which the loop's own increment then steps over.
            i = end;
        }
        return true;
    }

private:
    bool fail()
    {
        // The flag is what lets parsePageSvg tell damaged input from the regular end, since next
        // returns false for both.
        failed_ = true;
        return false;
    }

    std::string_view s_;
    size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace

bool parsePageSvg(const QByteArray& svg, Page& page)
{
    // Reset first, because writePagesPdf reuses one page for all its files. When parsing fails
    // later on, the page holds what was read so far and is not to be used.
    page = Page{};
    PageSvgReader reader(std::string_view(svg.constData(), size_t(svg.size())));
    PageSvgReader::Element e;
    if (!reader.next(e) || e.name != "svg")
        return false;
    {
        // viewBox="0 0 width height" in drawing units.
        std::string_view box = PageSvgReader::value(e, "viewBox");
        // Of the four numbers the first two, the origin, are read and ignored. "0 0 2100.0 2970.0"
        // gives a page of 210 x 297 mm; fewer than four numbers mean it is no page file.
        double v[4] = {};
        for (double& d : v) {
            const size_t at = box.find_first_not_of(' ');
            if (at == std::string_view::npos)
                return false;
            box.remove_prefix(at);
            auto [p, ec] = std::from_chars(box.data(), box.data() + box.size(), d);
            if (ec != std::errc())
                return false;
            box.remove_prefix(size_t(p - box.data()));
        }
        page.width = v[2] / unitsPerMm;
        page.height = v[3] / unitsPerMm;
    }
    // Captures the element by reference, so each call reads from the tag the loop has just
    // fetched.
    auto mm = [&](std::string_view name) { return PageSvgReader::number(e, name) / unitsPerMm; };
    bool background = false;
    Font font;
    while (reader.next(e)) {
        PageItem item;
        if (e.name == "line") {
            item.kind = PageItem::Line;
            item.x = mm("x1");
            item.y = mm("y1");
            item.w = mm("x2") - item.x;
            item.h = mm("y2") - item.y;
        } else if (e.name == "rect") {
            // Boxes are written with fill="none", so the first rect filled otherwise is the sheet;
            // any later filled rect is kept as a box.
            if (!background && PageSvgReader::value(e, "fill") != "none") {
                background = true; // the white sheet under everything
                continue;
            }
            item.kind = PageItem::Box;
            item.x = mm("x");
            item.y = mm("y");
            item.w = mm("width");
            item.h = mm("height");
        } else if (e.name == "image") {
            item.kind = PageItem::Image;
            item.x = mm("x");
            item.y = mm("y");
            item.w = mm("width");
            item.h = mm("height");
            item.text = PageSvgReader::value(e, "xlink:href");
            if (!isEmbeddedImage(item.text))
                continue; // only embedded data is ever shown (see imageOf)
        } else if (e.name == "text") {
            item.kind = PageItem::Text;
            // Font sizes are written in drawing units with two decimals.
            const double size = PageSvgReader::number(e, "font-size");
            // Undoes the conversion in pageSvg: 35.28 units come to 10.0006 points, which rounding
            // to hundredths makes 10 again. Without it the font would differ slightly from the one
            // the page was laid out with.
            font.points = std::round(size * 72.0 / (25.4 * unitsPerMm) * 100.0) / 100.0;
            std::string family;
            if (!PageSvgReader::resolve(PageSvgReader::value(e, "font-family"), family))
                return false;
            font.family = std::move(family);
            font.bold = PageSvgReader::value(e, "font-weight") == "bold";
            font.italic = PageSvgReader::value(e, "font-style") == "italic";
            item.font = font;
            const double anchor = mm("x");
            const std::string_view align = PageSvgReader::value(e, "text-anchor");
            if (align == "end") {
                // The original box is not in the file. One from the left edge of the page to the
                // anchor ends the text at the same point.
                item.align = Align::Right;
                item.x = 0;
                item.w = anchor;
            } else if (align == "middle") {
                // The widest box centred on the anchor that stays on the page: at 120 mm on a 210
                // mm sheet half is 90, giving a box from 30 to 210 mm. An anchor off the page
                // gives width 0 rather than a negative one.
                const double half = std::max(0.0, std::min(anchor, page.width - anchor));
                item.align = Align::Center;
                item.x = anchor - half;
                item.w = 2 * half;
            } else {
                item.x = anchor;
            }
            // The file holds the baseline, the page wants the top of the text. The font has to be
            // restored before this line, as its ascent is subtracted here.
            item.y = mm("y") - fontAscent(item.font);
            item.h = lineHeight(item.font);
            item.text = std::move(e.text);
        } else {
            // Unknown elements are passed over without making the file invalid.
            continue;
        }
        page.items.push_back(std::move(item));
    }
    // The loop also ends on malformed input, so the flag decides whether the page is complete.
    return !reader.failed();
}

bool readPageFile(const std::string& file, Page& page)
{
    QFile in(QString::fromStdString(file));
    // A file that cannot be opened leaves the page as it was; one that can is parsed into a
    // freshly reset page.
    return in.open(QIODevice::ReadOnly) && parsePageSvg(in.readAll(), page);
}

namespace {

// The bytes of a PDF into a file beside its target, in blocks; after the first write that
// fails nothing more is written and the file keeps the cause.
class AsideDevice : public QIODevice {
public:
    // QPdfWriter needs an open device. It is unbuffered because block_ already collects the small
    // writes; the file has to outlive the device.
    explicit AsideDevice(AsideFile& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Writes what is left; false when any write failed.
    bool finish() { return flush() && !failed_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (failed_)
            return -1;
        block_.append(data, size_t(size));
        // Bytes are reported as written once they are in the block, and reach the file when 65536
        // have gathered. A write error can therefore show up late, which is why finish has to be
        // called and its result checked.
        if (block_.size() >= kBlock && !flush())
            return -1;
        return size;
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    bool flush()
    {
        if (!failed_ && !block_.empty() && !file_.write(block_))
            failed_ = true;
        // Dropped after a failure too, so that the block does not grow for a file that can no
        // longer be completed.
        block_.clear();
        return !failed_;
    }
    AsideFile& file_;
    std::string block_;
    bool failed_ = false;
};

} // namespace

bool writePagesPdf(const std::vector<std::string>& files, const std::string& pdfPath, const QString& title,
                   std::string* error, const std::function<bool(size_t pagesDrawn)>& going)
{
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (files.empty())
        return fail("Der Bericht hat keine Seiten.");
    // Written beside and put in place at the end: a failed run leaves no half file.
    AsideFile out(pdfPath);
    if (!out.open())
        return fail(out.error());
    Page page;
    // The first page is read before painting begins, because the writer needs its size for the
    // first sheet.
    if (!readPageFile(files.front(), page))
        return fail("Die Seitendatei " + files.front() + " kann nicht gelesen werden.");
    // Declared after the file and before writer and painter: on an early return they are destroyed
    // in reverse, so the painter ends while everything it writes to still exists.
    AsideDevice device(out);
    QPdfWriter pdf(&device);
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("Provisionsabrechnung"));
    // 254 dpi make one painter unit a tenth of a millimetre, as paintPage expects, and with zero
    // margins the origin is the corner of the sheet.
    pdf.setResolution(int(25.4 * unitsPerMm));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageSize(QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter));
    QPainter painter;
    // If writing the file was the cause, its own message is given; otherwise a general
    // input/output error naming the target.
    if (!painter.begin(&pdf))
        return fail(out.error().empty() ? pdfPath + ": " + fileErrorText(EIO) : out.error());
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            if (!readPageFile(files[i], page)) {
                painter.end();
                return fail("Die Seitendatei " + files[i] + " kann nicht gelesen werden.");
            }
            // Set before newPage, since a new size applies to the sheet begun after it; this lets
            // pages of different sizes share one PDF.
            pdf.setPageSize(QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter));
            pdf.newPage();
        }
        paintPage(painter, page);
        // The count includes the page just drawn, so the first call gets 1.
        if (going && !going(i + 1)) {
            painter.end();
            return fail("Abgebrochen.");
        }
    }
    // Ending the painter makes the writer emit the closing part of the PDF, so it has to come
    // before finish flushes the last block. putInPlace runs only if that flush succeeded.
    painter.end();
    if (!device.finish() || !out.putInPlace())
        return fail(out.error());
    return true;
}

bool SvgPageWriter::addPage(Page&& page)
{
    QElapsedTimer timer;
    timer.start();
    char name[32];
    // At least four digits: page 7 is PAGE0007.SVG, page 12345 is PAGE12345.SVG. Any int fits into
    // the 32 characters.
    std::snprintf(name, sizeof name, "PAGE%04d.SVG", page.index);
    const std::string path = files_.folder() + "/" + name;
    const QByteArray svg = pageSvg(page);
    std::string why;
    const bool written = writeNewFile(path, std::string_view(svg.constData(), size_t(svg.size())), &why);
    // Covers building the SVG as well as writing it, and counts a failed write too.
    nanos_ += timer.nsecsElapsed();
    if (!written) {
        error_ = "Die Seite " + std::to_string(page.index) + " konnte nicht geschrieben werden: " + why;
        return false;
    }
    // Recorded after the write succeeded, so the list names files that were completely written, in
    // the order the pages came in.
    files_.add(path);
    return true;
}

} // namespace qav::report

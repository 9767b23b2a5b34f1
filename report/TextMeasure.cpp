#include "report/TextMeasure.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace qav::report {

namespace {

// Texts are measured at ten times their size on a device of 254 dpi (a pixel is a tenth
// of a millimetre), so a measured unit is a hundredth of a millimetre.
constexpr double measureScale = 10.0;
constexpr double unitsPerMm = 100.0;

QFont baseFont(const Font& f)
{
    QFont font(QString::fromStdString(f.family));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    // Unhinted: advances scale with the size, so a width measured here holds at any zoom.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

const QImage& measureDevice()
{
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setDotsPerMeterX(10000);
        image.setDotsPerMeterY(10000);
        return image;
    }();
    return device;
}

class Measure {
public:
    explicit Measure(const Font& f)
    {
        QFont font = baseFont(f);
        font.setPointSizeF(f.points * measureScale);
        metrics_ = std::make_unique<QFontMetricsF>(font, &measureDevice());
        latin_.fill(-1);
    }

    double width(const QString& text) const { return metrics_->horizontalAdvance(text) / unitsPerMm; }
    double ascent() const { return metrics_->ascent() / unitsPerMm; }
    double height() const { return (metrics_->ascent() + metrics_->descent()) / unitsPerMm; }

    // The sum of the characters' own advances (a quick estimate: kerning only narrows).
    double estimate(const QString& text)
    {
        double sum = 0;
        for (QChar c : text)
            sum += charWidth(c);
        return sum;
    }

private:
    double charWidth(QChar c)
    {
        const char16_t u = c.unicode();
        if (u < latin_.size()) {
            double& w = latin_[u];
            if (w < 0)
                w = metrics_->horizontalAdvance(c) / unitsPerMm;
            return w;
        }
        auto it = other_.find(u);
        if (it == other_.end())
            it = other_.emplace(u, metrics_->horizontalAdvance(c) / unitsPerMm).first;
        return it->second;
    }

    std::unique_ptr<QFontMetricsF> metrics_;
    std::array<double, 256> latin_;
    std::unordered_map<char16_t, double> other_;
};

Measure& measureOf(const Font& f)
{
    // Texts come in runs of one font: the last one is found without a look-up.
    thread_local Font lastFont;
    thread_local Measure* last = nullptr;
    if (last && f.points == lastFont.points && f.bold == lastFont.bold && f.italic == lastFont.italic
        && f.family == lastFont.family)
        return *last;
    thread_local std::map<std::tuple<std::string, double, bool, bool>, std::unique_ptr<Measure>> cache;
    auto key = std::make_tuple(f.family, f.points, f.bold, f.italic);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::make_unique<Measure>(f)).first;
    lastFont = f;
    last = it->second.get();
    return *last;
}

// The number of UTF-16 units of a prefix (or suffix) that does not split a surrogate pair.
int wholeCharacters(const QString& s, int n, bool fromEnd)
{
    if (fromEnd) {
        const int start = s.size() - n;
        if (start > 0 && start < s.size() && s[start].isLowSurrogate())
            --n;
    } else if (n > 0 && n < s.size() && s[n].isLowSurrogate()) {
        --n;
    }
    return n;
}

} // namespace

QFont pageFont(const Font& f, const QPaintDevice& device)
{
    QFont font = baseFont(f);
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 254;
    font.setPointSizeF(f.points * 254.0 / dpi);
    return font;
}

bool canMeasure() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

double textWidth(const Font& font, const std::string& text)
{
    if (!canMeasure() || text.empty())
        return 0;
    return measureOf(font).width(QString::fromStdString(text));
}

double lineHeight(const Font& font)
{
    return canMeasure() ? measureOf(font).height() : font.points * 25.4 / 72.0 * 1.15;
}

double fontAscent(const Font& font)
{
    return canMeasure() ? measureOf(font).ascent() : font.points * 25.4 / 72.0 * 0.9;
}

std::string fitText(const Font& font, const std::string& text, double width, Align align)
{
    if (text.empty() || !canMeasure())
        return text;
    Measure& m = measureOf(font);
    const QString s = QString::fromStdString(text);
    if (m.estimate(s) <= width * 0.95 || m.width(s) <= width)
        return text;
    const bool fromEnd = align == Align::Right;
    auto part = [&](int n) { return fromEnd ? s.right(n) : s.left(n); };
    // The longest part that fits: widths grow with the number of characters.
    int low = 0, high = s.size() - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (m.width(part(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return part(wholeCharacters(s, low, fromEnd)).toStdString();
}

} // namespace qav::report

#pragma once
// Every colour the program fixes instead of taking it from the desktop's palette, and the
// one rule for them: a fixed background comes with the text colour drawn on it, a fixed
// text colour with the background under it. A text on the palette's background in a fixed
// colour (or the reverse) is legible on one palette only; a whole pair reads alike on a
// light and a dark desktop. Surfaces that carry no text (the frame's workspace, the grey
// around a preview's pages, the focus box) are named here too, so that every fixed colour
// is in this one file.
//
// Header only: the report preview, which the archive library carries without the window
// framework, takes its colours from here as well.
#include <QColor>
#include <cmath>
#include <utility>
#include <QPalette>
#include <vector>

namespace qav::ui {

// A text colour and the background it is drawn on, both or neither.
class ColourPair {
public:
    ColourPair() = default; // neither: the palette's own pair
    constexpr ColourPair(QColor text, QColor background) : text_(text), background_(background) {}

    bool isSet() const { return text_.isValid() && background_.isValid(); }
    QColor text() const { return text_; }
    QColor background() const { return background_; }
    bool operator==(const ColourPair&) const = default;

private:
    QColor text_;
    QColor background_;
};

namespace colours {

inline const QColor white{255, 255, 255};
inline const QColor black{0, 0, 0};
// Under a text on a dialog: the light dialog colour, which a light desktop hardly tells apart.
inline const QColor dialogLight{240, 240, 240};

// The entry that has the input focus (also when it is a required one).
inline ColourPair focusedEntry() { return {black, QColor(255, 255, 128)}; }
// The focus indicator "»" beside the focused entry: grey on the dialog's light colour.
inline ColourPair focusIndicator() { return {QColor(128, 128, 128), dialogLight}; }

// The sales-organisation lists: text RGB(64,0,64) on white, every second row RGB(206,255,206),
// selected rows on RGB(151,180,20).
inline ColourPair salesRow() { return {QColor(64, 0, 64), white}; }
inline ColourPair salesAlternateRow() { return {QColor(64, 0, 64), QColor(206, 255, 206)}; }
inline ColourPair salesSelectedRow() { return {QColor(64, 0, 64), QColor(151, 180, 20)}; }
// The tenants' list shades every second row only.
inline ColourPair tenantAlternateRow() { return {black, QColor(206, 255, 206)}; }

// A form's red message line.
inline ColourPair messageLine() { return {QColor(192, 0, 0), dialogLight}; }
// A key field among the fields of a table (the SQL tools' field choice).
inline ColourPair keyField() { return {QColor(0, 0, 255), white}; }
// The calendar's days: the starting date in blue, the others in black, on white.
inline ColourPair calendarStartDay() { return {QColor(0, 0, 255), white}; }
inline ColourPair calendarDay() { return {black, white}; }
// The splash window without its picture, and the texts on it (also on the picture, which is
// light).
inline ColourPair splash() { return {QColor(0x20, 0x28, 0x38), QColor(0xdf, 0xe7, 0xf1)}; }
inline const QColor splashBorder{0x6b, 0x7b, 0x93};

// A printed page: black on the white sheet, whatever the screen shows around it.
inline ColourPair printedPage() { return {black, white}; }

// Surfaces without text.
inline const QColor workspace{0x80, 0x80, 0x80};     // the frame behind its windows
inline const QColor previewSurround{128, 128, 128}; // around a preview's pages (white sheets)
inline const QColor focusBoxFill{255, 255, 0};      // the box around the focused entry
inline const QColor focusBoxBorder{0, 0, 0};

// The drawn icons: each paints its own white ground under its lines.
inline const QColor iconLine{64, 64, 64};
inline const QColor iconTick{0, 128, 0};
inline const QColor iconSheetTop{200, 40, 40};
inline const QColor iconSheetMark{40, 40, 160};

// Every pair above, named, for the check that each one reads.
struct NamedPair {
    const char* name;
    ColourPair pair;
};
inline std::vector<NamedPair> allPairs()
{
    return {{"focusedEntry", focusedEntry()},         {"focusIndicator", focusIndicator()},
            {"salesRow", salesRow()},                 {"salesAlternateRow", salesAlternateRow()},
            {"salesSelectedRow", salesSelectedRow()}, {"tenantAlternateRow", tenantAlternateRow()},
            {"messageLine", messageLine()},           {"keyField", keyField()},
            {"calendarStartDay", calendarStartDay()}, {"calendarDay", calendarDay()},
            {"splash", splash()},
            {"printedPage", printedPage()}};
}

} // namespace colours

// The contrast of two colours as the ratio of their relative luminances (1 to 21).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// Gives a palette the pair for every place a widget draws text on a background: its entry
// (Base/Text), its window (Window/WindowText) and its buttons (Button/ButtonText), in every
// colour group.
inline void setPair(QPalette& palette, const ColourPair& pair)
{
    palette.setColor(QPalette::Base, pair.background());
    palette.setColor(QPalette::Text, pair.text());
    palette.setColor(QPalette::Window, pair.background());
    palette.setColor(QPalette::WindowText, pair.text());
    palette.setColor(QPalette::Button, pair.background());
    palette.setColor(QPalette::ButtonText, pair.text());
}

// The same for one widget (a template, so that the report engine, which has no widgets,
// may include this file).
template <class Widget>
void setPair(Widget* widget, const ColourPair& pair)
{
    QPalette p = widget->palette();
    setPair(p, pair);
    widget->setPalette(p);
}

} // namespace qav::ui

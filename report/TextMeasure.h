#pragma once
// Widths of printed texts. The engine cuts every text to the width of its control with
// these measures, and the page painter draws with the same fonts (unhinted, so that a
// text is as wide on the screen, the printer and in a PDF file as it was measured).
// Fonts need the application object of a GUI program: without one nothing is measured
// (canMeasure() is false and every text counts as fitting).
#include <string>

#include "report/Page.h"

class QFont;
class QPaintDevice;

namespace qav::report {

// The font a page item is drawn with on `device`, whose unit the painter has scaled to a
// tenth of a millimetre (the point size is corrected for the device's resolution).
QFont pageFont(const Font& font, const QPaintDevice& device);

// True when fonts can be measured (a GUI application object exists).
bool canMeasure();

// The advance width of `text` (UTF-8) in the font, in millimetres.
double textWidth(const Font& font, const std::string& text);

// One line of the font (ascent and descent) and its ascent, in millimetres.
double lineHeight(const Font& font);
double fontAscent(const Font& font);

// The longest part of `text` whose width is at most `width` mm: its beginning, or for
// right-aligned text its end (the side that stands at the control's edge stays). The
// text itself when it fits or nothing can be measured; empty when not even one
// character fits.
std::string fitText(const Font& font, const std::string& text, double width, Align align);

} // namespace qav::report

#pragma once
// The layout of a banded report: a page header, a page footer and a page form printed on
// every page, groups nested from the outermost inwards (each with a header and a footer
// band, breaking when its key field changes, and a band that heads the further pages of
// the group), one detail band, and running totals.
// Positions are millimetres relative to the band that holds a control (the page form's
// to the page). A layout knows no tables: controls name values, and the statement that
// runs the report sets those values before each detail row (see ReportEngine.h).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "report/Page.h"

namespace qav::report {

struct Control {
    enum Kind {
        Text,       // a fixed text
        Field,      // the value named by `text`, written under `picture`
        Line,       // a line from (x, y) to (x + w, y + h)
        Box,        // a rectangle
        Image,      // the image file named by `text` (nothing while it has none)
        PageNumber, // the printed page number, written under `picture`
    };
    Kind kind = Text;
    std::string name; // for run-time changes; several controls may share one name (a set)
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    std::string picture;     // a display picture ("@n-12.`2", "@d17"); empty: the value's plain text
    std::string suffix;      // appended when the written value is not empty (" %")
    bool blankWhenZero = false;
    bool hidden = false;
    Font font;
    Align align = Align::Left;

    // Chainable setters for building layouts.
    Control& named(std::string n) { name = std::move(n); return *this; }
    Control& pic(std::string p) { picture = std::move(p); return *this; }
    Control& after(std::string s) { suffix = std::move(s); return *this; }
    Control& blankZero(bool on = true) { blankWhenZero = on; return *this; }
    Control& right() { align = Align::Right; return *this; }
    Control& center() { align = Align::Center; return *this; }
    Control& width(double mm) { w = mm; return *this; }
    Control& size(double points) { font.points = points; return *this; }
    Control& bold(bool on = true) { font.bold = on; return *this; }
    Control& family(std::string f) { font.family = std::move(f); return *this; }
    Control& hide(bool on = true) { hidden = on; return *this; }
};

struct Band {
    std::string name;
    double height = 0;
    bool hidden = false;
    Font font; // the font new controls of the band start with
    std::vector<Control> controls;

    Control& text(double x, double y, std::string text);
    Control& field(double x, double y, double w, std::string valueName);
    Control& line(double x, double y, double w, double h = 0);
    Control& box(double x, double y, double w, double h);
    Control& image(double x, double y, double w, double h);
    Control& pageNumber(double x, double y, double w, std::string picture = "@n4");
};

struct Group {
    std::string name;
    std::string key;        // the value whose change breaks the group
    Band header, footer;
    // Printed at the top of the body of every further page the group runs on to (a letter
    // names its addressee and page there); empty by default.
    Band continued;
    bool pageBreakAfter = false;    // a new page begins after the footer
    bool restartPageNumber = false; // ... and is numbered 1
};

// A running total over the printed detail rows: the sum of a value (or the number of
// rows), reset after the footer of `resetGroup` (never when empty).
struct Total {
    enum Kind { Sum, Count };
    std::string name;
    std::string value;
    std::string resetGroup;
    Kind kind = Sum;
};

struct ReportLayout {
    std::string title; // the print job's name
    double pageWidth = 210, pageHeight = 297;
    double bodyLeft = 25;     // left edge of the page header, body and page footer
    double pageHeaderTop = 0;
    double bodyTop = 54;      // the body runs from here ...
    double bodyBottom = 258;  // ... to here
    double pageFooterTop = 280;
    Band pageHeader, pageFooter, pageForm, detail;
    std::deque<Group> groups; // outermost first (a deque: adding a group keeps references to the others)
    std::vector<Total> totals;

    Group& addGroup(std::string name, std::string key);
    // Passes every fixed text of every band through the function (the run-time translation).
    void translateTexts(const std::function<std::string(const std::string&)>& translate);
    Group* group(const std::string& name);
    void addTotal(std::string name, std::string value, std::string resetGroup, Total::Kind kind = Total::Sum);
};

} // namespace qav::report

#pragma once
// One laid-out page of a report: what the band engine placed on it, in millimetres from
// the page's top left corner. Pages are plain data: the engine makes them, page writers
// turn them into files (SVG) or draw them (preview, printer), tests read them.
#include <string>
#include <vector>

namespace qav::report {

struct Font {
    std::string family = "Arial";
    double points = 8;
    bool bold = false;
    bool italic = false;
};

enum class Align { Left, Right, Center };

struct PageItem {
    enum Kind { Text, Line, Box, Image };
    Kind kind = Text;
    double x = 0, y = 0, w = 0, h = 0; // mm; a line runs from (x, y) to (x + w, y + h)
    std::string text;                  // the text, or the image file
    Font font;
    Align align = Align::Left;
    std::string control;               // name of the control it came from (may be empty)
};

struct Page {
    int index = 0;  // 1, 2, ... through the whole run
    int number = 0; // the printed page number (restarts where a group says so)
    double width = 210, height = 297;
    std::vector<PageItem> items;

    // The texts of the page in the order they were placed.
    std::vector<std::string> texts() const;
    // The first text item of a control, nullptr when none is on the page.
    const PageItem* find(const std::string& control) const;
    // Every text item of a control, in page order.
    std::vector<const PageItem*> findAll(const std::string& control) const;
};

} // namespace qav::report

#pragma once
// Shared by the report and statement tests: the texts a control left on a page, the
// texts that run over their box or into each other (and, through the window test helpers,
// the application object).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "report/Page.h"
#include "report/TextMeasure.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::test {

inline std::vector<std::string> textsOf(const report::Page& page, const std::string& control)
{
    std::vector<std::string> out;
    for (auto* item : page.findAll(control))
        out.push_back(item->text);
    return out;
}

// Where a text item's ink runs across the page, in mm: its measured width placed by its
// alignment within its box (a box without width: from its left edge).
inline std::pair<double, double> inkOf(const report::PageItem& item)
{
    const double width = report::textWidth(item.font, item.text);
    const double box = item.w > 0 ? item.w : width;
    switch (item.align) {
    case report::Align::Right: return {item.x + box - width, item.x + box};
    case report::Align::Center: return {item.x + (box - width) / 2, item.x + (box + width) / 2};
    default: return {item.x, item.x + width};
    }
}

// The faults of a page's texts: a text wider than its box, and two texts whose ink
// meets on the same line. Each fault as a readable line.
inline std::vector<std::string> textFaults(const report::Page& page)
{
    std::vector<std::string> faults;
    std::vector<const report::PageItem*> texts;
    for (auto& item : page.items)
        if (item.kind == report::PageItem::Text)
            texts.push_back(&item);
    auto name = [](const report::PageItem* t) { return "\"" + t->text + "\" (" + t->control + ")"; };
    for (const report::PageItem* t : texts) {
        const double width = report::textWidth(t->font, t->text);
        const double box = t->w > 0 ? t->w : page.width - t->x;
        if (width > box + 1e-6)
            faults.push_back(name(t) + " is " + std::to_string(width) + " mm wide in a box of " + std::to_string(box));
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const report::PageItem* a = texts[i];
            const report::PageItem* b = texts[j];
            // The middle of each line: descenders and accents may touch the next line.
            const double top = std::max(a->y + 0.2 * a->h, b->y + 0.2 * b->h);
            const double bottom = std::min(a->y + 0.8 * a->h, b->y + 0.8 * b->h);
            if (bottom <= top)
                continue;
            const auto [a0, a1] = inkOf(*a);
            const auto [b0, b1] = inkOf(*b);
            if (std::min(a1, b1) - std::max(a0, b0) > 0.05)
                faults.push_back(name(a) + " meets " + name(b) + " at y " + std::to_string(a->y));
        }
    return faults;
}

} // namespace qav::test

/*
 * Builds report layouts in memory and searches laid-out pages. The Band methods funnel into one
 * helper that appends a control and hands it back for chained setters; groups and totals are
 * appended to the layout in call order. The Page methods only read the placed items, and look at
 * text items alone.
 */
#include "report/Layout.h"

#include "report/Page.h"

namespace qav::report {

namespace {
Control& add(Band& band, Control::Kind kind, double x, double y, double w, double h, std::string text)
{
    Control c;
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    // For a field this is the name of a value, not printable text.
    c.text = std::move(text);
    // Copied now, so a later change to the band's font leaves this control as it is.
    c.font = band.font;
    band.controls.push_back(std::move(c));
    // The reference points into a vector: finish the chained setters before adding another control
    // to the same band, as growth may move them all.
    return band.controls.back();
}
} // namespace

Control& Band::text(double x, double y, std::string t) { return add(*this, Control::Text, x, y, 0, 0, std::move(t)); }

Control& Band::field(double x, double y, double w, std::string valueName)
{
    return add(*this, Control::Field, x, y, w, 0, std::move(valueName));
}

Control& Band::line(double x, double y, double w, double h) { return add(*this, Control::Line, x, y, w, h, {}); }
Control& Band::box(double x, double y, double w, double h) { return add(*this, Control::Box, x, y, w, h, {}); }
Control& Band::image(double x, double y, double w, double h) { return add(*this, Control::Image, x, y, w, h, {}); }

Control& Band::pageNumber(double x, double y, double w, std::string picture)
{
    Control& c = add(*this, Control::PageNumber, x, y, w, 0, {});
    c.picture = std::move(picture);
    return c;
}

Group& ReportLayout::addGroup(std::string name, std::string key)
{
    Group g;
    // Copied, not moved, because the band names below still need it: "customer" gives
    // "customer.header".
    g.name = name;
    g.key = std::move(key);
    g.header.name = name + ".header";
    g.footer.name = name + ".footer";
    g.continued.name = name + ".continued";
    groups.push_back(std::move(g));
    return groups.back();
}

void ReportLayout::translateTexts(const std::function<std::string(const std::string&)>& translate)
{
    // Other kinds are skipped because their text may be a lookup key or a file name, which
    // translation would break. A second run would translate the already translated texts.
    auto band = [&](Band& b) {
        for (auto& c : b.controls)
            if (c.kind == Control::Text)
                c.text = translate(c.text);
    };
    band(pageHeader);
    band(pageFooter);
    band(pageForm);
    band(detail);
    for (auto& g : groups) {
        band(g.header);
        band(g.footer);
        band(g.continued);
    }
}

Group* ReportLayout::group(const std::string& name)
{
    // With duplicate names the outermost group wins.
    for (auto& g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

void ReportLayout::addTotal(std::string name, std::string value, std::string resetGroup, Total::Kind kind)
{
    totals.push_back(Total{std::move(name), std::move(value), std::move(resetGroup), kind});
}

std::vector<std::string> Page::texts() const
{
    std::vector<std::string> out;
    for (auto& item : items)
        if (item.kind == PageItem::Text)
            out.push_back(item.text);
    return out;
}

const PageItem* Page::find(const std::string& control) const
{
    // The pointer refers into items, so it lasts only while the page and that vector stay
    // unchanged. An empty name matches unnamed text items.
    for (auto& item : items)
        if (item.kind == PageItem::Text && item.control == control)
            return &item;
    return nullptr;
}

std::vector<const PageItem*> Page::findAll(const std::string& control) const
{
    std::vector<const PageItem*> out;
    for (auto& item : items)
        if (item.kind == PageItem::Text && item.control == control)
            out.push_back(&item);
    return out;
}

} // namespace qav::report

/*
 * Lays out a banded report row by row and hands finished pages to a PageSink. The caller sets
 * values and control states for a row and calls printDetail, which closes the groups whose key
 * changed, adds to the totals, opens the new groups and places the detail band; finish closes what
 * is still open. Bands of the body go through placeBand, which decides on page breaks, while
 * startPage and endPage add the fixed parts. Values and control states of the last row are kept,
 * so that footers printed after a change still show the row they belong to. Once the sink refuses
 * a page, no further one is delivered.
 */
#include "report/ReportEngine.h"

#include <cmath>

#include "report/TextMeasure.h"
#include "runtime/Picture.h"

namespace qav::report {

bool MemoryPages::addPage(Page&& page)
{
    pages.push_back(std::move(page));
    return true;
}

ReportEngine::ReportEngine(ReportLayout layout, PageSink& sink) : layout_(std::move(layout)), sink_(sink)
{
    // Has to work on the layout already moved into layout_, because compileBand keeps pointers to
    // its controls. The bands' control lists must not grow or be replaced afterwards.
    compile();
}

ReportEngine::~ReportEngine() = default;

int ReportEngine::findSlot(std::string_view name) const
{
    auto it = slots_.find(std::string(name));
    return it == slots_.end() ? -1 : it->second;
}

// Creates a null value for a name on first use. A slot is an index rather than a pointer, so it
// stays valid when values_ grows.
int ReportEngine::slot(std::string_view name)
{
    if (int s = findSlot(name); s >= 0)
        return s;
    int s = int(values_.size());
    slots_.emplace(std::string(name), s);
    values_.emplace_back();
    return s;
}

void ReportEngine::compileBand(const Band& band)
{
    for (auto& c : band.controls) {
        int id = int(controls_.size());
        controls_.push_back(&c);
        controlIds_[&c] = id;
        // Names may repeat, and the setters then change all controls of that name. Unnamed
        // controls cannot be reached by them.
        if (!c.name.empty())
            controlsByName_.emplace(c.name, id);
        // Reserves the slot now, so that written finds one for a field even if the caller has not
        // set its value.
        if (c.kind == Control::Field)
            slot(c.text);
    }
}

void ReportEngine::compile()
{
    compileBand(layout_.pageForm);
    compileBand(layout_.pageHeader);
    compileBand(layout_.pageFooter);
    for (auto& g : layout_.groups) {
        compileBand(g.header);
        compileBand(g.footer);
        compileBand(g.continued);
        // Filled in the order of the groups, so one index serves a group, its key slot and its
        // level; 0 is the outermost.
        groupKeySlots_.push_back(slot(g.key));
    }
    compileBand(layout_.detail);
    for (auto& t : layout_.totals) {
        TotalSlot ts;
        // The total's name becomes an ordinary value, which fields can print like any other.
        ts.target = slot(t.name);
        ts.source = slot(t.value);
        ts.kind = t.kind;
        for (size_t i = 0; i < layout_.groups.size(); ++i)
            if (layout_.groups[i].name == t.resetGroup)
                ts.resetLevel = int(i);
        // Starts as the number 0 instead of null, so a total reads as a number before the first
        // row.
        values_[size_t(ts.target)] = Value(0.0);
        totals_.push_back(ts);
    }
    // Copies the starting state of each control from the layout, indexed by the ids given in
    // compileBand. From here on printing takes visibility, place, size and fixed text from these
    // states, not from the layout.
    auto states = std::make_shared<States>(controls_.size());
    for (size_t i = 0; i < controls_.size(); ++i) {
        const Control& c = *controls_[i];
        (*states)[i] = ControlState{c.hidden, c.x, c.y, c.w, c.h, c.text};
    }
    states_ = std::move(states);
}

void ReportEngine::set(std::string_view name, Value value) { values_[size_t(slot(name))] = std::move(value); }

// An unknown name gives a null value and, unlike in set, creates no slot.
Value ReportEngine::value(std::string_view name) const
{
    int s = findSlot(name);
    return s < 0 ? Value() : values_[size_t(s)];
}

// After printDetail, states_ and lastStates_ share one object. The first change for the next row
// copies it, and further changes go into that copy until the next row is printed.
ReportEngine::States& ReportEngine::mutableStates()
{
    // Printed rows keep the states they were printed with: copy before the first change.
    if (states_.use_count() > 1)
        states_ = std::make_shared<States>(*states_);
    return *states_;
}

void ReportEngine::setHidden(std::string_view control, bool hidden)
{
    // A name no control carries is ignored.
    auto [from, to] = controlsByName_.equal_range(std::string(control));
    if (from == to)
        return;
    // No copy when nothing changes: most rows set the same visibility again.
    bool change = false;
    for (auto it = from; it != to; ++it)
        change |= (*states_)[size_t(it->second)].hidden != hidden;
    if (!change)
        return;
    States& s = mutableStates();
    for (auto it = from; it != to; ++it)
        s[size_t(it->second)].hidden = hidden;
}

bool ReportEngine::isHidden(std::string_view control) const
{
    auto it = controlsByName_.find(std::string(control));
    return it != controlsByName_.end() && (*states_)[size_t(it->second)].hidden;
}

// Has an effect on controls that print the text of their state; fields and page numbers print
// their value instead.
void ReportEngine::setText(std::string_view control, std::string text)
{
    auto [from, to] = controlsByName_.equal_range(std::string(control));
    if (from == to)
        return;
    States& s = mutableStates();
    for (auto it = from; it != to; ++it)
        s[size_t(it->second)].text = text;
}

// The position is relative to the band: render adds the band's own left and top.
void ReportEngine::setPosition(std::string_view control, double x, double y)
{
    auto [from, to] = controlsByName_.equal_range(std::string(control));
    if (from == to)
        return;
    States& s = mutableStates();
    for (auto it = from; it != to; ++it) {
        s[size_t(it->second)].x = x;
        s[size_t(it->second)].y = y;
    }
}

void ReportEngine::setSize(std::string_view control, double w, double h)
{
    auto [from, to] = controlsByName_.equal_range(std::string(control));
    if (from == to)
        return;
    States& s = mutableStates();
    for (auto it = from; it != to; ++it) {
        s[size_t(it->second)].w = w;
        s[size_t(it->second)].h = h;
    }
}

// Changes the layout itself rather than the per-row states, so it applies at once, even to a
// footer that is still to be printed for the previous row.
void ReportEngine::setBandHidden(std::string_view band, bool hidden)
{
    auto apply = [&](Band& b) {
        if (b.name == band)
            b.hidden = hidden;
    };
    apply(layout_.pageHeader);
    apply(layout_.pageFooter);
    apply(layout_.pageForm);
    apply(layout_.detail);
    for (auto& g : layout_.groups) {
        apply(g.header);
        apply(g.footer);
        apply(g.continued);
    }
}

std::string ReportEngine::written(const Control& c, const ControlState& s, const std::vector<Value>& values) const
{
    Value v;
    if (c.kind == Control::PageNumber)
        v = Value(page_ ? page_->number : 0);
    else if (c.kind == Control::Field)
        v = values[size_t(findSlot(c.text))];
    else
        return s.text;
    // Numbers and nulls alone are blanked; a text such as "0" still prints.
    if (c.blankWhenZero && (v.isNumber() || v.isNull()) && v.toReal() == 0.0)
        return {};
    std::string out = c.picture.empty() ? v.toText() : formatPicture(v, c.picture);
    // Pictures pad to their width; the control aligns the text itself.
    size_t b = out.find_first_not_of(' ');
    // "  1.50 " becomes "1.50": the first non-blank is at 2, the last at 5, so 4 characters are
    // kept. The suffix is added afterwards, and not to an empty result.
    out = b == std::string::npos ? std::string() : out.substr(b, out.find_last_not_of(' ') - b + 1);
    if (!out.empty())
        out += c.suffix;
    return out;
}

void ReportEngine::render(const Band& band, double left, double top, const std::vector<Value>& values,
                          const States& states)
{
    for (auto& c : band.controls) {
        // The id is looked up by the control's address, so the band has to be one of layout_'s own
        // and not a copy; at() throws for a control that was not compiled.
        const ControlState& s = states[size_t(controlIds_.at(&c))];
        if (s.hidden)
            continue;
        PageItem item;
        item.x = left + s.x;
        item.y = top + s.y;
        item.w = s.w;
        item.h = s.h;
        item.font = c.font;
        item.align = c.align;
        // A field without a name is identified by the name of its value.
        item.control = c.name.empty() && c.kind == Control::Field ? c.text : c.name;
        switch (c.kind) {
        case Control::Line: item.kind = PageItem::Line; break;
        case Control::Box: item.kind = PageItem::Box; break;
        case Control::Image:
            if (s.text.empty())
                continue; // an image without a file prints nothing
            item.kind = PageItem::Image;
            item.text = s.text;
            break;
        default:
            item.kind = PageItem::Text;
            item.text = written(c, s, values);
            // A text never runs beyond its control (one without a width: beyond the page).
            item.text = fitText(c.font, item.text, item.w > 0 ? item.w : page_->width - item.x, c.align);
            if (item.text.empty())
                continue;
            // 0.3528 mm are one point, with 15 percent added for line spacing: a 10 point font
            // gets about 4.06 mm.
            if (item.h <= 0)
                item.h = c.font.points * 0.3528 * 1.15; // one line of the font
        }
        page_->items.push_back(std::move(item));
    }
}

void ReportEngine::startPage(const std::vector<Value>& values, const States& states)
{
    page_ = std::make_unique<Page>();
    page_->index = ++pageIndex_;
    // The index counts on through the whole run, the printed number may restart: the fourth page
    // can have index 4 and number 1.
    pageNumber_ = restartNumbering_ ? 1 : pageNumber_ + 1;
    restartNumbering_ = false;
    page_->number = pageNumber_;
    page_->width = layout_.pageWidth;
    page_->height = layout_.pageHeight;
    // The form is drawn with the current values, the header with those passed in. When a footer of
    // the previous row opens the page, its header thus shows that row and not the new one.
    if (!layout_.pageForm.hidden)
        render(layout_.pageForm, 0, 0, values_, *states_);
    if (!layout_.pageHeader.hidden)
        render(layout_.pageHeader, layout_.bodyLeft, layout_.pageHeaderTop, values, states);
    cursor_ = layout_.bodyTop;
    // The groups the page continues head it, outermost first.
    for (size_t i = 0; i < size_t(openGroups_) && i < layout_.groups.size(); ++i) {
        const Band& band = layout_.groups[i].continued;
        if (band.hidden || band.height <= 0)
            continue;
        render(band, layout_.bodyLeft, cursor_, values, states);
        cursor_ += band.height;
    }
    // Taken after the repeated group headings, so that placeBand can tell a page without body
    // content from one already in use.
    bodyStart_ = cursor_;
}

void ReportEngine::endPage()
{
    // Makes a second call harmless: after a group's page break no empty page follows.
    if (!page_)
        return;
    if (!layout_.pageFooter.hidden)
        render(layout_.pageFooter, layout_.bodyLeft, layout_.pageFooterTop, values_, *states_);
    // page_ is empty from here on, so the next band to be placed starts a new page.
    std::unique_ptr<Page> done = std::move(page_);
    if (!failed_ && !sink_.addPage(std::move(*done)))
        failed_ = true;
    ++pagesDone_;
}

void ReportEngine::ensurePage(const std::vector<Value>& values, const States& states)
{
    if (!page_)
        startPage(values, states);
}

void ReportEngine::placeBand(const Band& band, const std::vector<Value>& values, const States& states)
{
    // Such a band takes no room and does not open a page either.
    if (band.hidden || band.height <= 0)
        return;
    ensurePage(values, states);
    // A band that does not fit goes to the next page (unless it is the first on its page).
    if (cursor_ + band.height > layout_.bodyBottom + 1e-9 && cursor_ > bodyStart_ + 1e-9) {
        // With the cursor at 276, a height of 5 and the body ending at 280, the band moves on. The
        // small tolerance lets one that ends exactly at the limit stay despite rounding. A band
        // taller than the body runs over on a fresh page instead of breaking again and again.
        endPage();
        startPage(values, states);
    }
    render(band, layout_.bodyLeft, cursor_, values, states);
    cursor_ += band.height;
}

bool ReportEngine::printDetail()
{
    if (failed_)
        return false;
    const size_t levels = layout_.groups.size();
    std::vector<Value> keys(levels);
    for (size_t i = 0; i < levels; ++i)
        keys[i] = values_[size_t(groupKeySlots_[i])];
    // The outermost group whose key changed: it and every group inside it break.
    size_t breakLevel = levels;
    if (!anyRowPrinted_) {
        // The first row opens all groups, and there is nothing to close yet.
        breakLevel = 0;
    } else {
        for (size_t i = 0; i < levels; ++i)
            if (!(keys[i] == lastKeys_[i])) {
                // With groups region and customer, a new customer in the same region gives 1 and
                // breaks the customer alone; a new region gives 0 and breaks both, even if the
                // customer key is equal.
                breakLevel = i;
                break;
            }
    }
    // Closes from the inside out. values_ already holds the new row, so the footers take the saved
    // values and states of the last one.
    if (anyRowPrinted_)
        for (size_t i = levels; i-- > breakLevel;) {
            const Group& g = layout_.groups[i];
            placeBand(g.footer, lastValues_, *lastStates_);
            // Lowered after the footer is placed: if the footer needs a new page, that page still
            // repeats the heading of its group.
            openGroups_ = int(i);
            for (auto& t : totals_)
                if (t.resetLevel == int(i)) {
                    // Has to come after the footer and before the new row is added below, so that
                    // the new group starts its sum from zero.
                    t.sum.reset();
                    values_[size_t(t.target)] = Value(0.0);
                }
            if (g.pageBreakAfter) {
                endPage();
                // The "or" keeps the demand of an inner group when an outer one closing after it
                // does not restart the numbering.
                restartNumbering_ = restartNumbering_ || g.restartPageNumber;
            }
        }
    // Added before the headers and the detail, which therefore see totals including this row. Rows
    // of 10 and 5 leave 15 in the saved values, and the group's footer prints that.
    for (auto& t : totals_) {
        t.sum.add(t.kind == Total::Count ? 1.0 : values_[size_t(t.source)].toReal());
        values_[size_t(t.target)] = Value(t.sum.value());
    }
    for (size_t i = breakLevel; i < levels; ++i) {
        // While a header is placed, its own group does not count as open. A page break at that
        // point repeats the headings of the outer groups and not the one about to be printed.
        openGroups_ = int(i);
        placeBand(layout_.groups[i].header, values_, *states_);
        openGroups_ = int(i + 1);
    }
    placeBand(layout_.detail, values_, *states_);
    anyRowPrinted_ = true;
    ++rowsPrinted_;
    // Saved after the totals were added, for the footers that a later row or finish prints.
    lastValues_ = values_;
    // Shares the states instead of copying them; mutableStates makes the copy when something
    // changes.
    lastStates_ = states_;
    lastKeys_ = std::move(keys);
    return !failed_;
}

bool ReportEngine::finish()
{
    // Closes all groups as a break at the outermost level would. Without a printed row there are
    // no footers.
    if (anyRowPrinted_) {
        for (size_t i = layout_.groups.size(); i-- > 0;) {
            const Group& g = layout_.groups[i];
            placeBand(g.footer, lastValues_, *lastStates_);
            openGroups_ = int(i);
            if (g.pageBreakAfter)
                endPage();
        }
        // A second call then prints no footers again.
        anyRowPrinted_ = false;
    }
    // Delivers the last page if one is still open.
    endPage();
    return !failed_;
}

} // namespace qav::report

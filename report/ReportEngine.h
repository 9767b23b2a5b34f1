#pragma once
// The band engine. A statement feeds it rows; the engine lays them out.
//
//   ReportEngine engine(layout, sink);
//   for each row the statement wants printed:
//       engine.set("VERUM:fNetto", row.fNetto);   // values the bands name
//       engine.setHidden("VATBLOCK", !liable);    // run-time properties, if any
//       engine.printDetail();
//   engine.finish();
//
// printDetail() first closes the groups whose key changed against the previous printed
// row (footers, innermost first, with that row's values and control states), then opens
// the new ones (headers, with the current values), then prints the detail band. A hidden
// or zero-height detail band prints nothing but its row still counts in the totals.
// Totals sum the printed rows exactly (ExactSum.h) and are reset after the footer of
// their group. A footer may start a new page and restart the page numbering. Bands that
// do not fit on the page go to the next one; the page header, page footer and page form
// print on every page, and a page that a group runs on to begins with that group's
// "continued" band. Every text is cut to the width of its control (TextMeasure.h).
// Finished pages go to a PageSink as they are completed, so a long report never holds
// more than one page.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/ExactSum.h"
#include "report/Layout.h"
#include "runtime/Value.h"

namespace qav::report {

class PageSink {
public:
    virtual ~PageSink() = default;
    // Takes a finished page; false when it could not be kept (the run then stops).
    virtual bool addPage(Page&& page) = 0;
};

// Keeps the pages in memory (tests, small reports).
class MemoryPages : public PageSink {
public:
    bool addPage(Page&& page) override;
    std::vector<Page> pages;
};

class ReportEngine {
public:
    ReportEngine(ReportLayout layout, PageSink& sink);
    ~ReportEngine();
    ReportEngine(const ReportEngine&) = delete;
    ReportEngine& operator=(const ReportEngine&) = delete;

    const ReportLayout& layout() const { return layout_; }

    // Values named by the bands' fields and the groups' keys. They keep their value
    // until set again, like the fields of a record buffer.
    void set(std::string_view name, Value value);
    Value value(std::string_view name) const;

    // Run-time properties of every control of that name (a set shares one name).
    void setHidden(std::string_view control, bool hidden);
    void setText(std::string_view control, std::string text);   // fixed text, or image file
    void setPosition(std::string_view control, double x, double y); // mm within its band
    void setSize(std::string_view control, double w, double h);
    bool isHidden(std::string_view control) const;
    // Hides or shows a whole band (by its name) from now on.
    void setBandHidden(std::string_view band, bool hidden);
    void setTitle(std::string title) { layout_.title = std::move(title); }

    // Prints the current values as one detail row. False once the sink refused a page.
    bool printDetail();
    // Closes the open groups and hands over the last page.
    bool finish();

    int pagesDone() const { return pagesDone_; }
    int rowsPrinted() const { return rowsPrinted_; }
    bool failed() const { return failed_; }

private:
    struct ControlState {
        bool hidden = false;
        double x = 0, y = 0, w = 0, h = 0;
        std::string text;
    };
    using States = std::vector<ControlState>;
    struct Placed {
        const Band* band;
        std::vector<int> ids; // control ids of the band
    };

    int slot(std::string_view name);
    int findSlot(std::string_view name) const;
    States& mutableStates();
    void compile();
    void compileBand(const Band& band);
    void placeBand(const Band& band, const std::vector<Value>& values, const States& states);
    void render(const Band& band, double left, double top, const std::vector<Value>& values, const States& states);
    std::string written(const Control& c, const ControlState& s, const std::vector<Value>& values) const;
    void ensurePage(const std::vector<Value>& values, const States& states);
    void startPage(const std::vector<Value>& values, const States& states);
    void endPage();

    ReportLayout layout_;
    PageSink& sink_;
    std::unordered_map<std::string, int> slots_;
    std::vector<Value> values_;
    std::unordered_map<const Control*, int> controlIds_;
    std::unordered_multimap<std::string, int> controlsByName_;
    std::vector<const Control*> controls_;
    std::shared_ptr<States> states_;
    std::vector<int> groupKeySlots_;
    struct TotalSlot {
        int target = -1, source = -1, resetLevel = -1;
        Total::Kind kind = Total::Sum;
        ExactSum sum; // the printed value is its value()
    };
    std::vector<TotalSlot> totals_;

    // The previous printed row: its values, control states and group keys.
    bool anyRowPrinted_ = false;
    std::vector<Value> lastValues_;
    std::shared_ptr<States> lastStates_;
    std::vector<Value> lastKeys_;

    std::unique_ptr<Page> page_;
    double cursor_ = 0;
    double bodyStart_ = 0; // where the body of the current page begins (below its continued groups)
    int openGroups_ = 0;   // groups, from the outermost, whose header printed and footer has not
    int pageIndex_ = 0;
    int pageNumber_ = 0;
    bool restartNumbering_ = false;
    int pagesDone_ = 0;
    int rowsPrinted_ = 0;
    bool failed_ = false;
};

} // namespace qav::report

/*
 * Keeps one list's query text and the list's filter in step. query() lets TC_QWIZARD edit the text
 * and reset() empties it; both end in apply(), which sets the filter and reads the list again. If
 * the constructor could not prepare the fields, query() answers Cancelled without opening the
 * builder.
 */
#include "ui/querywizard/ListQuery.h"

#include <QPushButton>

#include "ui/BrowseList.h"

namespace qav::querywizard {

namespace {
constexpr const char* FilterName = "6 Query";
}

ListQuery::ListQuery(ui::BrowseList& list, std::string_view fieldDescription, std::string queryName, QObject* parent)
    : QObject(parent), list_(list), queryName_(std::move(queryName))
{
    error_ = prepareFieldsQueue(fields_, fieldDescription, queryName_);
}

void ListQuery::attach(QPushButton* queryButton, QPushButton* resetButton)
{
    queryButton_ = queryButton;
    resetButton_ = resetButton;
    connect(queryButton, &QPushButton::clicked, this, [this] { query(queryButton_->window()); });
    connect(resetButton, &QPushButton::clicked, this, [this] { reset(); });
    queryButton->setEnabled(ready());
    resetButton->setEnabled(ready() && !text_.empty());
    list_.addPopupSeparator();
    // The popup items ask the buttons for their state, so switching a button on or off also
    // governs its menu entry.
    list_.addPopupItem(QStringLiteral("Query"), [this] { query(queryButton_->window()); },
                       [this] { return queryButton_->isEnabled() && queryButton_->isVisible(); });
    list_.addPopupItem(QStringLiteral("Reset"), [this] { reset(); },
                       [this] { return resetButton_->isEnabled() && resetButton_->isVisible(); });
}

// Only the start of the text counts: "()" gives an empty filter, while "(A:X = 1)" passes
// unchanged.
std::string ListQuery::filter() const { return text_.rfind("()", 0) == 0 ? std::string() : text_; }

int32_t ListQuery::query(QWidget* parent)
{
    if (!ready())
        return Cancelled;
    const int32_t response = TC_QWIZARD(fields_, queryName_, text_, parent);
    if (response == Cancelled)
        return response;
    // query() can also run before attach(), when there is no button to switch.
    if (resetButton_)
        resetButton_->setEnabled(true);
    if (response == Cleared)
        text_.clear();
    apply();
    return response;
}

void ListQuery::reset()
{
    if (resetButton_)
        resetButton_->setEnabled(false);
    text_.clear();
    apply();
}

void ListQuery::apply()
{
    list_.setFilter(filter(), FilterName);
    list_.reset();
}

} // namespace qav::querywizard

#pragma once
// The query of a list window: its fields queue, the query text (empty at opening), the
// "&Query" and "&Reset" buttons and the popup items "Query" and "Reset". A chosen query
// becomes the list's filter under "6 Query" (a text beginning with "()" stands for no
// condition); when the fields could not be set up, the message is shown once and both
// buttons stay disabled.
#include <QObject>
#include <string>
#include <string_view>

#include "ui/querywizard/QueryWizard.h"

class QPushButton;

namespace qav::ui {
class BrowseList;
}

namespace qav::querywizard {

class ListQuery : public QObject {
    Q_OBJECT
public:
    ListQuery(ui::BrowseList& list, std::string_view fieldDescription, std::string queryName, QObject* parent = nullptr);

    // Connects the buttons and adds the popup items (after a separator).
    void attach(QPushButton* queryButton, QPushButton* resetButton);

    bool ready() const { return error_ == 0; }
    int32_t error() const { return error_; }
    const std::string& text() const { return text_; }
    // The list's filter for the query text.
    std::string filter() const;

    // "&Query": the builder; a chosen or cleared query reads the list again.
    int32_t query(QWidget* parent);
    // "&Reset": no query, every row again.
    void reset();

private:
    void apply();

    ui::BrowseList& list_;
    FieldsQueue fields_;
    std::string queryName_;
    std::string text_;
    int32_t error_ = 0;
    QPushButton* queryButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
};

} // namespace qav::querywizard

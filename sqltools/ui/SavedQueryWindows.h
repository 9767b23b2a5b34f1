#pragma once
// The saved queries: the list "Query-Liste" (ListeSQL_QBE), also the picker through
// which the query windows take a statement, and the form "Query bearbeiten"
// (UpdateSQL_QBE1) with its query builder buttons.
#include <optional>
#include <string>

#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QPlainTextEdit;
class QPushButton;

namespace qav::sqltools::ui {

class ListeSQL_QBEWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    ListeSQL_QBEWindow(qav::ui::ContextRef context, std::string tableName, qav::ui::Request request,
                       QWidget* parent = nullptr);
    QPlainTextEdit* queryView() const { return queryView_; }

private:
    std::string tableName_;
    QPlainTextEdit* queryView_;
};

class UpdateSQL_QBE1Window : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    UpdateSQL_QBE1Window(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QPlainTextEdit* queryEdit() const { return query_; }
    // The builder buttons "(", ")", "AND", "OR", "Feldliste".
    QPushButton* builderButton(const QString& text) const;

protected:
    bool primeFields() override;

private:
    void append(const std::string& addition);
    QPlainTextEdit* query_;
    std::vector<QPushButton*> builders_;
};

// The list as a picker on the caller's context: the chosen query's statement, or
// nothing when the list was closed without a choice.
std::optional<std::string> ListeSQL_QBE(data::DataContext& ctx, const std::string& tableName, QWidget* parent = nullptr);
// The list to maintain the queries, started on a context of its own.
bool startListeSQL_QBE(qav::ui::MdiHost* host = nullptr);
qav::ui::Response UpdateSQL_QBE1(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

} // namespace qav::sqltools::ui

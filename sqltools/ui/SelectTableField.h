#pragma once
// The field picker "Fieldliste": the dictionary's tables, and for the chosen one its keys
// (blue) and fields with their pictures. A double-click on a row chooses it.
#include <QDialog>
#include <string>

class QListWidget;
class QTableWidget;

namespace qav::sqltools::ui {

class SelectTableFieldWindow : public QDialog {
    Q_OBJECT
public:
    explicit SelectTableFieldWindow(const std::string& table, QWidget* parent = nullptr);
    QListWidget* tables() const { return tables_; }
    QTableWidget* fields() const { return fields_; }
    void showTable(const QString& label);
    // The row chosen by its double-click.
    bool chosen() const { return chosen_; }
    std::string table, field, picture;

private:
    QListWidget* tables_;
    QTableWidget* fields_;
    bool chosen_ = false;
};

// table and field in and out, picture out; the result "table.field", or, without a
// choice, the two passed joined the same way when both are given, else "".
std::string SelectTableField(std::string& table, std::string& field, std::string& picture, QWidget* parent = nullptr);

} // namespace qav::sqltools::ui

/*
 * Builds a modal picker with a list of tables beside a grid of the fields of the table on show.
 * The constructor and clicks in the list both go through showTable, which records the table and
 * refills the grid. A double-click on a grid row stores the field and picture and ends the dialog,
 * and the free function then copies the three public members back to its caller.
 */
#include "sqltools/ui/SelectTableField.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "data/SqlNames.h"
#include "runtime/FixedText.h"
#include "sqltools/FieldCatalogue.h"
#include "ui/FixedColours.h"

namespace qav::sqltools::ui {

SelectTableFieldWindow::SelectTableFieldWindow(const std::string& passed, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Fieldliste"));
    auto* layout = new QVBoxLayout(this);
    auto* sheet = new QTabWidget(this);
    auto* page = new QWidget(sheet);
    auto* row = new QHBoxLayout(page);
    tables_ = new QListWidget(page);
    for (const auto& label : catalogueTables())
        tables_->addItem(QString::fromStdString(label));
    fields_ = new QTableWidget(0, 2, page);
    fields_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Picture")});
    fields_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fields_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fields_->setSelectionMode(QAbstractItemView::SingleSelection);
    fields_->verticalHeader()->hide();
    fields_->setColumnWidth(0, 200);
    row->addWidget(tables_, 1);
    row->addWidget(fields_, 2);
    sheet->addTab(page, QStringLiteral("Fields"));
    layout->addWidget(sheet);
    resize(560, 420);

    // A passed name that is not in the list leaves nothing preselected here, yet showTable still
    // looks it up in the catalogue.
    QString start = QString::fromStdString(clip(passed));
    auto found = tables_->findItems(start, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!found.isEmpty())
        tables_->setCurrentItem(found.front());
    showTable(start);
    connect(tables_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { showTable(item->text()); });
    connect(tables_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { showTable(item->text()); });
    connect(fields_, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
        // A double-click where no row is shows nothing to choose.
        if (r < 0)
            return;
        // showTable puts an item in both cells of each row, so item() is not null here.
        field = fields_->item(r, 0)->text().toStdString();
        picture = fields_->item(r, 1)->text().toStdString();
        chosen_ = true;
        accept();
    });
}

void SelectTableFieldWindow::showTable(const QString& label)
{
    // Browsing alone already changes this member, so it counts as a choice only once chosen() is
    // true.
    table = label.toStdString();
    auto rows = fieldCatalogue(table);
    // Surplus rows go with their items, and setItem deletes the item it replaces, so the grid
    // needs no clearing first.
    fields_->setRowCount(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* name = new QTableWidgetItem(QString::fromStdString(rows[i].FIELD));
        if (rows[i].isKey()) {
            name->setForeground(qav::ui::colours::keyField().text());
            name->setBackground(qav::ui::colours::keyField().background());
        }
        fields_->setItem(int(i), 0, name);
        fields_->setItem(int(i), 1, new QTableWidgetItem(QString::fromStdString(rows[i].PICTURE)));
    }
}

std::string SelectTableField(std::string& table, std::string& field, std::string& picture, QWidget* parent)
{
    SelectTableFieldWindow w(table, parent);
    w.exec();
    // After a cancel the caller's three strings stay untouched, even if other tables were looked
    // at.
    if (w.chosen()) {
        table = w.table;
        field = w.field;
        picture = w.picture;
        return clip(table) + "." + data::sqlName(clip(field));
    }
    // A table passed without a field falls through to the empty result.
    if (!clip(table).empty() && !clip(field).empty())
        return clip(table) + "." + data::sqlName(clip(field));
    return {};
}

} // namespace qav::sqltools::ui

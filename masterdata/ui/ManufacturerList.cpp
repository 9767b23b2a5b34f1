/*
 * Reads the manufacturer table into a plain vector and shows that vector as a two-column
 * drop-down. The two functions are linked by row order alone: row n of the combo box has to be
 * entry n of the vector.
 */
#include "masterdata/ui/ManufacturerList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

#include "data/DataContext.h"
#include "data/FileManager.h"

namespace qav::masterdata::ui {

// Moves through the context's THE buffer, so a record held there is lost. The loop stops at the
// first error code, be it the end of the table or a failed read, and returns what it has up to
// then.
std::vector<Manufacturer> readManufacturers(data::DataContext& ctx)
{
    std::vector<Manufacturer> out;
    auto& H = ctx.THE;
    if (H.access().open() != data::LevelBenign)
        return out;
    H.setPhysical();
    for (H.next(); H.errorCode() == 0; H.next())
        out.push_back({H.cName.clip(), int64_t(H.kHersteller)});
    H.access().close();
    return out;
}

void showManufacturerColumns(QComboBox* combo, const std::vector<Manufacturer>& manufacturers,
                             const QString& keyCaption)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (!model)
        return;
    model->setColumnCount(2);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), keyCaption});
    // Stops at the shorter of the two lists. The model takes ownership of the items.
    for (int row = 0; row < model->rowCount() && size_t(row) < manufacturers.size(); ++row) {
        auto* key = new QStandardItem(QString::number(manufacturers[size_t(row)].key));
        key->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model->setItem(row, 1, key);
    }
    auto* table = new QTableView(combo);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(false);
    table->setWordWrap(false);
    // The view gets the combo's model here, so the columns can be measured only afterwards.
    combo->setView(table);
    table->resizeColumnsToContents();
    // Columns of 210 pixels in total and a scroll bar of 17 give 231; a combo box 300 wide keeps
    // the list at 300.
    const int width = table->horizontalHeader()->length() + table->verticalScrollBar()->sizeHint().width() + 4;
    table->setMinimumWidth(std::max(width, combo->width()));
}

} // namespace qav::masterdata::ui

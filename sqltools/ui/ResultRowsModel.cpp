/*
 * Feeds a result list that belongs to someone else to a Qt view: cells are read from the shared
 * rows at the moment the view asks, and only the headers are kept here. After the rows change,
 * refresh must be called, since the view learns of a new row count only through the reset.
 */
#include "sqltools/ui/ResultRowsModel.h"

#include <cstdio>

namespace qav::sqltools::ui {

ResultRowsModel::ResultRowsModel(ResultRows& rows, int columns, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), columns_(columns)
{
    for (int i = 1; i <= columns; ++i) {
        char name[16]; // "C" and any int
        // The width is a minimum: column 7 becomes "C07", column 123 becomes "C123".
        std::snprintf(name, sizeof name, "C%02d", i);
        headers_.emplace_back(name);
    }
}

int ResultRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ResultRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ResultRowsModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the list as it is now, which may have shrunk since the last
    // refresh.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    std::string_view v = rows_.cell(size_t(index.row()), index.column());
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QVariant ResultRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // With fewer headers than columns, the remaining columns get an empty heading.
    return size_t(section) < headers_.size() ? QString::fromStdString(headers_[size_t(section)]) : QVariant();
}

void ResultRowsModel::setHeaders(std::vector<std::string> headers)
{
    headers_ = std::move(headers);
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

void ResultRowsModel::refresh()
{
    beginResetModel();
    endResetModel();
}

} // namespace qav::sqltools::ui

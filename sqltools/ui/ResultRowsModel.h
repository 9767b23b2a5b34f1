#pragma once
// A table model over a window's result list: the first `columns` columns of its rows,
// headed "C01", "C02" … unless headers are set.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "sqltools/ResultRows.h"

namespace qav::sqltools::ui {

class ResultRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ResultRowsModel(ResultRows& rows, int columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<std::string>& headers() const { return headers_; }
    void setHeaders(std::vector<std::string> headers);
    // The rows changed: the view reads them anew.
    void refresh();

private:
    ResultRows& rows_;
    int columns_;
    std::vector<std::string> headers_;
};

} // namespace qav::sqltools::ui

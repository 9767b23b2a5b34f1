#pragma once
// The drop-down list of the ERP's manufacturers (tHersteller) that the manufacturer
// assignment and the limit-discount rate choose from: every manufacturer in the order the
// table delivers it, shown in two columns, its name and its key.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

namespace qav::data {
class DataContext;
}

namespace qav::masterdata::ui {

struct Manufacturer {
    std::string name; // without trailing blanks
    int64_t key = 0;  // kHersteller
};

// The manufacturers through the context's tHersteller buffer; empty when the table cannot
// be read (reported by the file manager).
std::vector<Manufacturer> readManufacturers(data::DataContext& ctx);

// Shows the combo box's list as a table: the name in the first column (the one the box
// shows and stores), the key in a second captioned keyCaption. The combo's items must be
// the manufacturers, one per row in this order (Bindings::dropList adds them).
void showManufacturerColumns(QComboBox* combo, const std::vector<Manufacturer>& manufacturers,
                             const QString& keyCaption);

} // namespace qav::masterdata::ui

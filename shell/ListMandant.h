#pragma once
// "Mandanten": the list of tenants. An empty tenant file first gets the default tenant.
// "&Auswahl" writes the highlighted tenant's number into the INI (section "MANDANT",
// entry "Nummer") and restarts the program; "Cop&y" starts a new tenant from the
// highlighted one. The list keeps no window position.
#include "ui/BrowseList.h"

namespace qav::tables {
struct MandantTable;
}

namespace qav::shell {

class ListMandantWindow : public ui::BrowseWindow {
    Q_OBJECT
public:
    explicit ListMandantWindow(ui::ContextRef context, QWidget* parent = nullptr);

    QPushButton* neuButton() const { return neu_; }
    QPushButton* bearbeitenButton() const { return bearbeiten_; }
    QPushButton* loeschenButton() const { return loeschen_; }
    QPushButton* auswahlButton() const { return auswahl_; }
    QPushButton* schliessenButton() const { return schliessen_; }
    QPushButton* copyButton() const { return copy_; }

    // "&Auswahl": the highlighted tenant becomes the INI's tenant; the program restarts.
    void choose();

protected:
    bool init() override;

private:
    QPushButton* neu_;
    QPushButton* bearbeiten_;
    QPushButton* loeschen_;
    QPushButton* auswahl_;
    QPushButton* schliessen_;
    QPushButton* copy_;
};

// Writes the default tenant when the open tenant table has no record.
bool insertDefaultTenant(tables::MandantTable& man);

// The procedure: the list, modal, on the caller's context.
ui::Response ListMandant(data::DataContext& ctx, QWidget* parent = nullptr);

} // namespace qav::shell

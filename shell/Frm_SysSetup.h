#pragma once
// "System-Einstellungen": the form of the one settings row (QAVARCTRL). It changes the
// row when there is one and inserts it otherwise; deleting is refused. The settings
// copies in the process-wide values (and the three switches that live only while the
// program runs) change when "&OK" saves the row; "&Abbrechen" leaves them as they were.
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "ui/UpdateForm.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qav::shell {

class Frm_SysSetup : public ui::UpdateForm {
    Q_OBJECT
public:
    explicit Frm_SysSetup(ui::ContextRef context, ui::UpdateCall call = ui::UpdateCall(ui::Request::Change),
                          QWidget* parent = nullptr);

    // The control of a settings field ("ProvArt" gives one of its radio buttons).
    QWidget* control(const char* field) const;
    QAbstractButton* choice(const char* field, const char* value) const;
    QCheckBox* protokollBox() const { return protokoll_; }
    QCheckBox* debugBox() const { return debug_; }
    QCheckBox* currencyOffBox() const { return currencyOff_; }
    QCheckBox* reportBox(int index) const { return reportBoxes_[size_t(index)]; }
    QLabel* firmName() const { return firmName_; }
    QPushButton* logoButton() const { return logoButton_; }
    QPushButton* importXmlButton() const { return importXml_; }
    QTabWidget* tabs() const { return tabs_; }

    // How "..." picks the logo file (a test replaces the file dialog).
    using FilePicker = std::function<QString(QWidget* parent)>;
    static void setLogoFilePicker(FilePicker picker);

protected:
    bool init() override;
    void kill() override;
    bool primeFields() override;
    bool validate() override;
    void saved() override;

private:
    void accepted(QWidget* control);
    void applyRules();
    void joinReports();
    void showFirmName();
    void pickLogo();
    void protocol(const std::string& line) const;

    QTabWidget* tabs_;
    QCheckBox* protokoll_;
    QCheckBox* debug_;
    QCheckBox* currencyOff_;
    std::array<QCheckBox*, 9> reportBoxes_{};
    QLabel* firmName_;
    QLabel* grenzPrompt_;
    QLabel* tlPrompt_;
    QLabel* vlPrompt_;
    QPushButton* logoButton_;
    QPushButton* importXml_;
    std::array<std::string, 9> reports_;
    std::map<std::string, QAbstractButton*> choices_; // radio buttons by "Field:value"
    int protokollOn_ = 0;
    int debugOn_ = 0;
    int currencyOffOn_ = 0;
    bool ownOpen_ = false;
    bool firmOpen_ = false;
    bool creditNotesOpen_ = false;
};

} // namespace qav::shell

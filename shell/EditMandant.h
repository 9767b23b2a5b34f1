#pragma once
// "Mandant": the update form of one tenant record. The password entry shows a mask
// character per character; the password is stored encrypted (`tenant/TenantPassword.h`). Values
// that the tenant's driver cannot carry in the connection string are refused
// (`tenant/ConnectString.h`). The driver is one the driver manager has registered, or typed.
#include <string>

#include "ui/UpdateForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qav::shell {

class EditMandant : public ui::UpdateForm {
    Q_OBJECT
public:
    EditMandant(ui::ContextRef context, ui::UpdateCall call, QWidget* parent = nullptr);

    QLineEdit* mandantEntry() const { return mandant_; }
    QLineEdit* serverEntry() const { return server_; }
    QLineEdit* datenbankEntry() const { return datenbank_; }
    QLineEdit* nameEntry() const { return name_; }
    QLineEdit* passwortEntry() const { return passwort_; }
    QComboBox* driverCombo() const { return driver_; }
    QCheckBox* inaktivBox() const { return inaktiv_; }
    QCheckBox* regionalBox() const { return regional_; }
    QCheckBox* trustedBox() const { return trusted_; }

protected:
    bool validate() override;

private:
    QLineEdit* mandant_;
    QLineEdit* server_;
    QLineEdit* datenbank_;
    QLineEdit* name_;
    QLineEdit* passwort_;
    QComboBox* driver_;
    QCheckBox* inaktiv_;
    QCheckBox* regional_;
    QCheckBox* trusted_;
    std::string typedPassword_;           // the password as typed, for the checks of validate()
    std::string passwordProblem_;         // why it could not be stored; empty when it was
    bool storedPasswordUnreadable_ = false; // the stored password cannot be read with this user's key
};

} // namespace qav::shell

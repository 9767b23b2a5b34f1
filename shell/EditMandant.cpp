#include "shell/EditMandant.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"
#include "runtime/FixedText.h"
#include "tenant/ConnectString.h"
#include "tenant/TenantPassword.h"

namespace qav::shell {

EditMandant::EditMandant(ui::ContextRef context, ui::UpdateCall call, QWidget* parent)
    : ui::UpdateForm("EditMandant", context, "Mandant", std::move(call), parent)
{
    setWindowTitle(QStringLiteral("Mandant"));
    auto& man = ctx().MAN;
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(ui::kPromptSpacing);
    mandant_ = new QLineEdit(this);
    server_ = new QLineEdit(this);
    server_->setToolTip(QStringLiteral("Hier wird der Datenbank-Server eingetragen"));
    datenbank_ = new QLineEdit(this);
    name_ = new QLineEdit(this);
    passwort_ = new QLineEdit(this);
    passwort_->setEchoMode(QLineEdit::Password);
    driver_ = new QComboBox(this);
    driver_->setEditable(true);
    driver_->setToolTip(QStringLiteral("Mögliche Datenbank ist MS-SQL oder Firebird (Server oder Embedded-Version)"));
    int wide = mandant_->fontMetrics().averageCharWidth() * 42;
    for (QWidget* w : {static_cast<QWidget*>(mandant_), static_cast<QWidget*>(server_),
                       static_cast<QWidget*>(datenbank_), static_cast<QWidget*>(driver_)})
        w->setMinimumWidth(wide);
    form->addRow(QStringLiteral("&Mandant:"), mandant_);
    form->addRow(QStringLiteral("&Server:"), server_);
    form->addRow(QStringLiteral("&Datenbank:"), datenbank_);
    form->addRow(QStringLiteral("&Name:"), name_);
    form->addRow(QStringLiteral("&Passwort:"), passwort_);
    form->addRow(QStringLiteral("Driver:"), driver_);
    layout->addLayout(form);

    auto* switches = new QHBoxLayout;
    inaktiv_ = new QCheckBox(QStringLiteral("Inaktiv"), this);
    inaktiv_->setToolTip(QStringLiteral("Daten für Connectionstring sind z.Z. inaktiv"));
    regional_ = new QCheckBox(QStringLiteral("Regional"), this);
    regional_->setToolTip(QStringLiteral("Schalter für Regionaleinstellungen (REGIONAL=YES, nu rbei MSSQL)"));
    trusted_ = new QCheckBox(QStringLiteral("TrustedConnection"), this);
    trusted_->setToolTip(QStringLiteral("Schalter für TrustedConnection"));
    switches->addWidget(inaktiv_);
    switches->addWidget(regional_);
    switches->addWidget(trusted_);
    switches->addStretch(1);
    layout->addLayout(switches);
    layout->addWidget(createButtonBar());

    ui::Bindings& b = bindings();
    b.entry(mandant_, man.Mandant, "@s40");
    b.entry(server_, man.Server, "@s60");
    b.entry(datenbank_, man.Datenbank, "@s60");
    b.entry(name_, man.Name, "@s40");
    // The entry shows the password in the clear (masked); the record keeps it encrypted.
    // Every save writes it anew, so a password of an older file (clear text or the
    // earlier form) is encrypted the first time its record is saved. A stored password
    // that this user's key cannot read is kept as it is unless a new one is typed.
    b.entry(passwort_,
            ui::Var(
                man.Passwort,
                [this, &man] {
                    auto password = tenant::decryptTenantPassword(man.Passwort.str());
                    storedPasswordUnreadable_ = !password;
                    passwort_->setPlaceholderText(password ? QString()
                                                           : QStringLiteral("(nicht lesbar, bitte neu eingeben)"));
                    return Value(password.value_or(std::string()));
                },
                [this, &man](const Value& v) {
                    typedPassword_ = v.toText();
                    passwordProblem_.clear();
                    if (typedPassword_.empty() && storedPasswordUnreadable_)
                        return;
                    if (auto stored = tenant::encryptTenantPassword(typedPassword_, &passwordProblem_))
                        man.Passwort = *stored;
                }),
            "@s40");
    // The drivers the driver manager has registered. A new tenant, and one still on "SQL
    // Server" where no driver has that name (the name on Windows), is shown the driver an
    // MS-SQL server is reached by here, which OK stores; viewing shows the record as it is.
    const std::vector<std::string> drivers = odbc::installedDrivers();
    std::vector<std::pair<QString, Value>> choices;
    for (const std::string& name : drivers)
        choices.emplace_back(QString::fromStdString(name), Value(name));
    if (choices.empty())
        choices.emplace_back(QStringLiteral("SQL Server"), Value("SQL Server"));
    const bool proposes = request() == ui::Request::Insert || request() == ui::Request::Change;
    b.dropList(driver_,
               ui::Var(
                   man.Driver,
                   [&man, drivers, proposes] {
                       return Value(proposes ? tenant::shownDriver(drivers, man.Driver.str()) : clip(man.Driver.str()));
                   },
                   [&man](const Value& v) { man.Driver = v.toText(); }),
               std::move(choices));
    b.check(inaktiv_, man.Inaktiv);
    b.check(regional_, man.Regional);
    b.check(trusted_, man.Trusted);
}

bool EditMandant::validate()
{
    // Values the tenant's driver cannot carry in its connection string are refused here,
    // where they can still be corrected.
    auto& man = ctx().MAN;
    tenant::TenantConnection t;
    t.driver = man.Driver.str();
    t.server = man.Server.str();
    t.database = man.Datenbank.str();
    t.name = man.Name.str();
    t.password = typedPassword_;
    t.trusted = man.Trusted == 1;
    if (std::string problem = tenant::unsafeConnectValue(t); !problem.empty()) {
        Message(problem, "Mandant", Icon::Exclamation);
        const std::pair<QWidget*, std::string_view> fields[] = {
            {driver_, t.driver}, {server_, t.server}, {datenbank_, t.database}, {name_, t.name}, {passwort_, t.password}};
        for (auto& [widget, value] : fields)
            if (!tenant::isSafeConnectValue(t.driver, value)) {
                widget->setFocus();
                break;
            }
        return false;
    }
    if (!passwordProblem_.empty()) {
        Message(passwordProblem_, "Mandant", Icon::Exclamation);
        passwort_->setFocus();
        return false;
    }
    return true;
}

} // namespace qav::shell

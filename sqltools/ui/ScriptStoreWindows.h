#pragma once
// The two script stores in the local file GLO:SCRIPT: the updater's scripts "SQL-Skripte"
// (BrowseSQLSkript, form EditSkript, "Lade Skripte" runs the script updater) and the SQL
// scripts "SQL-Scripte" (BrowseSQLScript, form EditSQLScripte).
#include <functional>
#include <string>

#include "sqltools/ScriptUpdater.h"
#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace qav::sqltools::ui {

// Asks for a script file (title, filter); "" when cancelled. Tests replace it.
using ScriptFileChooser = std::function<std::string(const QString& title, const QString& filter)>;
void setScriptFileChooser(ScriptFileChooser chooser);

// GLO:FORCEUPDATE: "Update ohne Versionsvergleich", kept while the program runs.
bool& forceUpdate();

class BrowseSQLSkriptWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit BrowseSQLSkriptWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    ScriptUpdaterClass& updater() { return updater_; }
    QCheckBox* forceBox() const { return force_; }
    // "Lade Skripte": the tenant's server, login and database, every script file record.
    void ladeSkripte();
    // The arguments "Lade Skripte" passes.
    ScriptUpdateRequest updateRequest() const;

private:
    ScriptUpdaterClass updater_;
    QCheckBox* force_;
};

class EditSkriptWindow : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    EditSkriptWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QPlainTextEdit* scriptEdit() const { return script_; }
    QLabel* createdChanged() const { return createdChanged_; }

protected:
    bool primeFields() override;
    bool validate() override;
    void saved() override;

private:
    QPlainTextEdit* script_;
    QLabel* createdChanged_;
};

class BrowseSQLScriptWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit BrowseSQLScriptWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
};

class EditSQLScripteWindow : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    EditSQLScripteWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QPlainTextEdit* scriptEdit() const { return script_; }
    // "Aktualisieren": runs the script as typed; "Replace": as typed, then with its
    // leading CREATE turned into ALTER when the first run failed.
    void aktualisieren();
    void replace();

private:
    void openFile();
    void saveFile();
    QPlainTextEdit* script_;
};

// Asks for the file (a message and no window when cancelled) and opens the list.
bool BrowseSQLSkript(qav::ui::MdiHost* host = nullptr);
bool BrowseSQLScript(qav::ui::MdiHost* host = nullptr);

} // namespace qav::sqltools::ui

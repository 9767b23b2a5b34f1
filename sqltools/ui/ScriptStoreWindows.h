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

// Asks for a script file over the window (title, filter) without blocking, and hands the
// chosen path ("" when cancelled) to done. Tests replace it; nullptr puts back the
// program's own dialog.
using ScriptFileChooser = std::function<void(QWidget& over, const QString& title, const QString& filter,
                                             std::function<void(const std::string&)> done)>;
void setScriptFileChooser(ScriptFileChooser chooser);

// A list over the file GLO:SCRIPT: it asks for the file before its window shows, then
// opens with it; a cancelled choice shows the message and no window opens.
class ScriptFileList : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    ScriptFileList(std::string procedureName, qav::ui::ContextRef context, std::string_view table,
                   const char* dialogTitle, const char* filter, const char* nothingChosen, QWidget* parent);
    QLabel* fileLabel() const { return fileLabel_; }

    // How the menu starts the list: the file question first, then the window (as start()
    // does) reading the chosen file. A list made with new is deleted when the question is
    // cancelled.
    void startWithFile(qav::ui::MdiHost* host = nullptr);
    // True while the file is asked for, before the window shows.
    bool askingForFile() const { return asking_; }

    // "neue Datei": asks for another file and reads the list from it; a cancelled choice
    // closes the list.
    void chooseAnotherFile();

private:
    void askFile(std::function<void()> then, std::function<void()> cancelled);
    const char* dialogTitle_;
    const char* filter_;
    const char* nothingChosen_;
    QLabel* fileLabel_;
    bool asking_ = false;
};

// GLO:FORCEUPDATE: "Update ohne Versionsvergleich", kept while the program runs.
bool& forceUpdate();

class BrowseSQLSkriptWindow : public ScriptFileList {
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

class BrowseSQLScriptWindow : public ScriptFileList {
    Q_OBJECT
public:
    explicit BrowseSQLScriptWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    // "&Print": "Report der Tabelle Scripte" with its progress window and preview.
    void print();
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

// Open the list, which asks for its file first.
bool BrowseSQLSkript(qav::ui::MdiHost* host = nullptr);
bool BrowseSQLScript(qav::ui::MdiHost* host = nullptr);

} // namespace qav::sqltools::ui

#pragma once
// The import's windows: the three fixed CSV imports with their progress window, the
// import wizard "Data Import Options - delimited ASCII files" with its dialogs (saved
// layouts, description prompt, field override, file viewer) and the procedures the menu
// starts.
#include <QAbstractListModel>
#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "import/FileLines.h"
#include "import/FixedImport.h"
#include "import/Wizard.h"
#include <QPointer>

#include "ui/ProcessWindow.h"
#include "ui/Window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QThread;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qav::ui {
class MdiHost;
}

namespace qav::import::ui {

// ---------------------------------------------------------------- menu procedures

void BeraterKundenZuordnungLaden(QWidget* parent);
void ImportArtikelMitProvision(QWidget* parent);
void ImportArtikelOhneProvision(QWidget* parent);
// The wizards: ImpArtikelOhneProv on the caller's context (a direct call), the other two
// on a context of their own.
void ImpBeraterKunden(QWidget* parent);
void ImpArtikelMitProv(QWidget* parent);
void ImpArtikelOhneProv(data::DataContext& ctx, QWidget* parent);

// ---------------------------------------------------------------- fixed imports

// The whole fixed import: log, start question, file dialog (chooseFile; the system's
// open-file dialog when empty) on the caller's thread; then the progress window, started
// beside the other windows, whose worker opens the file, checks its structure and
// imports it on a thread and data context of its own, so that the frame stays usable.
// The working folder is the same afterwards. Returns the progress window while the run
// goes on (it closes and deletes itself when the run has ended); null when the run ended
// before it (Cancel at the question, no file).
using FileChooser = std::function<std::string(const std::string& title, const std::string& filter)>;
class FixedProgressWindow;
QPointer<FixedProgressWindow> runFixedImport(data::DataContext& ctx, FixedKind kind, QWidget* parent,
                                             FileChooser chooseFile = {});

// The progress window of a fixed import: bar, caption, percentage text, "Cancel". Escape
// and the close box are "Cancel" too: the rows written so far stay, with one message.
class FixedProgressWindow : public qav::ui::ProcessWindow {
    Q_OBJECT
public:
    FixedProgressWindow(FixedKind kind, std::string path, bool emptyFirst, QWidget* parent = nullptr);
    QLabel* percentText() const { return statusLabel(); }

protected:
    void opened() override;

private:
    FixedKind kind_;
    std::string path_;
    bool emptyFirst_;
};

// ---------------------------------------------------------------- the wizard

class WizardProgressWindow;

class ImportWizardWindow : public qav::ui::Window {
    Q_OBJECT
public:
    ImportWizardWindow(WizardKind kind, qav::ui::ContextRef context, QWidget* parent = nullptr);
    ~ImportWizardWindow() override;

    WizardSession& session() { return *session_; }
    // The start question's answer for tests (BtnYes, BtnOk, BtnCancel); asked when unset.
    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* sourceList() const { return sourceList_; }
    QTreeWidget* destList() const { return destList_; }
    QPushButton* button(const QString& text) const;
    QLineEdit* fileEntry() const { return fileName_; }
    QLineEdit* maxImportEntry() const { return maxImport_; }

    // The actions of the buttons, callable by tests.
    void first();
    void nextRecord();
    void mapByName();
    void save();
    void retrieve();
    void startImport();
    void viewFile();
    void dropOn(int sourceSeq, int destSeq);
    void overrideField(int destSeq);

protected:
    bool init() override;
    void opened() override;
    void kill() override;

private:
    void build();
    void refresh();
    void pullOptions();
    // The options on the screen into the session; false when the record count cannot be
    // read (it keeps the focus, and the caller runs nothing). Without taking the count
    // (the wizard closing) the others are pushed alone.
    bool pushOptions(bool takeCount = true);
    void enableSampleButtons();

    std::unique_ptr<WizardSession> session_;
    WizardKind kind_;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QCheckBox* skip_ = nullptr;
    QCheckBox* quotes_ = nullptr;
    QCheckBox* oem_ = nullptr;
    QComboBox* separator_ = nullptr;
    QComboBox* dateFormat_ = nullptr;
    QLineEdit* maxImport_ = nullptr;
    qav::ui::Bindings* countBindings_ = nullptr;
    int64_t maxImportValue_ = 0;
    QRadioButton* eor_[3] = {};
    QTreeWidget* sourceList_ = nullptr;
    QTreeWidget* destList_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<WizardProgressWindow> running_;
    QThread* reading_ = nullptr; // the read of "&First" while it goes
    bool killing_ = false;
};

// The run's progress window "Daten importieren": bar, "Records verarbeitet:", "&Abbrechen".
// The run goes on its worker, with a data context of its own; the wizard waits behind it.
class WizardProgressWindow : public qav::ui::ProcessWindow {
    Q_OBJECT
public:
    WizardProgressWindow(WizardSession& session, QWidget* parent = nullptr);
    // Whether the run began (false: its transaction or its file could not be had).
    bool began() const { return began_; }

protected:
    void opened() override;

private:
    WizardSession& session_;
    bool began_ = false;
};

// Replaces the wizard window's English texts by German ones (mode "IMP").
void TranslateImpExp(QWidget* window, const std::string& mode = "IMP");

// ---------------------------------------------------------------- dialogs

// "Saved Import Map Structures": the layouts of the session's destination. The chosen
// layout's number; 0 when the list was left without a choice (also by its close box).
int32_t GetImpLayt(WizardSession& session, QWidget* parent);
// "Please Enter Structure Description": the description; empty after "&Cancel".
std::string GetImpDesc(QWidget* parent);
// "Eingabe Feldtext": the new override; nullopt when cancelled.
std::optional<std::string> UpdOverride(const std::string& fieldName, const std::string& current, QWidget* parent);
// "View an ASCII File" over the file; false (with the file error message) when it cannot be read.
bool ViewImpFile(const std::string& fileName, QWidget* parent);
// The lines of the viewed file for its list: counted as far as the list has been
// scrolled (more are fetched when it reaches its end), read from the file as they are shown.
class ImpFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int64_t kFetchLines = 2000;
    explicit ImpFileModel(QObject* parent = nullptr);
    bool open(const std::string& fileName);
    const FileLines& lines() const { return lines_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Counts lines until `row` is one of them (or the file ends).
    void fetchUpTo(int64_t row);

private:
    mutable FileLines lines_;
};

// "View an ASCII File": the file's lines in Courier, "&Search..." (on a thread of its own,
// from the line after the selected one), "&Print..." and "&Close".
class ImpFileViewer : public QDialog {
    Q_OBJECT
public:
    explicit ImpFileViewer(QWidget* parent = nullptr);
    ~ImpFileViewer() override;
    bool open(const std::string& fileName);
    QListView* list() const { return list_; }
    ImpFileModel* model() const { return model_; }
    void search(const QString& needle);
    // Prints the file on a printer the user chooses, starting from the program's printer;
    // false when cancelled or after the message of a failed print.
    bool print();
    // Ctrl+End: the last line of the file, counted to its end first.
    void goToLastLine();

signals:
    // The line a search found, -1 for none.
    void searched(qint64 line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string fileName_;
    ImpFileModel* model_;
    QListView* list_;
    QPushButton* search_;
    QThread* searching_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// "Exclusive File Access Required": true on "Continue".
bool ExclusiveAccessRequired(QWidget* parent);

class LayoutListDialog : public QDialog {
    Q_OBJECT
public:
    LayoutListDialog(WizardSession& session, QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }
    int32_t chosen() const { return chosen_; }
    void choose();
    void edit();
    void remove();
    void insert();
    void reload();

private:
    WizardSession& session_;
    QTreeWidget* list_;
    QLabel* description_;
    int32_t chosen_ = 0;
};

} // namespace qav::import::ui

#pragma once
// The change-log browser "Protokoll-Datei-Übersicht" (Brw_ActLog) over QAVActLog with its
// three orders, the highlighted row's details, deleting single rows, the memo window
// (ShowMemoLog), the record form of a log row (UpdateActLog), and the rollback of agent
// records with its scope window (RollBackScope).
#include <QString>
#include <functional>
#include <string>

#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qav::masterdata::ui {

// ---- scope window
class RollBackScopeWindow : public qav::ui::Window {
    Q_OBJECT
public:
    RollBackScopeWindow(qav::ui::ContextRef context, const std::string& recordId, const std::string& primaField,
                        QWidget* parent = nullptr);
    const std::string& answer() const { return answer_; }
    QRadioButton* scopeButton(int scope) const { return scope == 1 ? setScope_ : chainScope_; }
    QLineEdit* dateEntry() const { return dateEntry_; }
    QComboBox* userList() const { return users_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    void accept() override;  // "&OK"
    void cancelScope();      // "&Abbruch"

protected:
    bool init() override;

private:
    void applyScope();
    qav::ui::Bindings& bindings() { return *bindings_; }

    qav::ui::Bindings* bindings_;
    QRadioButton* setScope_;
    QRadioButton* chainScope_;
    QLineEdit* dateEntry_;
    QComboBox* users_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::vector<QWidget*> dateControls_;
    int scope_ = 1;
    int date_ = 0;
    std::string answer_;
};

// Shows the scope window and returns its answer ("0", blank, or number + code 4 + user).
std::string RollBackScope(data::DataContext& ctx, const std::string& recordId, const std::string& primaField,
                          QWidget* parent = nullptr);
// Tests put another scope window in its place.
using ScopeDialog = std::function<std::string(data::DataContext&, const std::string&, const std::string&)>;
void setScopeDialog(ScopeDialog dialog);

// ---- log browser
class Brw_ActLogWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit Brw_ActLogWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    QPushButton* rollBackButton() const { return rollBack_; }
    QPushButton* memoButton() const { return memos_; }
    QPushButton* deletionsButton() const { return deletions_; }
    QPushButton* deleteButton() const { return delete_; }
    QLabel* detail(const QString& caption) const;
    // "&RollBack": the rollback of the highlighted row as the scope window chooses.
    void rollBack();
    // "&Memos": the memo window of the highlighted row.
    void showMemo();
    // Button states and details from the highlighted row.
    void refreshFromRow();

protected:
    void opened() override;

private:
    QPushButton* delete_;
    QPushButton* memos_;
    QPushButton* rollBack_;
    QPushButton* deletions_;
    std::vector<std::pair<QString, QLabel*>> details_;
};

bool Brw_ActLog(qav::ui::MdiHost* host = nullptr);

// ---- memo window and record form
class ShowMemoLogWindow : public qav::ui::Window {
    Q_OBJECT
public:
    ShowMemoLogWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    QPlainTextEdit* oldMemo() const { return old_; }
    QPlainTextEdit* newMemo() const { return new_; }

private:
    QPlainTextEdit* old_;
    QPlainTextEdit* new_;
};
// The title of the memo window for a log row's time and date: "Geändert: 3:05PM, 17/12/2026".
QString memoTitle(int32_t time, int32_t date);
// Opens the memo window for the log row in the context's buffer; "Memo Not Found" and no
// window when the memo file holds no row for its pointer.
qav::ui::Response ShowMemoLog(data::DataContext& ctx, QWidget* parent = nullptr);

class UpdateActLogWindow : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    UpdateActLogWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    const std::vector<QLineEdit*>& entries() const { return entries_; }

private:
    std::vector<QLineEdit*> entries_;
};
qav::ui::Response UpdateActLog(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

} // namespace qav::masterdata::ui

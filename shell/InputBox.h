#pragma once
// "Input Box": asks for one line of text (up to 100 characters). The result is the entry
// without trailing blanks, or the empty text when the user cancels. OK with an empty
// entry beeps and keeps the window open.
#include <string>
#include <string_view>

#include "ui/Window.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qav::shell {

struct InputBoxTexts {
    std::string message;
    std::string title;
    std::string prompt;
    std::string entry; // the default entry
    bool noMessage = false;
    bool keepTitle = false;
    bool noPrompt = false;
    bool noDefault = false;
};

class InputBoxWindow : public ui::Window {
    Q_OBJECT
public:
    InputBoxWindow(ui::ContextRef context, const InputBoxTexts& texts, QWidget* parent = nullptr);

    std::string result() const { return result_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* promptLabel() const { return prompt_; }
    QLineEdit* entry() const { return entry_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void accept() override;
    void reject() override;

    QLabel* message_;
    QLabel* prompt_;
    QLineEdit* entry_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::string result_;
};

std::string InputBox(std::string_view message, std::string_view title, std::string_view prompt,
                     std::string_view defaultEntry, bool noMessage = false, bool keepTitle = false, bool noPrompt = false,
                     bool noDefault = false, QWidget* parent = nullptr);

} // namespace qav::shell

/*
 * Asks for one line of text in a small window and returns it. InputBox() packs its arguments, runs
 * the window and reads the result; accept() lets no blank entry through and reject() clears the
 * result, so an empty return means that nothing was confirmed.
 */
#include "shell/InputBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::shell {

namespace {
const QString kNoBreakSpace = QString(QChar(0x00A0));
}

// Both labels are created even when the flags suppress them and are hidden further down, so the
// member pointers are valid in each layout.
InputBoxWindow::InputBoxWindow(ui::ContextRef context, const InputBoxTexts& t, QWidget* parent)
    : ui::Window("InputBox", context, parent)
{
    setKeepsGeometry(false);
    setWindowTitle(t.keepTitle ? QStringLiteral("Input Box") : QString::fromStdString(clip(t.title)));

    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(t.noMessage ? kNoBreakSpace : QString::fromStdString(clip(t.message)), this);
    message_->setWordWrap(true);
    message_->setMinimumWidth(320);
    prompt_ = new QLabel(t.noPrompt ? kNoBreakSpace : QString::fromStdString(clip(t.prompt)), this);
    entry_ = new QLineEdit(this);
    // Set before the default text, so a default longer than 100 characters is cut to 100 as well.
    entry_->setMaxLength(100);
    prompt_->setBuddy(entry_);
    if (!t.noDefault)
        entry_->setText(QString::fromStdString(clip(t.entry)));

    // Without a message the entry stands in the vertical middle of the window.
    if (t.noMessage)
        layout->addStretch(1);
    else
        layout->addWidget(message_);
    auto* row = new QHBoxLayout;
    row->setSpacing(ui::kPromptSpacing);
    if (t.noPrompt) {
        // The entry takes the message's place and width.
        prompt_->hide();
        row->addWidget(entry_, 1);
    } else {
        row->addWidget(prompt_);
        row->addWidget(entry_, 1);
    }
    layout->addLayout(row);
    if (t.noMessage) {
        message_->hide();
        layout->addStretch(1);
    }

    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &InputBoxWindow::accept);
    connect(cancel_, &QPushButton::clicked, this, &InputBoxWindow::reject);
}

// A blank entry only beeps and returns the focus; the window stays open until there is text or the
// user cancels.
void InputBoxWindow::accept()
{
    std::string text = clip(entry_->text().toStdString());
    if (text.empty()) {
        Beep();
        entry_->setFocus();
        return;
    }
    result_ = text;
    finish(ui::Response::Completed);
}

// Clears the result, since the caller sees only the string and not the response.
void InputBoxWindow::reject()
{
    result_.clear();
    finish(ui::Response::Cancelled);
}

std::string InputBox(std::string_view message, std::string_view title, std::string_view prompt,
                     std::string_view defaultEntry, bool noMessage, bool keepTitle, bool noPrompt, bool noDefault,
                     QWidget* parent)
{
    // The texts are copied, so the window does not depend on the lifetime of the views passed in.
    InputBoxTexts t{std::string(message), std::string(title), std::string(prompt), std::string(defaultEntry),
                    noMessage, keepTitle, noPrompt, noDefault};
    InputBoxWindow w(data::threadContext(), t, parent);
    w.run();
    return w.result();
}

} // namespace qav::shell

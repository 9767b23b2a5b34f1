/*
 * Routes message boxes and beeps to whichever service is set, or to the console when none is.
 * Message() first looks whether the calling thread holds its messages or the whole program
 * declines them; then it answers by itself, without showing anything. Otherwise the current
 * service picks the button. RecordingMessageService keeps the requests and gives answers queued
 * beforehand.
 */
#include "runtime/MessageService.h"

#include <atomic>
#include <cstdio>

namespace qav {

namespace {
ConsoleMessageService& consoleService()
{
    static ConsoleMessageService service;
    return service;
}
std::atomic<MessageService*> currentService{nullptr};

// The lowest button bit that is set wins, up to BtnHelp; with none set the answer is BtnOk.
unsigned firstButton(unsigned buttons)
{
    for (unsigned b = 1; b <= BtnHelp; b <<= 1)
        if (buttons & b)
            return b;
    return BtnOk;
}
} // namespace

unsigned ConsoleMessageService::show(const MessageRequest& request)
{
    std::string text = request.text;
    for (char& c : text)
        if (c == '|')
            c = '\n';
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), text.c_str());
    return request.defaultButton ? request.defaultButton : firstButton(request.buttons);
}

unsigned RecordingMessageService::show(const MessageRequest& request)
{
    std::lock_guard lock(mutex_);
    shown_.push_back(request);
    // Queued answers are used up in order, one per message; after that the defaults apply.
    if (!answers_.empty()) {
        unsigned a = answers_.front();
        answers_.pop_front();
        return a;
    }
    return request.defaultButton ? request.defaultButton : firstButton(request.buttons);
}

void RecordingMessageService::beep()
{
    std::lock_guard lock(mutex_);
    ++beeps_;
}

std::vector<MessageRequest> RecordingMessageService::shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> RecordingMessageService::texts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& m : shown_)
        out.push_back(m.text);
    return out;
}

void RecordingMessageService::answerNext(unsigned button)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(button);
}

void RecordingMessageService::clear()
{
    std::lock_guard lock(mutex_);
    shown_.clear();
    answers_.clear();
    beeps_ = 0;
}

int RecordingMessageService::beeps() const
{
    std::lock_guard lock(mutex_);
    return beeps_;
}

void setMessageService(MessageService* service) { currentService = service; }

MessageService::~MessageService()
{
    // Clears the pointer only if it still names this object, so a service set later stays. The
    // local copy is needed because a failed exchange overwrites it.
    MessageService* self = this;
    currentService.compare_exchange_strong(self, nullptr);
}

MessageService& messageService()
{
    MessageService* s = currentService.load();
    return s ? *s : consoleService();
}

namespace {
thread_local HeldMessages* heldHere = nullptr;
}

// Holders form a stack per thread: the innermost gets the texts, and they must be destroyed in
// reverse order, as each one puts its predecessor back.
HeldMessages::HeldMessages() : previous_(heldHere) { heldHere = this; }

HeldMessages::~HeldMessages() { heldHere = previous_; }

namespace {
std::atomic<bool> allDeclined{false};
}

unsigned decliningAnswer(unsigned buttons, unsigned defaultButton)
{
    // Cancel goes before No: with both offered the answer is Cancel, and the default counts only
    // when neither is.
    for (unsigned declining : {unsigned(BtnCancel), unsigned(BtnNo)})
        if (buttons & declining)
            return declining;
    return defaultButton ? defaultButton : firstButton(buttons);
}

void declineAllMessages(bool on) { allDeclined.store(on); }

bool programEnding() { return allDeclined.load(); }

unsigned Message(std::string_view text, std::string_view caption, Icon icon, unsigned buttons,
                 unsigned defaultButton)
{
    if (heldHere || allDeclined.load()) {
        // The text is kept only for a holder; when the program merely declines, it is dropped.
        if (heldHere)
            heldHere->texts_.emplace_back(text);
        return decliningAnswer(buttons, defaultButton);
    }
    return messageService().show(
        MessageRequest{std::string(text), std::string(caption), icon, buttons, defaultButton});
}

void Beep() { messageService().beep(); }

} // namespace qav

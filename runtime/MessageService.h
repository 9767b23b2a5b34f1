#pragma once
// The one way the program shows a message box. Windows install a Qt implementation;
// tests install a RecordingMessageService that records what was shown and answers it.
// In message texts a "|" starts a new line.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

enum class Icon { None, Information, Exclamation, Hand, Question, Asterisk };

enum Button : unsigned {
    BtnOk = 1,
    BtnYes = 2,
    BtnNo = 4,
    BtnAbort = 8,
    BtnRetry = 16,
    BtnIgnore = 32,
    BtnCancel = 64,
    BtnHelp = 128,
};

struct MessageRequest {
    std::string text;
    std::string caption;
    Icon icon = Icon::None;
    unsigned buttons = BtnOk;
    unsigned defaultButton = 0;
};

class MessageService {
public:
    // A service that goes while it is installed leaves the console's in its place.
    virtual ~MessageService();
    // Shows the message and returns the button chosen.
    virtual unsigned show(const MessageRequest& request) = 0;
    virtual void beep() {}
};

// Writes messages to stderr and answers with the default button (or the first one offered).
class ConsoleMessageService : public MessageService {
public:
    unsigned show(const MessageRequest& request) override;
};

// For tests: records every message and answers from a queue (default button when empty).
class RecordingMessageService : public MessageService {
public:
    unsigned show(const MessageRequest& request) override;
    void beep() override;

    std::vector<MessageRequest> shown() const;
    void answerNext(unsigned button);
    void clear();
    int beeps() const;
    // The texts shown, in order; handy for EXPECT_THAT.
    std::vector<std::string> texts() const;

private:
    mutable std::mutex mutex_;
    std::vector<MessageRequest> shown_;
    std::deque<unsigned> answers_;
    int beeps_ = 0;
};

// Installs the process-wide service (not owned); nullptr restores the console service.
void setMessageService(MessageService* service);
MessageService& messageService();

unsigned Message(std::string_view text, std::string_view caption = {}, Icon icon = Icon::None,
                 unsigned buttons = BtnOk, unsigned defaultButton = 0);
void Beep();

// The answer of a user who declines: Cancel, else No, else the default button (else the
// first one offered).
unsigned decliningAnswer(unsigned buttons, unsigned defaultButton);

// The program is ending on a signal. From now on no message is shown on any thread: each is
// answered with decliningAnswer, also one that a thread already waits on (the message
// service gives that answer as soon as it knows); no one is there to answer. And no new
// work starts: a message with only OK is answered OK, but the action behind it does not
// follow: the places that start work (a window, a window's worker, a run, a print, another
// program) ask programEnding() and refuse. (Tests switch it off again with false.)
void declineAllMessages(bool on = true);
bool programEnding();

// While the scope lives, the messages of the calling thread are held back, not shown: each
// is answered as by a user who declines (Cancel, else No, else its default button). A
// window that cannot open says why once, in place of a message from every step that failed
// for the same cause. Scopes nest.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
    // The texts held back so far, in order.
    const std::vector<std::string>& texts() const { return texts_; }

private:
    friend unsigned Message(std::string_view, std::string_view, Icon, unsigned, unsigned);
    HeldMessages* previous_;
    std::vector<std::string> texts_;
};

// Installs a RecordingMessageService for the lifetime of the guard.
class ScopedMessageRecorder {
public:
    ScopedMessageRecorder() : previous_(&messageService()) { setMessageService(&recorder); }
    ~ScopedMessageRecorder() { setMessageService(previous_); }
    RecordingMessageService recorder;

private:
    MessageService* previous_;
};

} // namespace qav

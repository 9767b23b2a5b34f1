#pragma once
// The wait cursor of the start-up is for waiting only: a message or a window the user
// must answer meanwhile shows the normal cursor, and the wait cursor comes back after.
#include "runtime/MessageService.h"

namespace qav::shell {

// For its lifetime: the normal cursor when a wait cursor is set (nothing otherwise).
class NormalCursorWhileAsking {
public:
    NormalCursorWhileAsking();
    ~NormalCursorWhileAsking();
    NormalCursorWhileAsking(const NormalCursorWhileAsking&) = delete;
    NormalCursorWhileAsking& operator=(const NormalCursorWhileAsking&) = delete;

private:
    bool pushed_ = false;
};

// For its lifetime, every message shows the normal cursor: it is put in front of the
// message service that was installed and hands every message on to it.
class NormalCursorMessages : public MessageService {
public:
    NormalCursorMessages();
    ~NormalCursorMessages() override;
    unsigned show(const MessageRequest& request) override;
    void beep() override { previous_->beep(); }

private:
    MessageService* previous_;
};

} // namespace qav::shell

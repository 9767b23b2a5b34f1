// The calling thread's scopes over its driver calls: the token that cancels its work, and
// the gate asked before a call reaches a database.
#include "data/odbc/ServerWatch.h"

#include <sql.h>

namespace qav::odbc {

namespace {
thread_local std::shared_ptr<CancelToken> currentToken;
}

void CancelToken::cancel()
{
    // Held across SQLCancel: ~RunningCall takes the same lock, so the handle stays registered
    // until the driver has been told.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (running_) {
        SQLCancel(running_);
        watchCancelled(running_);
    }
}

// Scopes nest: the outer token is parked in previous_ and put back at the end, so they must end in
// reverse order on their own thread.
CancelScope::CancelScope(std::shared_ptr<CancelToken> token) : previous_(std::move(currentToken))
{
    currentToken = std::move(token);
}

CancelScope::~CancelScope() { currentToken = std::move(previous_); }

bool workCancelled() { return currentToken && currentToken->cancelled(); }

namespace {
thread_local ReachGate* currentGate = nullptr;
}

ReachScope::ReachScope(ReachGate* gate) : previous_(currentGate) { currentGate = gate; }

ReachScope::~ReachScope() { currentGate = previous_; }

bool reachGateInstalled() { return currentGate != nullptr; }

bool reachGatePasses(const std::string& connectString, Error& error)
{
    // Without a gate on this thread the call passes and error stays untouched.
    return !currentGate || currentGate->pass(connectString, error);
}

RunningCall::RunningCall(void* statementHandle) : token_(currentToken)
{
    if (!token_)
        return;
    // Checking and registering under one lock leaves no gap: an earlier cancel() shows in
    // cancelled_, a later one finds running_ set.
    std::lock_guard lock(token_->mutex_);
    cancelled_ = token_->cancelled_;
    if (!cancelled_)
        token_->running_ = statementHandle;
}

RunningCall::~RunningCall()
{
    if (!token_)
        return;
    std::lock_guard lock(token_->mutex_);
    token_->running_ = nullptr;
}

} // namespace qav::odbc

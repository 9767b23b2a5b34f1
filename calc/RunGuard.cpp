#include "calc/RunGuard.h"

#include <atomic>

namespace qav::calc {

namespace {
std::atomic<bool> running{false};
}

std::unique_ptr<RunSlot> RunSlot::acquire()
{
    bool expected = false;
    if (!running.compare_exchange_strong(expected, true))
        return nullptr;
    return std::unique_ptr<RunSlot>(new RunSlot());
}

RunSlot::~RunSlot() { running.store(false); }

bool calculationRunning() { return running.load(); }

} // namespace qav::calc

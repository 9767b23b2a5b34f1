#pragma once
// One calculation run at a time: two runs over the same rows would clear and write the
// same result rows. A run holds the slot from its start until it has ended.
#include <memory>

namespace qav::calc {

// The message a refused start shows.
inline constexpr const char* AlreadyRunningText =
    "Es läuft bereits eine Provisionsberechnung.|Eine zweite Berechnung kann erst starten, wenn sie beendet ist.";

class RunSlot {
public:
    // The slot, or nullptr while another run holds it.
    static std::unique_ptr<RunSlot> acquire();
    ~RunSlot();
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;

private:
    RunSlot() = default;
};

bool calculationRunning();

} // namespace qav::calc

#pragma once
// The GUI thread's longest stop while it lives: a timer the GUI thread serves every 20 ms
// notes the longest time between two of its ticks.
#include <algorithm>

#include <QElapsedTimer>
#include <QTimer>

namespace qav::test {

class GuiGapMeter {
public:
    GuiGapMeter()
    {
        clock_.start();
        QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { tick(); });
        ticker_.start(20);
    }
    // The longest stop so far, the time since the last tick included.
    qint64 longest()
    {
        tick();
        return longest_;
    }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QElapsedTimer clock_;
    QTimer ticker_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace qav::test

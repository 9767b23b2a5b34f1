#pragma once
// A function that tests (or the shell) may put in place of a window: read and replaced
// under a lock, since lists on their own contexts may call it at any time.
#include <mutex>

namespace qav::masterdata::ui {

template <class Function>
class Replaceable {
public:
    void set(Function f)
    {
        std::lock_guard lock(mutex_);
        function_ = std::move(f);
    }
    Function get() const
    {
        std::lock_guard lock(mutex_);
        return function_;
    }

private:
    mutable std::mutex mutex_;
    Function function_;
};

} // namespace qav::masterdata::ui

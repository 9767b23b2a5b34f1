#pragma once
// Holds a SQLite database file locked the way a second program in the middle of writing
// to it does (an exclusive transaction, which stops readers too), until release() or the
// end of the guard. A write lock (BEGIN IMMEDIATE) lets others read and stops their writes;
// a long read transaction lets others read and write but keeps their commits waiting.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sqlite3.h>

namespace qav::test {

class HeldLock {
public:
    enum Kind { Exclusive, WriteOnly, Reading };
    explicit HeldLock(const std::string& path, Kind kind = Exclusive)
    {
        sqlite3_open(path.c_str(), &db_);
        const char* begin = kind == Exclusive ? "BEGIN EXCLUSIVE" : kind == WriteOnly ? "BEGIN IMMEDIATE" : "BEGIN";
        held_ = sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
        // A deferred transaction holds the read lock from its first read on.
        if (held_ && kind == Reading)
            held_ = sqlite3_exec(db_, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// A lock another program takes now and gives back after `forMs` (or at the end of the
// guard, whichever comes first), on a thread of its own while this one goes on.
class LockHeldFor {
public:
    LockHeldFor(const std::string& path, HeldLock::Kind kind, std::chrono::milliseconds forMs)
    {
        thread_ = std::thread([this, path, kind, forMs] {
            HeldLock lock(path, kind);
            held_ = lock.held() ? 1 : -1;
            const auto until = std::chrono::steady_clock::now() + forMs;
            while (!ended_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        while (held_ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~LockHeldFor() { release(); }
    LockHeldFor(const LockHeldFor&) = delete;
    LockHeldFor& operator=(const LockHeldFor&) = delete;

    bool held() const { return held_ == 1; }
    void release()
    {
        ended_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
    std::atomic<int> held_{0};
    std::atomic<bool> ended_{false};
};

} // namespace qav::test

#pragma once
// Holds a SQLite database file locked the way a second program in the middle of writing
// to it does (an exclusive transaction, which stops readers too), until release() or the
// end of the guard. A write lock (BEGIN IMMEDIATE) lets others read and stops their writes.
#include <string>

#include <sqlite3.h>

namespace qav::test {

class HeldLock {
public:
    enum Kind { Exclusive, WriteOnly };
    explicit HeldLock(const std::string& path, Kind kind = Exclusive)
    {
        sqlite3_open(path.c_str(), &db_);
        held_ = sqlite3_exec(db_, kind == Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)
                == SQLITE_OK;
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

} // namespace qav::test

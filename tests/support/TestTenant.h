#pragma once
// A throw-away SQLite tenant for tests: a temporary folder holding tenant.db and its
// schema files, with every declared SQL table created empty, reached through the real
// ODBC driver manager and the SQLite ODBC driver.
#include <string>
#include <vector>

namespace qav::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The lines of a text file without their CR LF (none when the file is missing).
std::vector<std::string> fileLines(const std::string& path);

class TestTenant {
public:
    // Creates the tables of these labels (all ODBC tables when empty) and points
    // GLO:ConnectString at the tenant; the working folder becomes the temporary folder.
    explicit TestTenant(const std::vector<std::string>& labels = {});
    ~TestTenant();
    const std::string& connectString() const { return connectString_; }
    const std::string& databasePath() const { return databasePath_; }
    const TempDir& dir() const { return dir_; }
    // Runs SQL directly on the database files (not through the table layer), for
    // arranging and checking. Returns false on error.
    bool exec(const std::string& sql) const;
    // The first column of the first row as text ("" when none).
    std::string scalar(const std::string& sql) const;

private:
    TempDir dir_;
    std::string databasePath_;
    std::string connectString_;
    std::string previousDir_;
};

} // namespace qav::test

#pragma once
// A test fixture with a scratch SQLite database of its own, reached through the real ODBC
// driver manager and the SQLite ODBC driver; `createTable` is the table the tests use.
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/odbc/Odbc.h"

namespace qav::odbc::test {

class ScratchDatabaseTest : public ::testing::Test {
protected:
    explicit ScratchDatabaseTest(std::string name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
    }

    std::filesystem::path folder;
    Connection connection;
    Error error;

    // Connects and runs `createTable`.
    void open(const std::string& createTable)
    {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(connection.connect("DRIVER=SQLite3;Database=" + (folder / "t.db").string() + ";", error))
            << error.message();
        ASSERT_TRUE(connection.execute(createTable, error)) << error.message();
    }
    void TearDown() override
    {
        failNthCall(0);
        connection.disconnect();
        std::filesystem::remove_all(folder);
    }
};

} // namespace qav::odbc::test

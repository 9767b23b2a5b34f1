/*
 * Gives each import test its own tenant, message recorder and data context, and undoes changes to
 * the global settings. GLO() is copied while the fixture is built and put back in TearDown(), so a
 * test may set what it needs. A test writes its input with file(), runs an import over ctx, and
 * checks the tables through count() and value().
 */
#pragma once
// A throw-away tenant with the import destinations and the agents, a message recorder,
// a data context and small helpers to write fixture files and read logs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"

namespace qav::import::test {

class ImportTest : public ::testing::Test {
protected:
    qav::test::TestTenant tenant{
        std::vector<std::string>{"QAVArtikelAusschluss", "QAVArtikelProvision", "QAVVertreterKunde", "QAVVertreter"}};
    ScopedMessageRecorder messages;
    Globals saved = GLO();
    data::DataContext ctx;

    void TearDown() override
    {
        GLO() = saved;
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) const
    {
        std::string path = tenant.dir().file(name);
        // Binary mode keeps line ends and NUL bytes as given. The temporary stream closes with the
        // statement, so the bytes are written before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::vector<std::string> lines(const std::string& path) { return qav::test::fileLines(path); }
    int count(const std::string& table, const std::string& where = "1=1") const
    {
        return std::stoi(tenant.scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }
    std::string value(const std::string& sql) const { return tenant.scalar(sql); }
    void agent(int id, const std::string& number) const
    {
        tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (" + std::to_string(id) + ", '" + number + "')");
    }
};

} // namespace qav::import::test

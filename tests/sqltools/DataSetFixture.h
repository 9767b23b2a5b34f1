#pragma once
// The SQL tools' connection and data set on the demo tenant after its run; a failure's
// diagnostic question is answered "Weiter" and its text kept in `diagnostics`.
#include <string>
#include <vector>

#include "runtime/FileUtil.h"
#include "sqltools/OdbcDataSet.h"
#include "tests/sqltools/DemoRunFixture.h"

namespace qav::test {

class DataSetFixture : public DemoRunFixture {
protected:
    std::vector<std::string> diagnostics;

    void SetUp() override
    {
        sqltools::setDiagPrompt([this](const std::string& text, const std::string&) {
            diagnostics.push_back(text);
            return sqltools::DiagChoice::Continue;
        });
        ASSERT_EQ(sqltools::AppOdbcConnection().Connect(tenant.connectString), 0);
        sqltools::AppOdbcDataSet().Init(&sqltools::AppOdbcConnection());
    }
    void TearDown() override
    {
        sqltools::setDiagPrompt({});
        DemoRunFixture::TearDown();
    }

    static std::string contentOf(const std::string& path)
    {
        std::string content;
        readWholeFile(path, content);
        return content;
    }
};

} // namespace qav::test

#pragma once
// A throw-away tenant with the archive library connected to it: the library's private
// folders go below a folder of this test only (TMPDIR), and its page preview is the
// fixture's previewPages instead of the preview window.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveFunctions.h"
#include "archive/Kivofunc.h"
#include "tests/support/TenantTest.h"

namespace qav::test {

class ArchiveLibraryTest : public TenantTest {
protected:
    std::string tmp;
    std::string savedTmp; // TMPDIR before the test (empty: it was not set)

    // What the library's preview shows: the page files in order; false: nothing printed.
    virtual bool previewPages(const std::vector<std::string>& files) = 0;

    void SetUp() override
    {
        tmp = tenant.dir().file("tmp");
        std::filesystem::create_directory(tmp);
        if (const char* t = std::getenv("TMPDIR"))
            savedTmp = t;
        setenv("TMPDIR", tmp.c_str(), 1);
        SRC_CONNECT2DATABASE(tenant.connectString().c_str());
        archive::setPagePreviewer([this](const std::vector<std::string>& files) { return previewPages(files); });
    }

    void TearDown() override
    {
        archive::setPagePreviewer({});
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
        TenantTest::TearDown();
    }
};

} // namespace qav::test

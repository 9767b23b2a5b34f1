#pragma once
// A throw-away tenant with the archive tables, archived runs made through the archive
// library, and the viewer's data over the tenant's connection.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/ArchiveFunctions.h"
#include "archive/Kivofunc.h"
#include "tests/support/TenantTest.h"
#include "tests/ui/UiTestSupport.h"
#include "viewer/BrowseReports.h"
#include "viewer/ViewerMain.h"
#include "viewer/ViewerTables.h"

namespace qav::test {

class ViewerTest : public TenantTest {
protected:
    std::string tmp, savedTmp;
    // What the preview showed: per preview the page names in order.
    std::vector<std::vector<std::string>> previews;

    void SetUp() override
    {
        app();
        // The library's private folders go below a folder of this test only.
        tmp = tenant.dir().file("tmp");
        std::filesystem::create_directory(tmp);
        if (const char* t = std::getenv("TMPDIR"))
            savedTmp = t;
        setenv("TMPDIR", tmp.c_str(), 1);
        SRC_CONNECT2DATABASE(tenant.connectString().c_str());
        archive::setPagePreviewer([this](const std::vector<std::string>& files) {
            std::vector<std::string> names;
            for (auto& f : files)
                names.push_back(std::filesystem::path(f).filename().string());
            previews.push_back(names);
            return false;
        });
    }

    void TearDown() override
    {
        data_.reset();
        archive::setPagePreviewer({});
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
        TenantTest::TearDown();
    }

    // One archived run of `pages` pages under the report code.
    void archiveRun(const std::string& code, const std::string& title, int32_t date, int32_t time, int pages = 1,
                    const std::string& number = "Nr")
    {
        std::vector<std::string> files;
        for (int i = 1; i <= pages; ++i) {
            files.push_back(tenant.dir().file("PAGE" + std::to_string(i) + ".SVG"));
            std::ofstream(files.back()) << "<svg/>";
        }
        std::vector<const char*> names;
        for (auto& f : files)
            names.push_back(f.c_str());
        ASSERT_EQ(REPORTARCHIVER(code.c_str(), title.c_str(), date, time, names.data(), int32_t(names.size()),
                                 "QAVAddOn40", "tester", number.c_str(), "Zeitraum"),
                  0);
    }

    int64_t titleId(const std::string& code) const
    {
        return std::stoll(tenant.scalar("SELECT SYSID FROM QAVKIVOTitel WHERE REPORTCODE = '" + code + "'"));
    }
    int runsOf(const std::string& code) const
    {
        return countOf("QAVKIVOArchiv", "TITLE_SYSID = " + std::to_string(titleId(code)));
    }
    int titles() const { return countOf("QAVKIVOTitel"); }
    int runs() const { return countOf("QAVKIVOArchiv"); }

    viewer::ArchiveData& data()
    {
        if (!data_)
            data_ = std::make_unique<viewer::ArchiveData>(viewer::viewerConnection(tenant.connectString()));
        return *data_;
    }

    // Opens the archive window, runs body inside it, and closes it.
    void withWindow(const std::function<void(viewer::BrowseReportsWindow&)>& body)
    {
        viewer::BrowseReportsWindow window(data());
        bool ran = false;
        later([&] {
            body(window);
            ran = true;
            window.finish(ui::Response::Completed);
        });
        window.run();
        EXPECT_TRUE(ran) << "the window did not open";
    }

    // The texts of a list's column, top to bottom.
    static std::vector<std::string> column(ui::BrowseList& list, int c)
    {
        std::vector<std::string> out;
        auto& m = list.model();
        for (int r = 0; r < m.rowCount(); ++r)
            out.push_back(m.data(m.index(r, c), Qt::DisplayRole).toString().trimmed().toStdString());
        return out;
    }

private:
    std::unique_ptr<viewer::ArchiveData> data_;
};

} // namespace qav::test

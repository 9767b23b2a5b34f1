// A list's locator on a number: a text that is not a number written as the entries write one
// moves nothing, and Enter on it beeps instead of choosing the highlighted row.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QLineEdit>
#include <QPushButton>

#include "data/DataContext.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "shell/ListMandant.h"
#include "shell/RestartProgram.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BrowseList.h"

namespace qav::shell {
namespace {

class ListLocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        setRestartHook([this] { ++restarts; });
    }
    void TearDown() override { setRestartHook({}); }

    // Tenants 2 to 14 beside the default tenant 1, written to the tenant file directly.
    void moreTenants()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(tenant.dir().file("MandantSQL.TPS").c_str(), &db), SQLITE_OK);
        for (int id = 2; id <= 14; ++id) {
            const std::string sql = "INSERT INTO Mandant (ID, Mandant) VALUES (" + std::to_string(id) + ", 'M"
                                    + std::to_string(id) + "')";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        }
        sqlite3_close(db);
    }

    ScopedMessageRecorder messages;
    test::TestTenant tenant;
    test::ScopedIni ini{tenant.dir().file("QAVAddOn.INI")};
    data::DataContext ctx;
    int restarts = 0;
};

TEST_F(ListLocatorTest, ATenantNumberThatIsNoNumberMovesNothingAndEnterDoesNotChoose)
{
    {
        // The list writes the default tenant into a new file.
        ListMandantWindow first(ctx);
        test::later([&] { first.finish(ui::Response::Completed); });
        first.run();
    }
    moreTenants();
    AppIni().update("MANDANT", "Nummer", "7");
    ListMandantWindow list(ctx);
    test::later([&] {
        struct Finish {
            ListMandantWindow& w;
            ~Finish()
            {
                if (w.isRunning())
                    w.finish(ui::Response::Cancelled);
            }
        } done{list};
        ui::BrowseList& l = list.list();
        ASSERT_EQ(l.rowCount(), 14);
        QLineEdit* entry = l.locatorEntry();
        ASSERT_TRUE(entry->isVisibleTo(&list));
        // Read as other numbers by a lenient reader: 1,2 / 1 / 12 / 1,2 / 1.
        for (const char* typed : {"1,2,3", "1..2", "12abc", "1.2.3", "1,,2"}) {
            SCOPED_TRACE(typed);
            l.selectRow(4);
            entry->clear();
            messages.recorder.clear();
            entry->insert(QString::fromUtf8(typed)); // pasted whole: a typed prefix may be a number
            EXPECT_EQ(l.currentRow(), 4) << "the highlight stays";
            test::sendKey(entry, Qt::Key_Return);
            EXPECT_TRUE(list.isRunning()) << "Enter chose no tenant";
            EXPECT_EQ(restarts, 0);
            EXPECT_EQ(messages.recorder.beeps(), 1);
            EXPECT_EQ(entry->text(), QString::fromUtf8(typed)) << "the text stays to be corrected";
        }
        // A number as the entries write it moves to its row, and Tab goes on quietly.
        entry->clear();
        messages.recorder.clear();
        test::typeText(entry, QStringLiteral("12"));
        EXPECT_EQ(l.currentRow(), 11);
        test::sendKey(entry, Qt::Key_Tab);
        EXPECT_EQ(messages.recorder.beeps(), 0);
    });
    list.run();
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(AppIni().fetch("MANDANT", "Nummer"), "7") << "no tenant chosen";
}

} // namespace
} // namespace qav::shell

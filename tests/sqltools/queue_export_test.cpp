// The queue viewer's export: separated and fixed-column files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/FileUtil.h"
#include "sqltools/QueueExport.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::sqltools;
using ::testing::ElementsAre;

namespace {

// Puts one small queue view through each export format, first as lines in memory and then as a
// file on disk.
TEST(QueueExport, SeparatedAndFixedColumns)
{
    QueueView q;
    q.columns = {{"Betrag", false}, {"Name", true}};
    q.rows = {{"5", "Meier  "}, {"250", "Schulz"}, {"1200", "Ötztal"}};
    EXPECT_THAT(queueExportLines(q, 1, true),
                ElementsAre("REGISTRO;Betrag;Name", "1;5;\"Meier\"", "2;250;\"Schulz\"", "3;1200;\"Ötztal\""));
    EXPECT_THAT(queueExportLines(q, 1, false, "|", "'"), ElementsAre("Betrag|Name", "5|'Meier'", "250|'Schulz'", "1200|'Ötztal'"));
    // Column widths come from the longest value, not the heading: 1200 gives Betrag 1 to 4, and
    // six letters give Name 5 to 10. Trailing blanks of "Meier  " do not count, and the Ö counts
    // as one character.
    EXPECT_THAT(queueExportLines(q, 2, true), ElementsAre("Colunas - início : fim", "Betrag - 1 : 4", "Name - 5 : 10", "",
                                                          "Dados", "5   Meier", "250 Schulz", "1200Ötztal"));
    EXPECT_TRUE(queueExportLines(q, 3, true).empty());

    test::TempDir dir;
    // Format 3 yields no lines, but the file is still written, empty.
    EXPECT_EQ(QueueExport(q, 3, false, dir.file("leer.txt")), 1);
    std::string bytes;
    ASSERT_TRUE(readWholeFile(dir.file("leer.txt"), bytes));
    EXPECT_EQ(bytes, "");
    // Without a file name the callback is asked; its empty answer ends the export with 0.
    EXPECT_EQ(QueueExport(q, 1, false, "", {}, {}, [](int&) { return std::string(); }), 0);
}

} // namespace

// The archive library: storing a report's pages as one zip, fetching and previewing it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <future>
#include <sqlite3.h>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/ArchiveBlobColumn.h"
#include "archive/ArchiveFunctions.h"
#include "archive/ArchivePages.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveZip.h"
#include "archive/Kivofunc.h"
#include "data/odbc/Odbc.h"
#include "report/TempFolder.h"
#include "runtime/IniFile.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/HeldLock.h"
#include "tests/report/PrintServer.h"

using namespace qav;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string allByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    return bytes;
}

class ArchiveTest : public test::ArchiveLibraryTest {
protected:
    bool previewPages(const std::vector<std::string>& files) override
    {
        previewed.clear();
        for (auto& f : files)
            previewed.push_back({std::filesystem::path(f).filename().string(), readFile(f), f});
        ++previews;
        return false;
    }

    // Page files of a report, outside the library's folders.
    std::vector<std::string> makePages(const std::vector<std::string>& contents)
    {
        std::vector<std::string> files;
        for (size_t i = 0; i < contents.size(); ++i) {
            std::string f = tenant.dir().file("PAGE000" + std::to_string(i + 1) + ".SVG");
            writeFile(f, contents[i]);
            files.push_back(f);
        }
        return files;
    }

    int32_t archiveRun(const std::vector<std::string>& files, const char* title = "Buchauszug", int32_t date = 80000,
                       int32_t time = 4200001, const char* reportId = "Buchauszug", const char* code = "BERATER")
    {
        std::vector<const char*> pages;
        for (auto& f : files)
            pages.push_back(f.c_str());
        return REPORTARCHIVER(code, title, date, time, pages.data(), int32_t(pages.size()), "QAVAddOn40", "",
                              reportId, "Zeitraum: ab 01.01.2026 bis 31.12.2026");
    }

    std::string storedZip(int sysId)
    {
        const std::string file = tenant.dir().file("stored.zip");
        EXPECT_EQ(archive::fetchArchive(uint32_t(sysId), file), 0);
        std::string bytes = readFile(file);
        std::remove(file.c_str());
        return bytes;
    }

    // What is left in the library's temporary folder once the removals beside have ended.
    int leftInTmp() const
    {
        EXPECT_TRUE(report::waitForRemovalsBeside(std::chrono::seconds(60)));
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::recursive_directory_iterator(tmp))
            ++n;
        return n;
    }

    // The environment of a C program started without a window system, its temporary
    // folders made in `tmp`.
    QProcessEnvironment withoutWindowSystem() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp));
        return env;
    }

    struct Shown {
        std::string name, bytes, path;
    };
    std::vector<Shown> previewed;
    int previews = 0;
};

} // namespace

TEST_F(ArchiveTest, ArchivesPagesAndDescriptionAsOneRow)
{
    auto files = makePages({"<svg>1</svg>", "<svg>2</svg>"});
    // A name with "/" separators is listed by its last part.
    ASSERT_EQ(archiveRun(files), 0);
    EXPECT_EQ(countOf("QAVKIVOTitel"), 1);
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 1);
    EXPECT_EQ(tenant.scalar("SELECT REPORTCODE || '|' || TITLETEXT || '|' || APPLICATION FROM QAVKIVOTitel"),
              "BERATER|Buchauszug|QAVAddOn40");
    EXPECT_EQ(tenant.scalar("SELECT TITLE_SYSID || '|' || RUNDATE || '|' || RUNTIME || '|' || Seiten || '|' || "
                            "NUMMER || '|' || TEXT || '|' || Anwender FROM QAVKIVOArchiv"),
              "1|80000|4200001|2|Buchauszug|Zeitraum: ab 01.01.2026 bis 31.12.2026|");
    EXPECT_EQ(tenant.scalar("SELECT typeof(BinaryFile) FROM QAVKIVOArchiv"), "blob");

    std::string zip = tenant.dir().file("fetched.zip");
    writeFile(zip, storedZip(1));
    EXPECT_THAT(archive::zipEntryNames(zip), ElementsAre("PAGE0001.SVG", "PAGE0002.SVG", "REPORT.INI"));
    std::string error;
    ASSERT_TRUE(archive::extractFromZip(zip, "REPORT.INI", tenant.dir().path(), error)) << error;
    EXPECT_EQ(readFile(tenant.dir().file("REPORT.INI")),
              "[Report]\r\nReportCode=BERATER\r\nTitle=Buchauszug\r\nProgName=QAVAddOn40\r\nUser=\r\n"
              "ReportID=Buchauszug\r\nReportText=Zeitraum: ab 01.01.2026 bis 31.12.2026\r\nRunDate=80000\r\n"
              "RunTime=4200001\r\nPageCount=2\r\n\r\n[Pages]\r\n1=PAGE0001.SVG\r\n2=PAGE0002.SVG\r\n");
    // The caller keeps its pages; the library leaves nothing of its own behind.
    EXPECT_TRUE(std::filesystem::exists(files[0]));
    EXPECT_EQ(leftInTmp(), 0);
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(ArchiveTest, EveryByteValueSurvivesTheRoundTrip)
{
    const std::string bytes = allByteValues() + allByteValues();
    auto files = makePages({bytes});
    ASSERT_EQ(archiveRun(files), 0);
    ARCHIVEPREVIEWER(1);
    ASSERT_EQ(previews, 1);
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0].bytes, bytes);

    // The zip itself, stored straight and fetched back byte for byte.
    const std::string raw = allByteValues();
    std::string zipName = tenant.dir().file("raw.zip");
    std::string ini = tenant.dir().file("raw.ini");
    writeFile(zipName, raw);
    writeFile(ini, "[Report]\r\nReportCode=RAW\r\nTitle=Bytes\r\nRunDate=1\r\nRunTime=2\r\nPageCount=0\r\n");
    ASSERT_EQ(PUTARCHIVEFILE(zipName.c_str(), ini.c_str()), 0);
    EXPECT_EQ(storedZip(2), raw);
}

namespace {

// Bytes that differ from block to block, so that a block out of place shows.
std::string patterned(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t x = uint32_t(size) + 7;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 24);
    }
    return bytes;
}

} // namespace

// The two ways an archive reaches a SQLite tenant's column: SQLite's own incremental BLOB
// I/O (the library's way) and the ODBC driver with SQLPutData and SQLGetData in parts (the
// way of every other database).
class ArchiveBlocksTest : public ArchiveTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        archive::ArchiveSession::setSqliteDirect(GetParam());
    }
    void TearDown() override
    {
        archive::ArchiveSession::setSqliteDirect(true);
        ArchiveTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, ArchiveBlocksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SqliteBlobIo" : "Odbc");
                         });

// An archive goes between its file and the run table's column in blocks of 32,000 bytes
// and a last one of the rest, never as one piece, and comes back byte for byte.
TEST_P(ArchiveBlocksTest, LargeArchivesMoveInBlocksByteForByte)
{
    struct Case {
        size_t size;
        int64_t blocks;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {64000, 2}, {64001, 3}, {5 * 32000 + 17, 6}};
    const std::string zip = tenant.dir().file("big.zip"), ini = tenant.dir().file("big.ini");
    uint32_t sysId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = patterned(c.size);
        writeFile(zip, bytes);
        writeFile(ini, "[Report]\r\nReportCode=GROSS\r\nTitle=Blöcke\r\nRunDate=1\r\nRunTime="
                           + std::to_string(sysId) + "\r\nPageCount=1\r\n");
        archive::ArchiveBlockCounts before = archive::archiveBlockCounts();
        ASSERT_EQ(PUTARCHIVEFILE(zip.c_str(), ini.c_str()), 0);
        EXPECT_EQ(archive::archiveBlockCounts().written - before.written, c.blocks);
        ++sysId;
        uint32_t size = 1;
        ASSERT_EQ(GETARCHIVEDETAILS(sysId, nullptr, nullptr, nullptr, nullptr, &size), 0);
        EXPECT_EQ(size, c.size);

        before = archive::archiveBlockCounts();
        ASSERT_EQ(GETARCHIVEFILE(sysId, nullptr), 0);
        EXPECT_EQ(archive::archiveBlockCounts().read - before.read, c.blocks);
        const std::string fetched = archive::archiveFileName();
        EXPECT_TRUE(readFile(fetched) == bytes);
        std::filesystem::remove_all(std::filesystem::path(fetched).parent_path());
    }
    EXPECT_TRUE(messages.recorder.texts().empty());
    EXPECT_EQ(leftInTmp(), 0);
}

// A failure between two blocks, storing or fetching, leaves no row and no file of the call.
TEST_P(ArchiveBlocksTest, AFailureBetweenBlocksLeavesNoRowAndNoFile)
{
    const std::string bytes = patterned(3 * 32000 + 5);
    const std::string zip = tenant.dir().file("big.zip"), ini = tenant.dir().file("big.ini");
    writeFile(zip, bytes);
    writeFile(ini, "[Report]\r\nReportCode=GROSS\r\nTitle=Blöcke\r\nRunDate=1\r\nRunTime=2\r\nPageCount=1\r\n");
    bool brokenHalfWay = false;
    for (int n = 1; n < 60; ++n) {
        const archive::ArchiveBlockCounts before = archive::archiveBlockCounts();
        odbc::failNthCall(n);
        PUTARCHIVEFILE(zip.c_str(), ini.c_str());
        odbc::failNthCall(0);
        if (countOf("QAVKIVOArchiv") == 1)
            break;
        const int64_t sent = archive::archiveBlockCounts().written - before.written;
        brokenHalfWay |= sent > 0 && sent < 4;
        EXPECT_EQ(countOf("QAVKIVOTitel"), 0) << "call " << n;
    }
    EXPECT_TRUE(brokenHalfWay);
    ASSERT_EQ(countOf("QAVKIVOArchiv"), 1);

    brokenHalfWay = false;
    for (int n = 1; n < 60; ++n) {
        const archive::ArchiveBlockCounts before = archive::archiveBlockCounts();
        odbc::failNthCall(n);
        const int32_t rc = GETARCHIVEFILE(1, nullptr);
        odbc::failNthCall(0);
        if (rc == 0)
            break;
        EXPECT_EQ(rc, -4) << "call " << n;
        const int64_t read = archive::archiveBlockCounts().read - before.read;
        brokenHalfWay |= read > 0 && read < 4;
        EXPECT_EQ(leftInTmp(), 0) << "call " << n;
    }
    EXPECT_TRUE(brokenHalfWay);
    const std::string fetched = archive::archiveFileName();
    EXPECT_TRUE(readFile(fetched) == bytes);
}

TEST_F(ArchiveTest, AnOlderTextColumnIsStillReadAndWritten)
{
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVKIVOArchiv"));
    ASSERT_TRUE(tenant.exec("CREATE TABLE QAVKIVOArchiv (SYSID INT NOT NULL, TITLE_SYSID INT, RUNDATE INT, "
                            "RUNTIME INT, Seiten INT, NUMMER VARCHAR(20), TEXT VARCHAR(40), Anwender VARCHAR(30), "
                            "BinaryFile Text)"));
    const std::string bytes = allByteValues();
    ASSERT_EQ(archiveRun(makePages({bytes})), 0);
    ARCHIVEPREVIEWER(1);
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0].bytes, bytes);
}

TEST_F(ArchiveTest, NewRunTableHoldsBytesOnEveryKind)
{
    EXPECT_EQ(tenant.scalar("SELECT type FROM pragma_table_info('QAVKIVOArchiv') WHERE name = 'BinaryFile'"), "BLOB");
    EXPECT_THAT(archive::binaryArchiveColumnStatements(data::SqlDialect::SqlServer, "dbo.QAVKIVOArchiv"),
                ElementsAre("alter table dbo.QAVKIVOArchiv drop column BinaryFile",
                            "alter table dbo.QAVKIVOArchiv add BinaryFile VARBINARY(MAX)"));
    EXPECT_TRUE(archive::binaryArchiveColumnStatements(data::SqlDialect::Sqlite, "QAVKIVOArchiv").empty());
}

TEST_F(ArchiveTest, LongPageFileNamesAreNeverCut)
{
    std::string folder = tenant.dir().path();
    while (folder.size() < 300)
        folder += "/ein-recht-langer-ordnername-fuer-seiten";
    std::filesystem::create_directories(folder);
    const std::string page = folder + "/SEITE-MIT-LANGEM-NAMEN-0001.SVG";
    writeFile(page, "lang");
    ASSERT_GT(page.size(), 300u);
    ASSERT_EQ(archiveRun({page}), 0);
    ARCHIVEPREVIEWER(1);
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0].name, "SEITE-MIT-LANGEM-NAMEN-0001.SVG");
    EXPECT_EQ(previewed[0].bytes, "lang");
}

TEST_F(ArchiveTest, AMissingPageFileIsReportedAndStoresNothing)
{
    EXPECT_EQ(archiveRun({tenant.dir().file("GIBTESNICHT.SVG")}), -1);
    auto shown = messages.recorder.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "ReportArchiver");
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
    EXPECT_EQ(leftInTmp(), 0);
}

TEST_F(ArchiveTest, AReportThePreviewWouldRefuseIsRefusedBeforeAnythingIsStored)
{
    // What the library stores always opens again: a report beyond the limits of unpacking is
    // said at the archiving, and no row is written.
    struct Case {
        const char* what;
        long long pageBytes;
        int pages;
        const char* says;
    } const cases[] = {
        {"a page beyond a page's size", (32LL << 20) + 1, 1,
         "Die Seite P1.SVG hat 33.554.433 Bytes; ein Archiv nimmt Seiten bis 33.554.432 Bytes auf."},
        {"pages that grow beyond the archive's size", 512LL << 10, 300, "Bytes, mehr als das 200-fache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.recorder.clear();
        std::vector<std::string> files;
        const std::string zeros(size_t(c.pageBytes), '\0');
        for (int i = 1; i <= c.pages; ++i) {
            files.push_back(tenant.dir().file("P" + std::to_string(i) + ".SVG"));
            writeFile(files.back(), zeros);
        }
        EXPECT_EQ(archiveRun(files), -1);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].caption, "ReportArchiver");
        EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr("Der Bericht konnte nicht archiviert werden.|"));
        EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr(c.says));
        EXPECT_EQ(countOf("QAVKIVOTitel"), 0);
        EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
        EXPECT_EQ(leftInTmp(), 0);
        for (const std::string& f : files)
            std::filesystem::remove(f);
    }
}

TEST_F(ArchiveTest, EmptyPageListWritesNothing)
{
    EXPECT_EQ(REPORTARCHIVER("BERATER", "Buchauszug", 1, 1, nullptr, 0, "QAVAddOn40", "", "x", "y"), 0);
    EXPECT_EQ(countOf("QAVKIVOTitel"), 0);
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
    EXPECT_EQ(leftInTmp(), 0);
}

TEST_F(ArchiveTest, SameRunAgainReplacesItsPagesAndKeepsItsIdentity)
{
    ASSERT_EQ(archiveRun(makePages({"a", "b"}), "Buchauszug", 80000, 100, "erste"), 0);
    ASSERT_EQ(archiveRun(makePages({"neu"}), "Buchauszug", 80000, 100, "zweite"), 0);
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 1);
    EXPECT_EQ(tenant.scalar("SELECT Seiten || '|' || NUMMER FROM QAVKIVOArchiv"), "1|erste");
    ARCHIVEPREVIEWER(1);
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0].bytes, "neu");

    // Another run time is another row; another title under the same code shares the title row.
    ASSERT_EQ(archiveRun(makePages({"c"}), "Anderer Titel", 80000, 200), 0);
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 2);
    EXPECT_EQ(countOf("QAVKIVOTitel"), 1);
    EXPECT_EQ(tenant.scalar("SELECT TITLETEXT FROM QAVKIVOTitel"), "Buchauszug");
}

// Rows that another program wrote with a SYSID that is no number of the library (text, a
// fraction, bytes, a number beyond a LONG) are passed over: the next title and run rows
// are numbered after the highest whole number and stored.
TEST_F(ArchiveTest, NumberingPassesOverForeignNumbers)
{
    // Numbers 1 to 3 are taken in both tables: trying the numbers after a wrong highest one
    // does not get past them.
    for (const char* code : {"A", "B", "C"})
        ASSERT_EQ(archiveRun(makePages({"erste"}), "Buchauszug", 80000, 100, "id", code), 0);
    const char* foreign[] = {"'zz'", "7.5", "x'ff'", "5000000000"};
    int expected = 4;
    for (const char* sysId : foreign) {
        SCOPED_TRACE(sysId);
        messages.recorder.clear();
        const std::string code = "CODE" + std::to_string(expected);
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVKIVOTitel (SYSID, REPORTCODE, TITLETEXT) VALUES (") + sysId
                                + ", 'FREMD', 'fremd')"));
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVKIVOArchiv (SYSID, TITLE_SYSID, RUNDATE, RUNTIME) VALUES (")
                                + sysId + ", 999, 1, 1)"));
        EXPECT_EQ(archiveRun(makePages({"neu"}), "Liste", 80000, 100 + expected, "id", code.c_str()), 0);
        EXPECT_TRUE(messages.recorder.texts().empty());
        EXPECT_EQ(tenant.scalar("SELECT SYSID FROM QAVKIVOTitel WHERE REPORTCODE = '" + code + "'"),
                  std::to_string(expected));
        EXPECT_EQ(tenant.scalar("SELECT SYSID FROM QAVKIVOArchiv WHERE RUNTIME = " + std::to_string(100 + expected)),
                  std::to_string(expected));
        ASSERT_TRUE(tenant.exec("DELETE FROM QAVKIVOTitel WHERE REPORTCODE = 'FREMD'"));
        ASSERT_TRUE(tenant.exec("DELETE FROM QAVKIVOArchiv WHERE TITLE_SYSID = 999"));
        ++expected;
    }
}

TEST_F(ArchiveTest, FailuresAreReportedAndReturned)
{
    struct Case {
        const char* code;
        const char* title;
        int32_t expected;
    };
    for (const Case& c : {Case{"BERATER", "", -7}, Case{"", "Titel", -6}}) {
        messages.recorder.clear();
        EXPECT_EQ(archiveRun(makePages({"p"}), c.title, 1, 1, "id", c.code), c.expected) << c.code;
        auto shown = messages.recorder.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "PutArchiveFile");
        EXPECT_THAT(shown[0].text, HasSubstr("ReturnCode = " + std::to_string(c.expected)));
        EXPECT_EQ(countOf("QAVKIVOTitel"), 0);
        EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
    }
    // A long report code is stored cut to ten characters.
    ASSERT_EQ(archiveRun(makePages({"p"}), "T", 1, 1, "id", "BERATERLISTE2"), 0);
    EXPECT_EQ(tenant.scalar("SELECT REPORTCODE FROM QAVKIVOTitel"), "BERATERLIS");
}

TEST_F(ArchiveTest, AFailureWhileStoringLeavesNoRows)
{
    auto files = makePages({"seite"});
    int failures = 0;
    for (int n = 1; n < 60; ++n) {
        messages.recorder.clear();
        odbc::failNthCall(n);
        int32_t rc = archiveRun(files);
        odbc::failNthCall(0);
        if (rc == 0) {
            // Stored without a failure: the injected call came after the work.
            EXPECT_EQ(countOf("QAVKIVOArchiv"), 1);
            break;
        }
        ++failures;
        EXPECT_LT(rc, 0) << "call " << n;
        EXPECT_EQ(countOf("QAVKIVOTitel"), 0) << "call " << n;
        EXPECT_EQ(countOf("QAVKIVOArchiv"), 0) << "call " << n;
        EXPECT_EQ(messages.recorder.shown().size(), 1u) << "call " << n;
    }
    EXPECT_GT(failures, 3);
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 1);
    EXPECT_EQ(leftInTmp(), 0);
}

// What the database holds after the statements is checked before the run is committed:
// an archive that did not arrive whole (here a trigger loses or cuts it) is no stored run.
TEST_F(ArchiveTest, AnArchiveNotStoredWhollyIsNotCommitted)
{
    const std::string zip = tenant.dir().file("run.zip"), ini = tenant.dir().file("run.ini");
    writeFile(zip, patterned(50000));
    writeFile(ini, "[Report]\r\nReportCode=GANZ\r\nTitle=Ganz\r\nRunDate=1\r\nRunTime=1\r\nPageCount=1\r\n");
    ASSERT_EQ(PUTARCHIVEFILE(zip.c_str(), ini.c_str()), 0);
    const std::string stored = readFile(zip);
    writeFile(ini, "[Report]\r\nReportCode=GANZ\r\nTitle=Ganz\r\nRunDate=1\r\nRunTime=2\r\nPageCount=1\r\n");
    struct Case {
        const char* what;
        const char* trigger;
        const char* ini;
    };
    const Case cases[] = {
        {"a new run whose archive is lost",
         "CREATE TRIGGER Verlust AFTER INSERT ON QAVKIVOArchiv BEGIN "
         "UPDATE QAVKIVOArchiv SET BinaryFile = NULL WHERE SYSID = NEW.SYSID; END",
         "RunTime=2"},
        {"a run stored again whose archive is cut",
         "CREATE TRIGGER Verlust AFTER UPDATE OF BinaryFile ON QAVKIVOArchiv WHEN length(NEW.BinaryFile) > 10 BEGIN "
         "UPDATE QAVKIVOArchiv SET BinaryFile = substr(NEW.BinaryFile, 1, 10) WHERE SYSID = NEW.SYSID; END",
         "RunTime=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tenant.exec(c.trigger));
        writeFile(ini, std::string("[Report]\r\nReportCode=GANZ\r\nTitle=Ganz\r\nRunDate=1\r\n") + c.ini
                           + "\r\nPageCount=1\r\n");
        writeFile(zip, patterned(60000));
        messages.recorder.clear();
        EXPECT_EQ(PUTARCHIVEFILE(zip.c_str(), ini.c_str()), -9);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].caption, "PutArchiveFile");
        EXPECT_EQ(countOf("QAVKIVOArchiv"), 1);
        EXPECT_TRUE(storedZip(1) == stored) << "the run stored before keeps its archive";
        ASSERT_TRUE(tenant.exec("DROP TRIGGER Verlust"));
    }
}

namespace {

// Another program writing to the tenant: it takes the write lock, writes a row, keeps the
// lock for a while and ends with a commit or a rollback. It waits for locks as a program
// with a busy time-out does.
class OtherWriter {
public:
    OtherWriter(const std::string& database, std::chrono::milliseconds hold, bool commit)
    {
        std::promise<bool> held;
        std::future<bool> holding = held.get_future();
        worker_ = std::thread([this, database, hold, commit, held = std::move(held)]() mutable {
            sqlite3* db = nullptr;
            sqlite3_open(database.c_str(), &db);
            sqlite3_busy_timeout(db, 30000);
            const bool locked = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO Fremd VALUES (1)", nullptr, nullptr,
                                             nullptr) == SQLITE_OK;
            held.set_value(locked);
            std::this_thread::sleep_for(hold);
            ended_ = sqlite3_exec(db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
            if (ended_ != SQLITE_OK)
                message_ = sqlite3_errmsg(db);
            sqlite3_close(db);
        });
        locked_ = holding.get();
    }
    ~OtherWriter() { end(); }
    bool locked() const { return locked_; }
    // The other program's end: SQLITE_OK when its commit or rollback went through.
    int end()
    {
        if (worker_.joinable())
            worker_.join();
        return ended_;
    }
    const std::string& message() const { return message_; }

private:
    std::thread worker_;
    bool locked_ = false;
    int ended_ = SQLITE_OK;
    std::string message_;
};

} // namespace

// A store while another program holds the tenant's write lock either stores the whole
// archive or fails with -9 and its message, leaving no row of its own; it never keeps a
// lock while it waits, so the other program's commit goes through.
TEST_F(ArchiveTest, AStoreUnderAnotherProgramsLockIsWholeOrNothing)
{
    ASSERT_TRUE(tenant.exec("CREATE TABLE Fremd (x INTEGER)"));
    const std::string ini = tenant.dir().file("run.ini");
    std::string withoutTimeout = tenant.connectString();
    const size_t at = withoutTimeout.find("Timeout=5000;");
    ASSERT_NE(at, std::string::npos);
    withoutTimeout.erase(at, std::strlen("Timeout=5000;"));
    struct Case {
        int holdMs;
        bool commit;
        bool timeout;
        bool again;
    };
    std::vector<Case> cases;
    for (int hold : {500, 3000, 6000})
        for (bool commit : {false, true})
            for (bool timeout : {true, false})
                for (bool again : {false, true})
                    cases.push_back({hold, commit, timeout, again});
    int commits = 0, runTime = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMs << " ms, " << (c.commit ? "commit" : "rollback")
                                        << (c.timeout ? ", time-out" : ", no time-out")
                                        << (c.again ? ", stored again" : ", new run"));
        SRC_CONNECT2DATABASE(c.timeout ? tenant.connectString().c_str() : withoutTimeout.c_str());
        ++runTime;
        writeFile(ini, "[Report]\r\nReportCode=SPERRE\r\nTitle=Gesperrt\r\nRunDate=1\r\nRunTime="
                           + std::to_string(runTime) + "\r\nPageCount=1\r\n");
        const std::string first = tenant.dir().file("first.zip"), zip = tenant.dir().file("run.zip");
        writeFile(first, patterned(size_t(40000 + runTime)));
        if (c.again) {
            ASSERT_EQ(PUTARCHIVEFILE(first.c_str(), ini.c_str()), 0);
        }
        const int rowsBefore = countOf("QAVKIVOArchiv");
        writeFile(zip, patterned(size_t(70000 + runTime)));
        messages.recorder.clear();
        int32_t rc;
        {
            OtherWriter other(tenant.databasePath(), std::chrono::milliseconds(c.holdMs), c.commit);
            ASSERT_TRUE(other.locked());
            rc = PUTARCHIVEFILE(zip.c_str(), ini.c_str());
            EXPECT_EQ(other.end(), SQLITE_OK) << other.message();
        }
        if (c.commit)
            ++commits;
        EXPECT_EQ(countOf("Fremd"), commits);
        const std::string where = "RUNTIME = " + std::to_string(runTime);
        if (rc == 0) {
            EXPECT_TRUE(messages.recorder.shown().empty());
            ASSERT_EQ(countOf("QAVKIVOArchiv", where), 1);
            const int sysId = std::stoi(tenant.scalar("SELECT SYSID FROM QAVKIVOArchiv WHERE " + where));
            EXPECT_TRUE(storedZip(sysId) == readFile(zip)) << "the whole archive is stored";
        } else {
            EXPECT_EQ(rc, -9);
            ASSERT_EQ(messages.recorder.shown().size(), 1u);
            EXPECT_EQ(messages.recorder.shown()[0].caption, "PutArchiveFile");
            EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr("ReturnCode = -9"));
            EXPECT_EQ(countOf("QAVKIVOArchiv"), rowsBefore) << "no row of the call";
            if (c.again) {
                const int sysId = std::stoi(tenant.scalar("SELECT SYSID FROM QAVKIVOArchiv WHERE " + where));
                EXPECT_TRUE(storedZip(sysId) == readFile(first)) << "the archive stored before stays";
            }
        }
    }
}

TEST_F(ArchiveTest, PreviewShowsThePagesAndLeavesNothingBehind)
{
    ASSERT_EQ(archiveRun(makePages({"eins", "zwei", "drei"})), 0);
    ARCHIVEPREVIEWER(1);
    ASSERT_EQ(previews, 1);
    ASSERT_EQ(previewed.size(), 3u);
    EXPECT_EQ(previewed[0].name, "PAGE0001.SVG");
    EXPECT_EQ(previewed[2].bytes, "drei");
    EXPECT_EQ(leftInTmp(), 0);

    // A row that does not exist shows nothing.
    ARCHIVEPREVIEWER(99);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(messages.recorder.texts().empty());
    EXPECT_EQ(leftInTmp(), 0);
}

// The preview's close hands the unpacked pages back at once: when the call returns no page and
// no description is left where it was unpacked, while their removal goes on beside (held
// here, so that it is still going on); once it ended, nothing is left.
TEST_F(ArchiveTest, TheUnpackedPagesLeaveAtOnceAndAreRemovedBesideTheCaller)
{
    std::vector<std::string> contents;
    for (int i = 1; i <= 60; ++i)
        contents.push_back("Seite " + std::to_string(i));
    ASSERT_EQ(archiveRun(makePages(contents)), 0);
    struct Held {
        Held() { report::holdRemovalsBeside(true); }
        ~Held() { report::holdRemovalsBeside(false); }
    };
    std::optional<Held> held(std::in_place);
    ARCHIVEPREVIEWER(1);
    ASSERT_EQ(previewed.size(), 60u);
    for (const Shown& page : previewed)
        EXPECT_FALSE(std::filesystem::exists(page.path)) << page.path;
    const std::filesystem::path unpacked = std::filesystem::path(previewed[0].path).parent_path();
    EXPECT_FALSE(std::filesystem::exists(unpacked)) << "the folder of the pages left its place";
    int pagesStillToGo = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp))
        pagesStillToGo += e.path().extension() == ".SVG";
    EXPECT_EQ(pagesStillToGo, 60) << "the removal goes on beside the caller";
    EXPECT_FALSE(report::waitForRemovalsBeside(std::chrono::milliseconds(0)));

    held.reset();
    EXPECT_EQ(leftInTmp(), 0);
}

TEST_F(ArchiveTest, PageNamesFromAnArchiveAreCheckedBeforeUse)
{
    struct Case {
        const char* pages;
        const char* message;
    };
    const Case cases[] = {
        {"PageCount=3\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P2.SVG\r\n", "Invalid Page File Name|\"\"|PageCtr=3"},
        {"PageCount=1\r\n\r\n[Pages]\r\n1=../P1.SVG\r\n", "Invalid Page File Name|\"../P1.SVG\"|PageCtr=1"},
        {"PageCount=0\r\n", "PageCount is ZERO!"},
        // Refused before any page is unpacked or shown.
        {"PageCount=2\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P9.SVG\r\n",
         "Das Archiv wird nicht entpackt.|Die Seite 2 nennt die Datei \"P9.SVG\", die das Archiv nicht enthält."},
        {"PageCount=3\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P1.SVG\r\n3=P1.SVG\r\n",
         "Das Archiv wird nicht entpackt.|Die Beschreibung nennt 3 Seiten, das Archiv enthält 2."},
        {"PageCount=1e300\r\n", "Das Archiv wird nicht entpackt.|Die Beschreibung nennt 1e+300 Seiten (höchstens 999.999)."},
    };
    for (const Case& c : cases) {
        messages.recorder.clear();
        std::string p1 = tenant.dir().file("P1.SVG"), p2 = tenant.dir().file("P2.SVG");
        std::string ini = tenant.dir().file("REPORT.INI");
        writeFile(p1, "1");
        writeFile(p2, "2");
        writeFile(ini, std::string("[Report]\r\nReportCode=X\r\n") + c.pages);
        std::string zip = tmp + "/test.zip", error;
        ASSERT_TRUE(archive::writeZip(zip, {{p1, "P1.SVG"}, {p2, "P2.SVG"}, {ini, "REPORT.INI"}}, error)) << error;
        EXPECT_EQ(FILEPREVIEWER(zip.c_str()), KIVO_PREVIEW_ARCHIVE_REFUSED) << c.message;
        EXPECT_EQ(previews, 0) << c.message;
        EXPECT_THAT(messages.recorder.texts(), ElementsAre(c.message));
        EXPECT_EQ(leftInTmp(), 0) << c.message;
    }
}

TEST_F(ArchiveTest, ThePageListKeepsToTheArchivesDirectory)
{
    // What the description lists against what the zip holds, before any page is unpacked.
    const std::string p1 = tenant.dir().file("P1.SVG"), p2 = tenant.dir().file("P2.SVG");
    writeFile(p1, std::string(3000, '1'));
    writeFile(p2, std::string(10, '2'));
    archive::ZipLimits small;
    small.totalBytes = 5000; // all entries, but not the first page twice
    archive::ZipLimits twoFiles;
    twoFiles.entries = 2;
    struct Case {
        const char* what;
        const char* pages;
        archive::ZipLimits limits;
        std::vector<std::string> shown; // empty: refused
        const char* refusal;
        int unpacked; // page files in the folder
    };
    const Case cases[] = {
        {"every page once", "PageCount=2\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P2.SVG\r\n", {}, {"P1.SVG", "P2.SVG"}, "", 2},
        {"names found without regard to case", "PageCount=1\r\n\r\n[Pages]\r\n1=p2.svg\r\n", {}, {"p2.svg"}, "", 1},
        {"a page named twice is unpacked once", "PageCount=2\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P1.SVG\r\n", {},
         {"P1.SVG", "P1.SVG"}, "", 1},
        {"more positions than pages", "PageCount=3\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P1.SVG\r\n3=P1.SVG\r\n", {}, {},
         "Die Beschreibung nennt 3 Seiten, das Archiv enthält 2.", 0},
        {"a position naming no entry", "PageCount=2\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P3.SVG\r\n", {}, {},
         "Die Seite 2 nennt die Datei \"P3.SVG\", die das Archiv nicht enthält.", 0},
        {"positions beyond the bytes of all entries", "PageCount=2\r\n\r\n[Pages]\r\n1=P1.SVG\r\n2=P1.SVG\r\n",
         small, {}, "Die entpackten Seiten haben mehr als 5.000 Bytes.", 0},
        {"more files than an archive may hold", "PageCount=1\r\n\r\n[Pages]\r\n1=P1.SVG\r\n", twoFiles, {},
         "Das Archiv enthält 3 Dateien (höchstens 2).", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ini = tenant.dir().file("REPORT.INI");
        writeFile(ini, std::string("[Report]\r\nReportCode=X\r\n") + c.pages);
        const std::string zip = tmp + "/pages.zip", folder = tmp + "/out";
        std::string error;
        ASSERT_TRUE(archive::writeZip(zip, {{p1, "P1.SVG"}, {p2, "P2.SVG"}, {ini, "REPORT.INI"}}, error)) << error;
        std::filesystem::create_directory(folder);
        const archive::UnpackedPages pages = archive::unpackArchivePages(zip, folder, c.limits);
        std::vector<std::string> shown;
        for (auto& f : pages.files) {
            EXPECT_EQ(std::filesystem::path(f).parent_path(), folder);
            EXPECT_TRUE(std::filesystem::exists(f)) << f;
            shown.push_back(std::filesystem::path(f).filename().string());
        }
        EXPECT_EQ(shown, c.shown);
        if (*c.refusal)
            EXPECT_EQ(pages.refusal, std::string("Das Archiv wird nicht entpackt.|") + c.refusal);
        else
            EXPECT_EQ(pages.refusal, "");
        int unpacked = 0;
        for (auto& e : std::filesystem::directory_iterator(folder))
            unpacked += e.path().filename() != "REPORT.INI";
        EXPECT_EQ(unpacked, c.unpacked);
        std::filesystem::remove_all(folder);
        std::filesystem::remove(zip);
    }
}

TEST_F(ArchiveTest, DetailsAndFetchOfARun)
{
    ASSERT_EQ(archiveRun(makePages({"x", "y"}), "Buchauszug", 81000, 3600), 0);
    int32_t date = -1, time = -1, pages = -1;
    uint32_t title = 0, size = 0;
    EXPECT_EQ(GETARCHIVEDETAILS(1, &date, &time, &pages, &title, &size), 0);
    EXPECT_EQ(date, 81000);
    EXPECT_EQ(time, 3600);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(title, 1u);
    EXPECT_EQ(size, storedZip(1).size());
    EXPECT_EQ(GETARCHIVEDETAILS(7, &date, &time, &pages, &title, &size), -1);
    EXPECT_EQ(date + time + pages, 0);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(GETARCHIVEFILE(7, nullptr), -4);
    EXPECT_EQ(leftInTmp(), 0);
    ASSERT_EQ(GETARCHIVEFILE(1, nullptr), 0);
    const std::string fetched = archive::archiveFileName();
    EXPECT_EQ(readFile(fetched), storedZip(1));
    // Only the user may read the folder of a fetched archive.
    struct stat st {};
    ASSERT_EQ(::stat(std::filesystem::path(fetched).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    FILEPREVIEWER(fetched.c_str());
    EXPECT_EQ(leftInTmp(), 0);
}

TEST_F(ArchiveTest, AnArchiveThatUnpacksBeyondTheLimitsIsRefusedBeforeAnythingIsWritten)
{
    // Small when packed, huge when unpacked: one page of zeros, and an archive of very
    // many small pages.
    struct Case {
        const char* name;
        long long pageBytes;
        int pages;
        const char* refusal;
    } cases[] = {
        {"one page far beyond a page's size", 40LL << 20, 1,
         "Die entpackte Datei P1.SVG des Archivs hat 41.943.040 Bytes (höchstens 33.554.432)."},
        // Each below the size at which a file's own growth is judged, together far beyond
        // what the archive's size explains.
        {"many pages of nothing", 512LL << 10, 300, "Bytes, mehr als das 200-fache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.recorder.clear();
        const std::string page = tenant.dir().file("BOMB.SVG");
        {
            std::ofstream out(page, std::ios::binary | std::ios::trunc);
            std::string block(1 << 20, '\0');
            for (long long left = c.pageBytes; left > 0; left -= (long long)block.size())
                out.write(block.data(), std::streamsize(std::min<long long>(left, (long long)block.size())));
        }
        std::string ini = "[Report]\r\nReportCode=X\r\nPageCount=" + std::to_string(c.pages) + "\r\n\r\n[Pages]\r\n";
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 1; i <= c.pages; ++i) {
            ini += std::to_string(i) + "=P" + std::to_string(i) + ".SVG\r\n";
            entries.emplace_back(page, "P" + std::to_string(i) + ".SVG");
        }
        writeFile(tenant.dir().file("REPORT.INI"), ini);
        entries.emplace_back(tenant.dir().file("REPORT.INI"), "REPORT.INI");
        const std::string zip = tmp + "/bomb.zip";
        std::string error;
        ASSERT_TRUE(archive::writeZip(zip, entries, error)) << error;
        std::filesystem::remove(page);
        ASSERT_LT(std::filesystem::file_size(zip), 5u << 20) << "small when packed";

        // Watch the library's folders while it works: nothing may be unpacked.
        const int32_t result = FILEPREVIEWER(zip.c_str());
        EXPECT_EQ(result, KIVO_PREVIEW_ARCHIVE_REFUSED);
        EXPECT_EQ(previews, 0);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Archiv zu groß");
        EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr("nicht entpackt"));
        EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr(c.refusal));
        EXPECT_EQ(leftInTmp(), 0);
    }
}

TEST_F(ArchiveTest, UnpackingNeverWritesMoreThanTheDirectorySays)
{
    // An entry whose directory claims fewer bytes than its data holds: the page is cut
    // off at the claimed size and refused.
    const std::string page = tenant.dir().file("P1.SVG");
    writeFile(page, std::string(100000, 'a'));
    const std::string zip = tmp + "/lying.zip";
    std::string error;
    ASSERT_TRUE(archive::writeZip(zip, {{page, "P1.SVG"}}, error)) << error;
    {
        // Patch the uncompressed size (local header offset 22, central header offset 24).
        std::string bytes = readFile(zip);
        auto patch = [&](size_t at) { bytes[at] = 10, bytes[at + 1] = 0, bytes[at + 2] = 0, bytes[at + 3] = 0; };
        patch(22);
        const size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
        ASSERT_NE(central, std::string::npos);
        patch(central + 24);
        writeFile(zip, bytes);
    }
    const std::string out = tmp + "/out";
    std::filesystem::create_directory(out);
    EXPECT_FALSE(archive::extractFromZip(zip, "P1.SVG", out, error));
    EXPECT_FALSE(std::filesystem::exists(out + "/P1.SVG"));
    std::filesystem::remove_all(out);
    std::filesystem::remove(zip);
}

TEST_F(ArchiveTest, FoldersOfProgramsThatNoLongerRunAreRemovedAtTheStart)
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = tmp + "/qav-kiv-" + std::to_string(gone) + "-a1B2c3";
    const std::string mine = tmp + "/qav-kiv-" + std::to_string(getpid()) + "-d4E5f6";
    const std::string other = tmp + "/qav-pages-g7H8i9";
    for (const std::string& d : {stale, mine, other}) {
        std::filesystem::create_directory(d);
        writeFile(d + "/PAGE0001.SVG", "x");
    }
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());
    EXPECT_FALSE(std::filesystem::exists(stale)) << "left by a program that was killed";
    EXPECT_TRUE(std::filesystem::exists(mine + "/PAGE0001.SVG")) << "this program is still at work";
    EXPECT_TRUE(std::filesystem::exists(other)) << "not the library's";
    std::filesystem::remove_all(mine);
    std::filesystem::remove_all(other);
}

TEST_F(ArchiveTest, ACProgramWithoutQtGetsCodesAndLeavesNoFolder)
{
    const std::vector<std::string> pages = makePages({"eins", "zwei"});
    QProcess caller;
    caller.setProcessEnvironment(withoutWindowSystem());
    QStringList args{QString::fromStdString(tenant.connectString())};
    for (auto& p : pages)
        args << QString::fromStdString(p);
    caller.start(QStringLiteral(KIVO_C_CALLER), args);
    ASSERT_TRUE(caller.waitForFinished(120000));
    const std::string out = caller.readAllStandardOutput().toStdString();
    const std::string err = caller.readAllStandardError().toStdString();
    EXPECT_EQ(caller.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(caller.exitCode(), 0) << err;
    EXPECT_THAT(out, HasSubstr("REPORTARCHIVER=0\n"));
    EXPECT_THAT(out, HasSubstr("ARCHIVEPREVIEWER=" + std::to_string(KIVO_PREVIEW_NO_WINDOW_SYSTEM) + "\n"));
    EXPECT_THAT(out, HasSubstr("REPORTPREVIEWER=" + std::to_string(KIVO_PREVIEW_NO_WINDOW_SYSTEM) + "\n"));
    EXPECT_EQ(leftInTmp(), 0) << "every folder of the calls is gone";
    EXPECT_EQ(storedZip(1).empty(), false);
}

// A C program (compiled as C) calls each of the library's exports once, without Qt.
TEST_F(ArchiveTest, ACProgramCallsEveryExport)
{
    const std::vector<std::string> pages = makePages({"eins"});
    const std::string target = tmp + "/fetched.zip";
    QProcess caller;
    caller.setProcessEnvironment(withoutWindowSystem());
    caller.start(QStringLiteral(KIVO_C_CALLER), {QStringLiteral("--every"), QString::fromStdString(tenant.connectString()),
                                                 QString::fromStdString(target), QString::fromStdString(pages[0])});
    ASSERT_TRUE(caller.waitForFinished(120000));
    const std::string out = caller.readAllStandardOutput().toStdString();
    const std::string err = caller.readAllStandardError().toStdString();
    EXPECT_EQ(caller.exitCode(), 0) << err;
    for (const std::string& line : std::vector<std::string>{"REPORTARCHIVER=0", "GETARCHIVEDETAILS=0 80000 100 1 1 sized", "GETARCHIVEDETAILS(missing)=-1",
          "GETARCHIVEFILE=0", "GETARCHIVEFILE(missing)=-4", "PUTARCHIVEFILE=-6", "LONG2HEX=ABCD",
          "FILEPREVIEWER=" + std::to_string(KIVO_PREVIEW_NO_WINDOW_SYSTEM)})
        EXPECT_THAT(out, HasSubstr(line + "\n")) << err;
    // The refused store said why on the error output, a program without windows.
    EXPECT_THAT(err, HasSubstr("[PutArchiveFile] Errors Detected"));
}

// A Qt program on the shared library (as the main program is): the library, which has its
// own copy of the layers, shows its messages and "Actions performed" in the program's.
TEST(ArchiveLibrary, ShowsInTheServicesTheProgramLendsIt)
{
    test::TestTenant fresh;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QString::fromStdString(fresh.dir().path()));
    child.start(QStringLiteral(KIVO_BORROW_CHILD), {QString::fromStdString(fresh.connectString())});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string out = child.readAllStandardOutput().toStdString();
    const std::string err = child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << err;
    EXPECT_THAT(out, HasSubstr("result: 2 tables made\n")) << err;
    EXPECT_THAT(out, HasSubstr("PUTARCHIVEFILE=-6\n"));
    EXPECT_THAT(out, HasSubstr("message: [PutArchiveFile]\n")) << err;
    EXPECT_THAT(err, Not(HasSubstr("[PutArchiveFile]"))) << "not on the error output";
}

// A C program that connects and archives while another program holds the tenant locked:
// the connection says the lock once; the store that the same lock refuses returns its
// code without a second message (the library's box "Errors Detected" among them).
TEST_F(ArchiveTest, ACProgramUnderAnotherProgramsLockIsToldOnce)
{
    const std::vector<std::string> pages = makePages({"eins"});
    std::string cs = tenant.connectString();
    cs.replace(cs.find("Timeout=5000"), 12, "Timeout=500");
    qav::test::HeldLock lock(tenant.databasePath());
    ASSERT_TRUE(lock.held());
    QProcess caller;
    caller.setProcessEnvironment(withoutWindowSystem());
    caller.start(QStringLiteral(KIVO_C_CALLER), {QString::fromStdString(cs), QString::fromStdString(pages[0])});
    ASSERT_TRUE(caller.waitForFinished(120000));
    const std::string out = caller.readAllStandardOutput().toStdString();
    const std::string err = caller.readAllStandardError().toStdString();
    EXPECT_THAT(out, HasSubstr("REPORTARCHIVER=" + std::to_string(archive::StoreTitleFailed) + "\n"));
    EXPECT_THAT(err, HasSubstr("[Reportarchiv] Die Datenbank des Mandanten ist von einem anderen Programm gesperrt."));
    EXPECT_THAT(err, Not(HasSubstr("Errors Detected"))) << err;
    EXPECT_THAT(err, Not(HasSubstr("[PutArchiveFile]"))) << err;
}

namespace {

// A C program on the library that waits in a message box: started, its first line read.
struct CallerRun {
    const char* what;
    QStringList args;
    const char* firstLine;
    const char* caption;
};

// The refusals a C program meets: an archive without pages, and a store without a report code.
std::vector<CallerRun> refusedCalls(const std::string& zip, const std::string& connectString, const std::string& page)
{
    return {
        {"a refused archive", {QStringLiteral("--file"), QString::fromStdString(zip)}, "FILEPREVIEWER\n",
         "Report.INI Error"},
        {"a refused store",
         {QStringLiteral("--no-code"), QString::fromStdString(connectString), QString::fromStdString(page)},
         "REPORTARCHIVER\n", "PutArchiveFile"},
    };
}

} // namespace

TEST_F(ArchiveTest, ACProgramWithADisplayGetsTheMessagesAsBoxes)
{
    // A refused archive and a refused store in a C program that can reach a window system:
    // the message waits in a box for the user (nobody answers it here) instead of going to
    // the error output.
    const std::string ini = tenant.dir().file("REPORT.INI"), zip = tmp + "/nopages.zip";
    writeFile(ini, "[Report]\r\nReportCode=X\r\nPageCount=0\r\n");
    std::string error;
    ASSERT_TRUE(archive::writeZip(zip, {{ini, "REPORT.INI"}}, error)) << error;
    const std::string page = makePages({"seite"})[0];
    const std::vector<CallerRun> runs = refusedCalls(zip, tenant.connectString(), page);
    for (const CallerRun& run : runs) {
        SCOPED_TRACE(run.what);
        QProcess caller;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp));
        caller.setProcessEnvironment(env);
        caller.start(QStringLiteral(KIVO_C_CALLER), run.args);
        ASSERT_TRUE(caller.waitForReadyRead(60000));
        ASSERT_EQ(caller.readLine().toStdString(), run.firstLine);
        // Without a box the call ends at once, its message on the error output.
        const bool ended = caller.waitForFinished(5000);
        const std::string err = caller.readAllStandardError().toStdString();
        EXPECT_FALSE(ended) << caller.readAllStandardOutput().toStdString();
        EXPECT_THAT(err, Not(HasSubstr(run.caption)));
        caller.kill();
        caller.waitForFinished(10000);
    }
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
}

namespace {

// An X server of the test's own, on a display number it chooses itself; absent when no
// Xvfb is installed.
class OwnDisplay {
public:
    OwnDisplay()
    {
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        if (!server_.waitForStarted(10000))
            return;
        while (!server_.canReadLine() && server_.waitForReadyRead(30000)) {
        }
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (!number.isEmpty())
            name_ = QStringLiteral(":") + number;
    }
    ~OwnDisplay()
    {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    const QString& name() const { return name_; }

    // Runs xdotool on this display: its output, or nullopt when it failed.
    std::optional<std::string> xdotool(const QStringList& args) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), args);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput().toStdString();
    }
    // Waits until a window of that name is shown.
    bool windowShown(const QString& name) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), QStringLiteral("^") + name + QStringLiteral("$")})
            .has_value();
    }

private:
    QProcess server_;
    QString name_;
};

bool installed(const char* program) { return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(); }

} // namespace

// A key held down on the display (pressed for another program's window, or left down by a
// tool that pressed it) reaches a box that appears only as repeats: the box stays until
// the user answers it, for a refused archive and for a refused store alike.
TEST_F(ArchiveTest, ACProgramsBoxStaysWhileAKeyIsHeldDownOnTheDisplay)
{
    if (!installed("Xvfb") || !installed("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    const std::string ini = tenant.dir().file("REPORT.INI"), zip = tmp + "/nopages.zip";
    writeFile(ini, "[Report]\r\nReportCode=X\r\nPageCount=0\r\n");
    const std::string page = makePages({"seite"})[0];
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp));
    auto start = [&](QProcess& caller, const QStringList& args) {
        caller.setProcessEnvironment(env);
        caller.start(QStringLiteral(KIVO_C_CALLER), args);
    };
    // Another program of the system with its window open: a caller showing a stored run.
    QProcess other;
    start(other, {QString::fromStdString(tenant.connectString()), QString::fromStdString(page)});
    ASSERT_TRUE(display.windowShown(QStringLiteral("Report Preview")));
    const QString otherPid = QString::number(other.processId());
    std::string error;
    const std::vector<CallerRun> runs = refusedCalls(zip, tenant.connectString(), page);
    for (const CallerRun& run : runs) {
        SCOPED_TRACE(run.what);
        ASSERT_TRUE(archive::writeZip(zip, {{ini, "REPORT.INI"}}, error)) << error;
        // The key goes down in the other program's window.
        ASSERT_TRUE(display.xdotool({QStringLiteral("search"), QStringLiteral("--pid"), otherPid,
                                     QStringLiteral("--name"), QStringLiteral("^Report Preview$"),
                                     QStringLiteral("windowfocus"), QStringLiteral("--sync")}));
        ASSERT_TRUE(display.xdotool({QStringLiteral("keydown"), QStringLiteral("Return")}));
        QProcess caller;
        start(caller, run.args);
        EXPECT_TRUE(display.windowShown(QString::fromLatin1(run.caption)));
        // The held key repeats many times a second: a box that took it would be gone.
        const bool ended = caller.waitForFinished(3000);
        ASSERT_TRUE(display.xdotool({QStringLiteral("keyup"), QStringLiteral("Return")}));
        EXPECT_FALSE(ended) << caller.readAllStandardOutput().toStdString();
        // A key pressed while the box is shown answers it.
        if (!ended) {
            ASSERT_TRUE(display.xdotool({QStringLiteral("search"), QStringLiteral("--pid"),
                                         QString::number(caller.processId()), QStringLiteral("--name"),
                                         QStringLiteral("^") + QString::fromLatin1(run.caption)
                                             + QStringLiteral("$"),
                                         QStringLiteral("windowfocus"), QStringLiteral("--sync")}));
            ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
            EXPECT_TRUE(caller.waitForFinished(30000));
        }
        EXPECT_THAT(caller.readAllStandardOutput().toStdString(), HasSubstr(run.firstLine));
        caller.kill();
        caller.waitForFinished(10000);
    }
    other.kill();
    other.waitForFinished(10000);
}

// A print that fails in the library's preview, called from a C program that can reach a
// window system: the failure waits in a box for the user over the preview, which stays,
// instead of going to the error output.
TEST_F(ArchiveTest, ACProgramSeesAFailedPrintOfThePreviewInABox)
{
    if (!installed("Xvfb") || !installed("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    test::PrintServer server;
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    const std::string page = makePages({"seite"})[0];
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp));
    // The print dialog offers the queue that refuses every job.
    env.insert(QStringLiteral("PRINTER"), QStringLiteral("QavRefuses"));
    QProcess caller;
    caller.setProcessEnvironment(env);
    caller.start(QStringLiteral(KIVO_C_CALLER), {QStringLiteral("--pages"), QString::fromStdString(page)});
    ASSERT_TRUE(display.windowShown(QStringLiteral("Report Preview")));
    const QString pid = QString::number(caller.processId());
    auto windowOf = [&](const QString& name) {
        const std::optional<std::string> found = display.xdotool(
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), pid, QStringLiteral("--name"), name});
        return found ? QString::fromStdString(*found).section(QLatin1Char('\n'), 0, 0) : QString();
    };
    // "Drucken..." stands at the left end of the preview's bar; then "Print" in the dialog.
    const QString preview = windowOf(QStringLiteral("^Report Preview$"));
    ASSERT_FALSE(preview.isEmpty());
    ASSERT_TRUE(display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), preview,
                                 QStringLiteral("30"), QStringLiteral("20"), QStringLiteral("click"),
                                 QStringLiteral("1")}));
    ASSERT_TRUE(display.windowShown(QStringLiteral("Print")));
    // A key that comes before the dialog takes keys is lost: pressed until the dialog goes.
    for (int tries = 0; tries < 60 && !windowOf(QStringLiteral("^Print$")).isEmpty(); ++tries) {
        display.xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), pid, QStringLiteral("--name"), QStringLiteral("^Print$"),
                         QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("key"),
                         QStringLiteral("Return")});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(display.windowShown(QStringLiteral("Drucken"))) << "the failure in a box";
    EXPECT_FALSE(windowOf(QStringLiteral("^Report Preview$")).isEmpty()) << "the preview stays";
    EXPECT_FALSE(caller.waitForFinished(1000));
    EXPECT_THAT(caller.readAllStandardError().toStdString(), Not(HasSubstr("Drucken fehlgeschlagen")));
    EXPECT_EQ(server.jobsTaken(), 0);
    caller.kill();
    caller.waitForFinished(10000);
}

TEST(ArchiveLibrary, KeepsItsPreviewToItself)
{
    // A program that has the preview itself must not find the library's copy in its place.
    void* library = dlopen(KIVOFUNC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "ARCHIVEPREVIEWER"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN3qav6report13ReportPreview16staticMetaObjectE"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN3qav6report10TempFolderD1Ev"), nullptr);
    dlclose(library);
}

// The functions Kivofunc.h declares for export, read from the header itself.
std::set<std::string> declaredExports()
{
    std::ifstream header(KIVOFUNC_HEADER);
    const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    const std::regex declaration(R"(KIVO_EXPORT\s+[A-Za-z_0-9]+\s+([A-Z_0-9]+)\s*\()");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(ArchiveLibrary, ExportsItsCInterfaceAndNothingElse)
{
    // The runtime, the data layer and the preview inside the library are its own: its dynamic
    // symbols are the functions of its header, each one there.
    const std::set<std::string> declared = declaredExports();
    EXPECT_EQ(declared, (std::set<std::string>{"SRC_CONNECT2DATABASE", "REPORTARCHIVER", "PUTARCHIVEFILE",
                                               "GETARCHIVEFILE", "GETARCHIVEDETAILS", "ARCHIVEPREVIEWER",
                                               "FILEPREVIEWER", "REPORTPREVIEWER", "LONG2HEX"}));
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(KIVOFUNC_LIBRARY)});
    ASSERT_TRUE(nm.waitForFinished(60000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::set<std::string> exported;
    for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        exported.insert(line.section(QLatin1Char(' '), -1).toStdString());
    EXPECT_EQ(exported, declared);
}

TEST(ArchiveHex, Long2Hex)
{
    struct Case {
        uint32_t value;
        const char* hex;
    };
    for (const Case& c : {Case{255, "00FF"}, Case{0x1000A, "000A"}, Case{0, "0000"}, Case{0xFFFFFFFF, "FFFF"}}) {
        char out[5];
        LONG2HEX(c.value, out);
        EXPECT_STREQ(out, c.hex);
    }
}

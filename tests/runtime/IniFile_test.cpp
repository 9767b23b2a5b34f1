/*
 * Checks IniFile, which reads, changes and writes INI files, and the shared object behind
 * AppIni(), whose update puts a change on disk by itself. A test writes a file into its own
 * temporary folder, or names one that does not exist yet, calls load, set and save, and then
 * compares the raw bytes or reads the file with a second IniFile, so that the result rests on the
 * disk. AppIni() keeps its state between calls: init gives it a path, and kill takes it away again
 * after each test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>

#include <QDir>
#include <QTemporaryDir>

#include "runtime/FileUtil.h"
#include "runtime/IniFile.h"

using namespace qav;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    std::string pathOf(const char* name) const { return dir_.filePath(name).toStdString(); }

    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns a string. A failed write marks the test as failed, and the test runs
    // on.
    std::string write(const char* name, const std::string& content) const
    {
        std::string path = pathOf(name);
        EXPECT_TRUE(writeFileAtomically(path, content));
        return path;
    }

    static std::string read(const std::string& path)
    {
        std::string content;
        readWholeFile(path, content);
        return content;
    }

    QStringList filesInDir() const { return QDir(dir_.path()).entryList(QDir::Files); }

    // Created anew with the fixture for each test and deleted with its content at the end, so
    // tests may use the same file names.
    QTemporaryDir dir_;
};

// Holds what a save has to keep: both comment signs, CR LF line ends, blank lines, and blanks
// around the equals sign in one entry only.
const char* const kSample =
    "; QAV settings\r\n"
    "[MANDANT]\r\n"
    "Nummer = 3\r\n"
    "Berechnung=1\r\n"
    "\r\n"
    "# window of the frame\r\n"
    "[Main]\r\n"
    "XPos=10\r\n"
    "\r\n";

TEST_F(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCase)
{
    IniFile ini(write("a.ini", kSample));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.get("mandant", "NUMMER"), "3");
    EXPECT_EQ(ini.get("Mandant", "berechnung"), "1");
    EXPECT_EQ(ini.get("MAIN", "xpos"), "10");
    EXPECT_EQ(ini.get("Main", "YPos", "def"), "def");
    EXPECT_EQ(ini.get("Other", "XPos", "def"), "def");
    EXPECT_TRUE(ini.has("main", "XPOS"));
    EXPECT_FALSE(ini.has("main", "YPOS"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"MANDANT", "Main"}));
    EXPECT_EQ(ini.keys("mandant"), (std::vector<std::string>{"Nummer", "Berechnung"}));
}

TEST_F(IniFileTest, UntouchedFileIsWrittenBackByteForByte)
{
    std::string path = write("a.ini", kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(read(path), kSample);
}

TEST_F(IniFileTest, ChangesKeepOrderCommentsAndSpelling)
{
    std::string path = write("a.ini", kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ini.set("mandant", "NUMMER", "7");     // existing key: changed in place, first spelling kept
    ini.set("MANDANT", "Neu", "x");        // new key: after the last entry, before the blank line
    ini.set("Brw_LogBerechnung", "Tab:?CurrentTab", "2"); // new section at the end
    ini.remove("main", "xpos");
    ASSERT_TRUE(ini.save());
    // The changed entry loses the blanks around its equals sign: "Nummer = 3" becomes "Nummer=7".
    // Removing XPos, the one key of Main, leaves the empty section and its blank line, and added
    // lines take the file's CR LF.
    EXPECT_EQ(read(path),
              "; QAV settings\r\n"
              "[MANDANT]\r\n"
              "Nummer=7\r\n"
              "Berechnung=1\r\n"
              "Neu=x\r\n"
              "\r\n"
              "# window of the frame\r\n"
              "[Main]\r\n"
              "\r\n"
              "[Brw_LogBerechnung]\r\n"
              "Tab:?CurrentTab=2\r\n");

    IniFile again(path);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.get("brw_logberechnung", "tab:?currenttab"), "2");
    EXPECT_EQ(again.get("MANDANT", "Nummer"), "7");
}

TEST_F(IniFileTest, NewFileUsesPlainLineEnds)
{
    std::string path = pathOf("new.ini");
    IniFile ini(path);
    EXPECT_FALSE(ini.load()); // missing
    ini.set("A", "k", "v");
    ini.set("B", "k", "w");
    // Finds section A despite the small letter, so k2 goes below k and before [B], not to the end
    // of the file.
    ini.set("a", "k2", "v2");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(read(path), "[A]\nk=v\nk2=v2\n[B]\nk=w\n");
}

TEST_F(IniFileTest, ValuesRoundTripExactly)
{
    std::string path = pathOf("v.ini");
    IniFile ini(path);
    const std::string values[] = {"  blanks around  ", "\"quoted\"", "a=b=c", "", "Größe €", "; not a comment"};
    int n = 0;
    for (const std::string& v : values)
        ini.set("S", "k" + std::to_string(n++), v);
    ASSERT_TRUE(ini.save());

    IniFile back(path);
    ASSERT_TRUE(back.load());
    n = 0;
    for (const std::string& v : values)
        EXPECT_EQ(back.get("S", "k" + std::to_string(n++)), v);
}

TEST_F(IniFileTest, LineBreaksCannotInjectEntries)
{
    std::string path = pathOf("inj.ini");
    IniFile ini(path);
    // CR and LF each turn into one blank, so each of the two line breaks becomes two blanks and
    // the value stays on one line.
    ini.set("S", "k", "x\r\n[Evil]\r\nadmin=1");
    ini.set("S]\n[T", "k", "y");
    ini.set("S", "a=b\nc", "z");
    ASSERT_TRUE(ini.save());

    IniFile back(path);
    ASSERT_TRUE(back.load());
    EXPECT_FALSE(back.has("Evil", "admin"));
    EXPECT_EQ(back.sections().size(), 2u);
    EXPECT_EQ(back.get("S", "k"), "x  [Evil]  admin=1");
    EXPECT_EQ(back.get("S", "a b c"), "z");
}

TEST_F(IniFileTest, SaveReplacesTheFileWithoutLeftovers)
{
    std::string path = write("a.ini", kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ini.set("X", "y", "z");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(filesInDir(), QStringList{"a.ini"});
}

TEST_F(IniFileTest, SaveIntoMissingFolderFails)
{
    IniFile ini(pathOf("no/such/folder/a.ini"));
    ini.set("A", "b", "c");
    EXPECT_FALSE(ini.save());
}

// A write that breaks off half-way (here: the file size limit) must leave the old file whole.
TEST_F(IniFileTest, FailedSaveLeavesTheOldFileUntouched)
{
    std::string path = write("a.ini", kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ini.set("Big", "value", std::string(100000, 'x'));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone; the hard limit stays, so the old value can be set again without
    // privileges. The 100000 characters of the new value do not fit into 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Only stored here: the limit holds for the whole process, test output redirected to a file
    // included, so it is lifted before anything is checked.
    const bool saved = ini.save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read(path), kSample);
    EXPECT_EQ(filesInDir(), QStringList{"a.ini"});
}

TEST_F(IniFileTest, ConcurrentSettersLoseNothing)
{
    std::string path = pathOf("t.ini");
    IniFile ini(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ini, t] {
            // Threads 0, 3 and 6 share section S0, threads 1, 4 and 7 share S1, and 2 and 5 share
            // S2, while the thread number in the key keeps all 8 * 50 = 400 keys apart. Every
            // tenth step saves, so that set and save of different threads meet.
            for (int k = 0; k < 50; ++k) {
                ini.set("S" + std::to_string(t % 3), "k" + std::to_string(t) + "_" + std::to_string(k), std::to_string(k));
                if (k % 10 == 0)
                    ini.save();
            }
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(ini.save());
    IniFile back(path);
    ASSERT_TRUE(back.load());
    size_t keys = 0;
    for (const std::string& s : back.sections())
        keys += back.keys(s).size();
    EXPECT_EQ(keys, 400u);
}

class AppIniTest : public IniFileTest {
protected:
    // AppIni() outlives the test, but the folder does not: without kill the next test would start
    // with a path into a deleted folder.
    void TearDown() override { AppIni().kill(); }
};

TEST_F(AppIniTest, EveryChangeIsOnDiskAtOnce)
{
    std::string path = pathOf("QAVAddOn.INI");
    AppIni().init(path);
    EXPECT_TRUE(AppIni().update("MANDANT", "Nummer", "3"));

    IniFile disk(path);
    ASSERT_TRUE(disk.load());
    EXPECT_EQ(disk.get("MANDANT", "Nummer"), "3");

    AppIni().kill(); // writes nothing more
    EXPECT_EQ(AppIni().fetch("MANDANT", "Nummer", "none"), "none");
    EXPECT_FALSE(AppIni().update("MANDANT", "Nummer", "4"));
    ASSERT_TRUE(disk.load());
    EXPECT_EQ(disk.get("MANDANT", "Nummer"), "3");
}

TEST_F(AppIniTest, PreservedVariablesLiveInTheirOwnSection)
{
    std::string path = pathOf("QAVAddOn.INI");
    AppIni().init(path);
    const char* proc = "src_KalkuliereProvision_incl_GU_RE";
    EXPECT_EQ(AppIni().loadValue(proc, "LOC:Screen01"), "");
    EXPECT_EQ(AppIni().loadValue(proc, "LOC:Screen01", "5"), "5");
    EXPECT_TRUE(AppIni().saveValue(proc, "LOC:Screen01", "7"));
    EXPECT_EQ(AppIni().loadValue(proc, "loc:screen01"), "7");

    IniFile disk(path);
    ASSERT_TRUE(disk.load());
    EXPECT_EQ(disk.get("src_KalkuliereProvision_incl_GU_RE_PreservedVars", "LOC:Screen01"), "7");
    EXPECT_FALSE(disk.has(proc, "LOC:Screen01"));
}

TEST_F(AppIniTest, WindowGeometryRoundTrip)
{
    AppIni().init(pathOf("QAVAddOn.INI"));
    IniManager::WindowGeometry g;
    EXPECT_FALSE(AppIni().loadGeometry("Main", g));
    EXPECT_TRUE(AppIni().saveGeometry("Main", {10, -20, 800, 600, true}));
    ASSERT_TRUE(AppIni().loadGeometry("main", g));
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y, -20);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_TRUE(g.maximized);
}

TEST_F(AppIniTest, KeepsWhatOthersWroteMeanwhile)
{
    std::string path = pathOf("QAVAddOn.INI");
    AppIni().init(path);
    ASSERT_TRUE(AppIni().update("A", "mine", "1"));

    // Writes the file behind the back of AppIni(), after its first update. The next update has to
    // take in the key "theirs" before it writes; written from memory alone, the file would lose
    // it.
    IniFile other(path); // say, a second instance of the program
    ASSERT_TRUE(other.load());
    other.set("A", "theirs", "2");
    ASSERT_TRUE(other.save());

    ASSERT_TRUE(AppIni().update("A", "mine", "3"));
    IniFile disk(path);
    ASSERT_TRUE(disk.load());
    EXPECT_EQ(disk.get("A", "mine"), "3");
    EXPECT_EQ(disk.get("A", "theirs"), "2");
}

TEST_F(AppIniTest, AcceptsWindowsStyleNames)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    // The backslash must be taken as a folder separator. On Linux it is an ordinary character in a
    // file name, and the file would get the whole text as its name.
    AppIni().init(".\\QAVAddOn.INI");
    const bool updated = AppIni().update("MANDANT", "Nummer", "1");
    QDir::setCurrent(previous);
    EXPECT_TRUE(updated);
    EXPECT_EQ(filesInDir(), QStringList{"QAVAddOn.INI"});
}

} // namespace

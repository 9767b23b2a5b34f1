// The ODBC data set, its CSV export and the diagnostic export and import round trip on
// a demo tenant after a calculation run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <zip.h>

#include <cstring>

#include "runtime/FileUtil.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/DebugTransfer.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/Windows1252.h"
#include "tests/sqltools/DataSetFixture.h"

using namespace qav;
using namespace qav::sqltools;
using ::testing::ElementsAre;

namespace {

class DataSetTest : public test::DataSetFixture {
protected:
    static void exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << error << " in " << sql;
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Every row of a table with each value's storage type: "i:5", "r:1.5", "t:text", "NULL".
    static std::vector<std::string> snapshot(const std::string& table)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY 1, rowid").c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                int type = sqlite3_column_type(st, c);
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row += type == SQLITE_NULL ? std::string("NULL")
                                           : std::string(type == SQLITE_INTEGER ? "i:" : type == SQLITE_FLOAT ? "r:" : "t:")
                                               + (type == SQLITE_FLOAT ? std::to_string(sqlite3_column_double(st, c)) : text);
                if (type == SQLITE_FLOAT) {
                    char exact[40];
                    std::snprintf(exact, sizeof exact, "%.17g", sqlite3_column_double(st, c));
                    row += std::string("=") + exact;
                }
                row += "|";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(DataSetTest, ResultHeldWholeWithNullsAndFormattedForTheList)
{
    auto& ds = AppOdbcDataSet();
    std::string longText(3000, 'x');
    ds.QUERY = "SELECT 9007199254740993 AS big, NULL AS nix, '' AS leer, '" + longText
        + "' AS lang, CAST(1.5 AS REAL) AS zahl";
    ds.Requery();
    ASSERT_EQ(ds.RESULTSETROWCOUNT, 1);
    ASSERT_EQ(ds.RESULTSETCOLCOUNT, 5);
    EXPECT_EQ(ds.GetCell(1, 1), "9007199254740993");
    EXPECT_FALSE(ds.value(1, 2).has_value());
    ASSERT_TRUE(ds.value(1, 3).has_value());
    EXPECT_EQ(ds.GetCell(1, 2), "");
    EXPECT_EQ(ds.GetCell(1, 3), "");
    EXPECT_EQ(ds.GetCell(1, 4), longText);
    EXPECT_EQ(ds.GetCell(1, 5), "1.5");
    EXPECT_EQ(ds.GetCell(-1, 0), "1");
    EXPECT_EQ(ds.GetCell(-2, 0), "5");
    EXPECT_EQ(ds.GetCell(-3, 0), "1");
    EXPECT_EQ(ds.GetCell(-3, 0), "0");
    EXPECT_EQ(ds.SetCurrentRow(2), -2);
    EXPECT_EQ(ds.SetCurrentRow(1), 1);

    // A statement without result leaves the counts and empties the cells.
    ds.QUERY = "DELETE FROM QAVBonus WHERE 1 = 0";
    ds.Requery();
    EXPECT_EQ(ds.RESULTSETROWCOUNT, 1);
    EXPECT_EQ(ds.GetCell(1, 1), "");
    EXPECT_EQ(ds.SetQuery(""), -1);
    EXPECT_EQ(ds.QUERY, "DELETE FROM QAVBonus WHERE 1 = 0");

    // A refused statement is reported once through the diagnostic box.
    ds.QUERY = "SELEC nonsense";
    ds.Requery();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_THAT(diagnostics[0], ::testing::HasSubstr("Exec( SELEC nonsense )"));
}

TEST_F(DataSetTest, StopSilencesOneStatementAndEndAsksThenEndsWithAFailureCode)
{
    auto& ds = AppOdbcDataSet();
    int shown = 0;
    DiagChoice answer = DiagChoice::Stop;
    setDiagPrompt([&](const std::string&, const std::string&) {
        ++shown;
        return answer;
    });
    ds.QUERY = "SELEC 1";
    ds.Requery();
    ds.ODBCGetDiag("noch ein Fehler", "LoadResult( SELEC 1 )");
    EXPECT_EQ(shown, 1) << "silenced for the rest of the statement";
    ds.Requery();
    EXPECT_EQ(shown, 2) << "the next statement reports again";

    int exitCode = -1;
    setProgramEnd([&](int code) { exitCode = code; });
    answer = DiagChoice::End;
    messages.recorder.answerNext(BtnNo);
    ds.Requery();
    EXPECT_EQ(exitCode, -1) << "declined: the program goes on";
    messages.recorder.answerNext(BtnYes);
    ds.Requery();
    EXPECT_EQ(exitCode, EXIT_FAILURE);
    setProgramEnd([](int code) { std::exit(code); });
}

TEST(DataSetFormat, ListWidthsAndValueTexts)
{
    struct Case {
        long size;
        int width;
    };
    for (auto c : {Case{255, 140}, Case{300, 147}, Case{400, 400}, Case{10, 30}, Case{0, 30}, Case{20, 30}, Case{200, 130}})
        EXPECT_EQ(OdbcDataSetClass::columnWidth(c.size), c.width) << c.size;
    EXPECT_EQ(formatResultValue(91, "2023-03-05"), "05/03/2023");
    EXPECT_EQ(formatResultValue(93, "2023-03-05 14:07:09.123"), "05/03/2023 14:07:09");
    EXPECT_EQ(formatResultValue(92, "00:00:01"), "101");
    // Without a connection nothing runs and nothing is shown.
    OdbcDataSetClass ds;
    OdbcConnectionClass none;
    ds.Init(&none);
    EXPECT_EQ(ds.Exec("SELECT 1"), -2);
}

TEST(DataSetCsvFields, QuotedWhenTheyBeginWithALetterOrHoldSpecialCharacters)
{
    struct Case {
        const char* value;
        const char* field;
    };
    const Case cases[] = {
        {"Meier", "\"Meier\""},         {"N", "N"},
        {"Y", "Y"},                     {"Yes", "\"Yes\""},
        {"12,5", "12,5"},               {"", ""},
        {"20 Stück; lose", "\"20 Stück; lose\""},
        {" 7", " 7"},                   {"Zoll \"12\"\r\nneu", "\"Zoll \"\"12\"\"\r\nneu\""},
        {"Übergröße", "\"Übergröße\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvDisplayField(c.value), c.field) << c.value;
}

TEST_F(DataSetTest, CsvRoundTripWithSeparatorsQuotesLineBreaksAndUmlauts)
{
    auto& ds = AppOdbcDataSet();
    ds.QUERY = "SELECT 'Meier; Söhne' AS a, 'Zoll \"12\"' AS b, 'zwei' || char(13) || char(10) || 'Zeilen' AS c, "
               "NULL AS d, 'N' AS e, '12,5' AS f";
    ds.Requery();
    test::TempDir dir;
    ASSERT_TRUE(ExportCsv(ds, dir.file("out.csv")));
    std::string bytes;
    ASSERT_TRUE(readWholeFile(dir.file("out.csv"), bytes));
    std::vector<CsvRecord> records;
    std::string error;
    ASSERT_TRUE(parseCsv(fromWindows1252(bytes), records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_THAT(records[0], ElementsAre("a", "b", "c", "d", "e", "f"));
    EXPECT_THAT(records[1], ElementsAre("Meier; Söhne", "Zoll \"12\"", "zwei\r\nZeilen", std::nullopt, "N", "12,5"));
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "written in Windows-1252";

    // An empty result with a file name writes no file; without one it says so.
    ds.QUERY = "SELECT 1 WHERE 1 = 0";
    ds.Requery();
    EXPECT_FALSE(ExportCsv(ds, dir.file("leer.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("leer.csv")));
    EXPECT_FALSE(ExportCsv(ds, ""));
    EXPECT_EQ(messages.recorder.texts().back(), "Keine Daten zum Kopieren vorhanden");
}

// The SQL window's file is for a spreadsheet: a text it would run as a formula is marked
// as text, the values of numeric columns (negative amounts too) stay numbers.
TEST_F(DataSetTest, CsvMarksTextsASpreadsheetWouldRunAndKeepsNumbers)
{
    exec("DROP TABLE IF EXISTS Formeln");
    exec("CREATE TABLE Formeln (nr INTEGER, name VARCHAR(60), menge INTEGER, betrag DOUBLE)");
    struct Case {
        const char* name;
        const char* nameField; // as the file holds it
    } const cases[] = {
        {"=1+1", "'=1+1"},
        {"=HYPERLINK(\"http://x.example\";\"Klick\")", "\"'=HYPERLINK(\"\"http://x.example\"\";\"\"Klick\"\")\""},
        {"+49 221", "'+49 221"},
        {"-Rabatt", "'-Rabatt"},
        {"@SUMME(A1)", "'@SUMME(A1)"},
        {"\tMeier", "'\tMeier"},
        {"\rMeier", "\"'\rMeier\""},
        {"-5", "-5"},
        {"Meier", "\"Meier\""},
    };
    int nr = 0;
    for (const Case& c : cases) {
        std::string name;
        for (char ch : std::string(c.name))
            name += ch == '\'' ? std::string("''") : std::string(1, ch);
        ++nr;
        exec("INSERT INTO Formeln VALUES (" + std::to_string(nr) + ", '" + name + "', -" + std::to_string(nr)
             + ", -12.5)");
    }
    auto& ds = AppOdbcDataSet();
    ds.QUERY = "SELECT nr, name AS \"=Name\", menge, betrag FROM Formeln ORDER BY nr";
    ds.Requery();
    test::TempDir dir;
    ASSERT_TRUE(ExportCsv(ds, dir.file("formeln.csv")));
    std::string bytes;
    ASSERT_TRUE(readWholeFile(dir.file("formeln.csv"), bytes));
    std::vector<std::string> lines;
    for (size_t start = 0; start < bytes.size();) {
        // Lines end with CR LF; a CR inside a quoted value is followed by no LF.
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    EXPECT_EQ(lines[0], "nr;'=Name;menge;betrag");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(lines[i + 1], n + ";" + cases[i].nameField + ";-" + n + ";" + ds.GetCell(int(i + 1), 4))
            << cases[i].name;
    }
    EXPECT_EQ(ds.GetCell(1, 3).front(), '-') << "a negative amount, written as a number";
    EXPECT_EQ(ds.GetCell(1, 4).front(), '-');
    exec("DROP TABLE Formeln");
}

// The display form is written in Windows-1252: what it lacks becomes "?", and the export
// says so once, naming the count and the first value; the file is written all the same.
TEST_F(DataSetTest, CsvSaysOnceWhatBecameAQuestionMark)
{
    auto& ds = AppOdbcDataSet();
    test::TempDir dir;
    struct Case {
        const char* query;
        std::string said; // empty: no message
    } cases[] = {
        {"SELECT 'Müller €' AS a", ""},
        // A "?" of the value is no character the code page lacks.
        {"SELECT 'Wer?' AS a UNION ALL SELECT '???' AS a", ""},
        {"SELECT 'Yılmaz' AS a UNION ALL SELECT 'Łódź' AS a",
         "3 Zeichen, die es im Zeichensatz Windows-1252 der Datei nicht gibt, stehen dort als \"?\", zuerst in "
         "\"Yılmaz\"."},
    };
    for (const Case& c : cases) {
        ds.QUERY = c.query;
        ds.Requery();
        messages.recorder.clear();
        const std::string path = dir.file("out.csv");
        ASSERT_TRUE(ExportCsv(ds, path));
        std::string bytes;
        ASSERT_TRUE(readWholeFile(path, bytes));
        if (c.said.empty()) {
            EXPECT_TRUE(messages.recorder.texts().empty());
            continue;
        }
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_EQ(messages.recorder.texts()[0], "Die Datei " + path + " ist geschrieben. " + c.said);
        EXPECT_NE(bytes.find("Y?lmaz"), std::string::npos);
    }
}

TEST_F(DataSetTest, DiagnosticExportAndImportRestoreEveryTableExactly)
{
    GLO().Datenbank = "JTL_Debug";
    // Values that a careless round trip loses.
    exec("INSERT INTO QAVVertreter (ID, ID_RELAT, cVertreterNr, cName, cVorname, cAnmerkung, dErstellt, fProvSatz) "
         "VALUES (9001, 2147483647, 'RT1', 'Grün; \"Chef\"', NULL, 'zwei' || char(13) || char(10) || 'Zeilen', "
         "'2026-01-05 14:07:09.123', 0.1 + 0.2)");
    exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cVorname) VALUES (9002, 'RT2', '', ' Anfang')");
    std::map<std::string, std::vector<std::string>> before;
    for (const auto& t : debugTables())
        before[t] = snapshot(t.substr(t.find('.') + 1));

    ASSERT_TRUE(debugExport(AppOdbcDataSet()));
    EXPECT_EQ(messages.recorder.texts().back(), "Debug-Datei QAVAddOnDebug.ZIP erstellt");
    // Only the files it wrote are in the zip: one per table with rows.
    int code = 0;
    zip_t* zip = zip_open(debugZipPath().c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(zip, nullptr);
    size_t tablesWithRows = 0;
    for (const auto& [t, rows] : before)
        tablesWithRows += rows.empty() ? 0 : 1;
    EXPECT_EQ(size_t(zip_get_num_entries(zip, 0)), tablesWithRows);
    zip_close(zip);

    exec("DELETE FROM QAVVertreter WHERE ID = 9001");
    exec("UPDATE QAVVertreterUmsatz SET fProvision = -1");
    exec("INSERT INTO QAVBonus (ID) VALUES (77)");
    ASSERT_TRUE(debugImport(AppOdbcDataSet()));
    ASSERT_TRUE(debugImport(AppOdbcDataSet())) << "a second import loads every table once";
    for (const auto& t : debugTables())
        EXPECT_EQ(snapshot(t.substr(t.find('.') + 1)), before[t]) << t;
    GLO().Datenbank.clear();
}

TEST_F(DataSetTest, ImportRefusesBeforeTouchingATable)
{
    auto count = [] { return snapshot("QAVVertreter").size(); };
    size_t rows = count();
    ASSERT_GT(rows, 0u);
    // Another database than JTL_Debug.
    GLO().Datenbank = "eazybusiness";
    EXPECT_FALSE(debugImport(AppOdbcDataSet()));
    EXPECT_EQ(count(), rows);
    // A zip with a file of no listed table, or a column the table lacks.
    GLO().Datenbank = "JTL_Debug";
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {{"dbo.tFremd.CSV", "a\r\n1\r\n"}, {"dbo.QAVVertreter.CSV", "ID;cGibtsNicht\r\n1;2\r\n"},
                          {"dbo.QAVVertreter.CSV", "ID;cName\r\n1;\"offen\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(std::filesystem::path(debugZipPath()).parent_path());
        int code = 0;
        zip_t* zip = zip_open(debugZipPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(zip, nullptr);
        zip_file_add(zip, c.name, zip_source_buffer(zip, c.content, std::strlen(c.content), 0), 0);
        zip_close(zip);
        messages.recorder.clear();
        EXPECT_FALSE(debugImport(AppOdbcDataSet()));
        EXPECT_THAT(messages.recorder.texts().at(0), ::testing::HasSubstr("keine Tabelle wurde verändert"));
        EXPECT_EQ(count(), rows);
    }
    GLO().Datenbank.clear();
}

} // namespace

// The result rows a batch writes: a value every row of the batch repeats is written into
// the statement once, and must arrive as the same value of the same type as one bound in
// every row would; a batch that fails half-way and is written again keeps all its values,
// however its rows are split into statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "calc/RowWriter.h"
#include "calc/RunSqlHelpers.h"
#include "data/DataContext.h"
#include "tests/calc/CalcFixture.h"

namespace qav::calc::test {
namespace {

class RowWriterTest : public CalcFixture {
protected:
    // Every row of the agent table in ID order: each value quoted as SQLite holds it (a
    // text quoted, a whole number without a point, NULL as NULL), the ID left out.
    std::vector<std::string> storedRows(const std::string& where = "")
    {
        writePending();
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath().c_str(), &db);
        std::string columns;
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA table_info(QAVVertreterUmsatz)", -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            if (name != "ID")
                columns += (columns.empty() ? "" : " || '|' || ") + ("typeof(" + name + ") || ':' || quote(" + name + ")");
        }
        sqlite3_finalize(info);
        std::vector<std::string> rows;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM QAVVertreterUmsatz " + where + " ORDER BY ID").c_str(), -1, &q,
                           nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            rows.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
        sqlite3_finalize(q);
        sqlite3_close(db);
        return rows;
    }

    // Row i of a batch: the ones repeated in every row, and an amount and an article that
    // vary.
    static void compose(tables::QAVVertreterUmsatzTable& R, int i, const std::string& repeatedText)
    {
        R.clear();
        R.ID_REL = -7;
        R.CZeitraum = "202601";
        R.DSTyp = "A";
        R.cKunde = repeatedText;
        R.cAnmerkung = "";
        R.cArtNr = "ART" + std::to_string(i);
        R.fNetto = 10.25 + i;
        R.nAnzahl = 3;
        R.bGrenzRabatt = 1;
        R.dErstellt_DATE = makeDate(2026, 1, 31);
        R.dRechDat_DATE = i % 2 ? makeDate(2026, 1, 5) : 0;
    }
};

TEST_F(RowWriterTest, RepeatedValuesArriveAsTheSameValuesOfTheSameTypeAsBoundOnes)
{
    const std::string texts[] = {"O'Neil & Söhne", "", "Müller ''GmbH''", "   ", "ID"};
    const int rows = 150;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        exec("DELETE FROM QAVVertreterUmsatz");
        writePending();
        data::DataContext ctx;
        odbc::Error e;
        data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
        ASSERT_TRUE(backend) << e.message();
        {
            // Batches of 100 carry the repeated values in the statement; batches of 10
            // bind every value.
            RowWriter literals(*backend, ctx.VERUM, 100);
            for (int i = 0; i < rows; ++i) {
                compose(ctx.VERUM, i, text);
                literals.add();
            }
            literals.flush();
        }
        {
            RowWriter bound(*backend, ctx.VERUM, 10);
            for (int i = 0; i < rows; ++i) {
                compose(ctx.VERUM, i, text);
                bound.add();
            }
            bound.flush();
        }
        const std::vector<std::string> stored = storedRows();
        ASSERT_EQ(stored.size(), size_t(2 * rows));
        for (int i = 0; i < rows; ++i)
            ASSERT_EQ(stored[size_t(i)], stored[size_t(rows + i)]) << "row " << i;
        EXPECT_NE(stored[0].find("integer:-7"), std::string::npos) << stored[0];
        EXPECT_NE(stored[0].find("text:'A'"), std::string::npos) << stored[0];
    }
}

TEST_F(RowWriterTest, ABatchWrittenAgainAfterAnotherWriterTookOneOfItsNumbersKeepsEveryValue)
{
    writePending();
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    ASSERT_TRUE(backend) << e.message();
    const int rows = 120;
    {
        RowWriter writer(*backend, ctx.VERUM, 500);
        for (int i = 0; i < rows; ++i) {
            compose(ctx.VERUM, i, "Kunde A");
            writer.add();
        }
        // Another writer takes the number the 61st row was given, before the batch goes.
        sqlite3* other = nullptr;
        sqlite3_open(tenant.databasePath().c_str(), &other);
        ASSERT_EQ(sqlite3_exec(other, "INSERT INTO QAVVertreterUmsatz (ID, cKunde, DSTyp) VALUES (61, 'fremd', 'M')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
        writer.flush();
        EXPECT_EQ(writer.rowsWritten(), rows);
    }
    const std::vector<Row> written = agentRows("DSTyp = 'A'");
    ASSERT_EQ(written.size(), size_t(rows));
    for (int i = 0; i < rows; ++i) {
        SCOPED_TRACE(i);
        const Row& r = written[size_t(i)];
        EXPECT_EQ(r.at("cArtNr"), "ART" + std::to_string(i));
        EXPECT_EQ(r.at("cKunde"), "Kunde A");
        EXPECT_EQ(r.at("CZeitraum"), "202601");
        EXPECT_EQ(r.at("ID_REL"), "-7");
        EXPECT_EQ(r.at("bGrenzRabatt"), "1");
        EXPECT_NE(r.at("ID"), "61");
    }
}

TEST_F(RowWriterTest, RowsSplitIntoStatementsInEveryWayArriveAsRowsWrittenOneByOne)
{
    writePending();
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    ASSERT_TRUE(backend) << e.message();
    const int rows = 230;
    // Rows whose customer, date and remark change now and then, so that batches repeat
    // different values, texts of many lengths and NULLs among values.
    auto composeVaried = [&](int i) {
        compose(ctx.VERUM, i, "Kunde " + std::string(size_t(i / 70), 'x'));
        ctx.VERUM.cAnmerkung = i % 7 == 0 ? std::string(size_t(i % 23), 'a') : std::string();
        ctx.VERUM.dErstellt_DATE = makeDate(2026, 1, 1 + i / 90);
    };
    // Another writer takes the number a row in the middle was given before it is written.
    auto write = [&](size_t batchRows, size_t rowsPerStatement, bool numberTaken) {
        RowWriter writer(*backend, ctx.VERUM, batchRows, rowsPerStatement);
        for (int i = 0; i < rows; ++i) {
            composeVaried(i);
            writer.add();
            if (i == 0 && numberTaken) {
                const std::string taken = std::to_string(ctx.VERUM.ID + 117);
                sqlite3* other = nullptr;
                sqlite3_open(tenant.databasePath().c_str(), &other);
                EXPECT_EQ(sqlite3_exec(other,
                                       ("INSERT INTO QAVVertreterUmsatz (ID, cKunde, DSTyp) VALUES (" + taken
                                        + ", 'fremd', 'M')")
                                           .c_str(),
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK);
                sqlite3_close(other);
            }
        }
        writer.flush();
        EXPECT_EQ(writer.rowsWritten(), rows);
    };
    exec("DELETE FROM QAVVertreterUmsatz");
    writePending();
    write(1, 1, false);
    const std::vector<std::string> oneByOne = storedRows();
    ASSERT_EQ(oneByOne.size(), size_t(rows));

    struct Case {
        size_t batchRows;
        size_t rowsPerStatement;
    };
    // Batches of one row, of one statement's rows, of one row more, and full batches
    // that end in a statement of the rows left over (or are one statement).
    const Case cases[] = {{1, 16}, {16, 16}, {17, 16}, {100, 16}, {500, 16}, {500, 7}, {100, 100}, {500, 500}};
    for (const Case& c : cases)
        for (bool numberTaken : {false, true}) {
            SCOPED_TRACE("batch " + std::to_string(c.batchRows) + ", rows per statement "
                         + std::to_string(c.rowsPerStatement) + (numberTaken ? ", a number taken" : ""));
            exec("DELETE FROM QAVVertreterUmsatz");
            writePending();
            write(c.batchRows, c.rowsPerStatement, numberTaken);
            EXPECT_EQ(storedRows("WHERE DSTyp <> 'M'"), oneByOne);
        }
}

} // namespace
} // namespace qav::calc::test

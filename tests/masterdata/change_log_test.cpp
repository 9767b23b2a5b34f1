// The change log's rows and value texts of an agent record.
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "masterdata/ChangeLog.h"
#include "runtime/DateTime.h"

namespace qav::masterdata::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

class ChangeLogRowsTest : public ::testing::Test {
protected:
    data::DataContext ctx; // record buffers only; nothing is opened
    // Builds the agent that the tests start from: six values set on a cleared buffer. The snapshot
    // is independent of later changes to the buffer, so it can serve as the "before" side of a
    // comparison.
    std::vector<Value> agent()
    {
        auto& V = ctx.VER;
        V.clear();
        V.ID = 1234;
        V.cVertreterNr = "be1000";
        V.cName = "Meier";
        V.fProvSatz = 7.5;
        V.dErstellt_DATE = makeDate(2026, 3, 1);
        V.dErstellt_TIME = makeTime(10, 30, 0);
        return V.snapshot();
    }
    // Restores the given snapshot before applying the change, so the result does not depend on
    // what an earlier case left in the shared buffer.
    std::vector<Value> changed(const std::vector<Value>& from, const std::function<void(qav::tables::QAVVertreterTable&)>& change)
    {
        ctx.VER.restore(from);
        change(ctx.VER);
        return ctx.VER.snapshot();
    }
};

TEST_F(ChangeLogRowsTest, LogsFiftyEightEntriesInRecordOrder)
{
    const auto& fields = loggedAgentFields();
    // Fatal, because the checks below index as far as 57, the last of 58 entries counted from
    // zero. The combined creation stamp at 36 comes directly before its date and time parts.
    ASSERT_EQ(fields.size(), 58u);
    EXPECT_EQ(fields[0], "ID");
    EXPECT_EQ(fields[36], "dErstellt");
    EXPECT_EQ(fields[37], "dErstellt_DATE");
    EXPECT_EQ(fields[38], "dErstellt_TIME");
    EXPECT_EQ(fields[57], "fRabatt");
}

TEST_F(ChangeLogRowsTest, ValueTextsByKind)
{
    auto a = agent();
    a = changed(a, [](auto& V) {
        V.nDebitorennr = -1234567;
        V.bKundendaten = 3;
        V.bBonus = 1;
        V.fProvSatzO = 1234.5;
        V.fRabatt = 7.555; // three decimals stay three decimals
        // 304 characters in all; the expected text ends in "Ende", so a value cut short anywhere
        // would fail.
        V.cAnmerkung = std::string(300, 'x') + "Ende";
    });
    struct Case {
        const char* field;
        std::string text;
    };
    // The padding is part of the expected text: ID and nDebitorennr fill 14 characters, the rates
    // 10, bBonus 3 and bKundendaten 2. Whole numbers group thousands with a comma, while rates use
    // a period for thousands and a comma for decimals, so 1234.5 becomes "  1.234,50".
    const Case cases[] = {
        {"ID", "         1,234"},
        {"nDebitorennr", "    -1,234,567"},
        {"bKundendaten", " 3"},
        {"bBonus", "  1"},
        {"fProvSatz", "      7,50"},
        {"fProvSatzO", "  1.234,50"},
        {"fRabatt", "     7,555"},
        {"cVertreterNr", "be1000"},
        {"cAnmerkung", std::string(300, 'x') + "Ende"},
        {"dErstellt_DATE", "01.03.2026"},
        {"dErstellt_TIME", "10:30"},
        {"dErstellt", "2026-03-01 10:30:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logValueText(a, c.field), c.text) << c.field;
}

TEST_F(ChangeLogRowsTest, AnInsertLogsEveryFieldWithAValue)
{
    // After the clear only two fields get a value, and two rows are expected: empty and zero
    // fields produce none. Field names are logged in capitals, and the old value holds the word
    // INSERT.
    ctx.VER.clear();
    ctx.VER.ID = 5;
    ctx.VER.cVertreterNr = "BE1001";
    auto rows = insertRows(ctx.VER.snapshot());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fieldName, "ID");
    EXPECT_EQ(rows[0].oldValue, "INSERT");
    EXPECT_EQ(rows[1].fieldName, "CVERTRETERNR");
    EXPECT_EQ(rows[1].newValue, "BE1001");
    // What the form primes is logged too.
    auto primed = insertRows(agent());
    std::vector<std::string> names;
    for (auto& r : primed)
        names.push_back(r.fieldName);
    // Six values were set but seven rows come out, because the combined DERSTELLT is logged along
    // with its date and time. ElementsAre also fixes the order of the rows.
    EXPECT_THAT(names, ElementsAre("ID", "CVERTRETERNR", "CNAME", "FPROVSATZ", "DERSTELLT", "DERSTELLT_DATE",
                                   "DERSTELLT_TIME"));
}

TEST_F(ChangeLogRowsTest, AChangeLogsExactlyTheFieldsThatDiffer)
{
    const auto before = agent();
    struct Case {
        const char* what;
        std::function<void(qav::tables::QAVVertreterTable&)> change;
        std::vector<std::string> fields;
    };
    // The expected lists fix what counts as a difference: trailing blanks do not, letter case
    // does, and so does a third decimal such as 7.5 against 7.501. Altering the creation date and
    // time gives three rows, since the combined stamp differs as well.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, {}},
        {"changed and changed back", [](auto& V) { V.cName = "Schulz"; V.cName = "Meier"; }, {}},
        {"trailing blanks only", [](auto& V) { V.cName = "Meier   "; }, {}},
        {"letter case only", [](auto& V) { V.cName = "MEIER"; }, {"CNAME"}},
        {"a third decimal", [](auto& V) { V.fProvSatz = 7.501; }, {"FPROVSATZ"}},
        {"the note beyond its 255th character",
         [](auto& V) { V.cAnmerkung = std::string(255, 'a') + "b"; },
         {"CANMERKUNG"}},
        {"the creation stamp", [](auto& V) { V.dErstellt_DATE = makeDate(2026, 3, 2); V.dErstellt_TIME = 0; },
         {"DERSTELLT", "DERSTELLT_DATE", "DERSTELLT_TIME"}},
        {"two fields", [](auto& V) { V.cOrt = "Köln"; V.bBonus = 1; }, {"CORT", "BBONUS"}},
    };
    for (const Case& c : cases) {
        auto rows = changeRows(before, changed(before, c.change));
        std::vector<std::string> names;
        for (auto& r : rows) {
            names.push_back(r.fieldName);
            // A row whose two texts looked alike would tell a reader nothing. For 7.5 against
            // 7.501 this holds only if the third decimal reaches the text.
            EXPECT_NE(r.oldValue, r.newValue) << c.what << ": " << r.fieldName;
        }
        // Compares names, number and order at once; for the cases with an empty list it demands
        // that no row is logged.
        EXPECT_EQ(names, c.fields) << c.what;
    }
}

} // namespace
} // namespace qav::masterdata::test

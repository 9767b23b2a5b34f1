// Names of the program's and the database's match in any case under every character locale
// the users' desktops have. The C library's toupper and tolower follow LC_CTYPE: under a
// Turkish one they leave "i" and "I" as they are (their partners there are "İ" and "ı"), so
// a fold through them takes "SQLite3" for no SQLite driver, "driver" for no "DRIVER" and
// "K1001i" for another key than "K1001I". Each case runs under C and under tr_TR.UTF-8.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/TableDecl.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

// The character locale of the parameter for the test's time, the one before afterwards.
class UnderCharacterLocale : public ::testing::TestWithParam<const char*> {
protected:
    // Called with null, setlocale only reports the current locale. The text it points to may be
    // overwritten by a later call, so it is copied here, at construction, before SetUp switches.
    std::string before = std::setlocale(LC_CTYPE, nullptr);

    void SetUp() override
    {
        // A locale that is not installed makes setlocale return null and change nothing. The skip
        // then keeps the test body from running, while TearDown still runs.
        if (!std::setlocale(LC_CTYPE, GetParam()))
            GTEST_SKIP() << "the locale " << GetParam() << " is not installed (scripts/install-deps.sh makes it)";
        // The case means something only where the C library folds "i" otherwise.
        if (std::string(GetParam()) != "C") {
            // "C" is exempt because 'i' does become 'I' there. Under another locale that did the
            // same, the tests would pass without proving anything, so this fails and the body is
            // not run.
            ASSERT_NE(std::toupper('i'), 'I') << "this locale folds i as the C locale does";
        }
    }
    void TearDown() override { std::setlocale(LC_CTYPE, before.c_str()); }
};

// GoogleTest takes only letters, digits and underscores in the name of a parameter, so
// "tr_TR.UTF-8" becomes "tr_TR_UTF_8". The cast is needed because isalnum is undefined for a
// negative char.
std::string localeName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Each suite below is an alias of the one fixture. The alias gives its tests a suite name of their
// own, so the prefix "Locales" can be used again for each.
#define UNDER_EACH_LOCALE(Suite) \
    INSTANTIATE_TEST_SUITE_P(Locales, Suite, ::testing::Values("C", "tr_TR.UTF-8"), localeName)

using DriverNames = UnderCharacterLocale;
UNDER_EACH_LOCALE(DriverNames);

TEST_P(DriverNames, ChooseTheDialectInAnyCase)
{
    // The case varies in the key as well as in the driver's name. The last two rows name no
    // driver: there ":memory:" as the database has to be enough for Sqlite, although SqlServer is
    // passed as the second argument.
    struct Case {
        const char* connectString;
        SqlDialect expected;
    } cases[] = {
        {"DRIVER=SQLite3;Database=/t/tenant.db;Timeout=5000;", SqlDialect::Sqlite},
        {"driver=sqlite3;database=/t/tenant.db", SqlDialect::Sqlite},
        {"Driver=SQLITE3;Database=/t/tenant.db", SqlDialect::Sqlite},
        {"DRIVER=Firebird;DBNAME=x", SqlDialect::Firebird},
        {"dRiVeR=FIREBIRD;DBNAME=x", SqlDialect::Firebird},
        {"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=a.mdb", SqlDialect::Access},
        {"DRIVER={MICROSOFT ACCESS DRIVER (*.MDB)};DBQ=a.mdb", SqlDialect::Access},
        {"Driver={sql native client};Server=x", SqlDialect::SqlServer},
        {"DRIVER=freetds;SERVER=x", SqlDialect::SqlServer},
        {"Database=:memory:", SqlDialect::Sqlite},
        {"DATABASE=:memory:", SqlDialect::Sqlite},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialectFromConnectString(c.connectString, SqlDialect::SqlServer), c.expected) << c.connectString;
}

using ConnectionStringKeys = UnderCharacterLocale;
UNDER_EACH_LOCALE(ConnectionStringKeys);

TEST_P(ConnectionStringKeys, MatchInAnyCase)
{
    // Each key asked for holds an "i", the letter whose folding depends on the locale. Only the
    // key is matched without regard to case; the value must come back exactly as written,
    // "SQLite3" and not "sqlite3".
    struct Case {
        const char* connectString;
        const char* key;
        const char* value;
    } cases[] = {
        {"DRIVER=SQLite3;Database=a.db", "driver", "SQLite3"},
        {"driver=SQLite3;database=a.db", "DRIVER", "SQLite3"},
        {"Driver=x;uid=sa;PWD=geheim", "UID", "sa"},
        {"Driver=x;UID=sa;pwd=geheim", "uid", "sa"},
        {"DSN=x;TRUSTED_CONNECTION=True", "Trusted_Connection", "True"},
        {"DRIVER=SQLite3;DATABASE=a.db;TIMEOUT=250", "Timeout", "250"},
        {"DRIVER=SQLite3;Database=a.db;timeout=250", "TIMEOUT", "250"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(odbc::connectAttribute(c.connectString, c.key), c.value) << c.connectString << " / " << c.key;
    // These two read their keys out of the connect string themselves, so they are tried with the
    // upper-case spelling too.
    EXPECT_EQ(sqliteBusyTimeoutMs("DRIVER=SQLite3;Database=a.db;TIMEOUT=250"), 250);
    EXPECT_EQ(sqliteTenantFiles("DRIVER=SQLite3;DATABASE=/t/tenant.db").front(), "/t/tenant.db");
}

using DeclaredNames = UnderCharacterLocale;
UNDER_EACH_LOCALE(DeclaredNames);

TEST_P(DeclaredNames, AreFoundInAnyCase)
{
    DataContext ctx;
    const TableDecl& customers = catalogue().table("QAVVertreterKunde");
    // Each row reduces its lookup to a number, so that one loop can check unlike kinds of names.
    // The field row asks with and without the prefix "VERKUND:", and both forms must give the same
    // index.
    struct Case {
        const char* what;
        std::function<long(std::string_view)> lookUp; // <0: not found
        std::vector<const char*> spellings;           // the first as declared
    };
    // The number is the table's position in the catalogue, the found address less that of the
    // first table. A spelling that found a different table would therefore fail as well as one
    // that found none.
    const Case cases[] = {
        {"table of the catalogue",
         [](std::string_view n) { return long(catalogue().find(n) ? catalogue().find(n) - &catalogue().tables()[0] : -1); },
         {"QAVTeamleiter", "qavteamleiter", "QAVTEAMLEITER"}},
        {"table of a data context",
         [&](std::string_view n) { return long(ctx.table(n) ? ctx.table(n)->decl().fields.size() : -1); },
         {"QAVTeamleiterBerater", "qavteamleiterberater", "QAVTEAMLEITERBERATER"}},
        {"field", [&](std::string_view n) { return long(customers.fieldIndex(n)); },
         {"ID_REL", "id_rel", "Id_Rel", "VERKUND:id_rel", "verkund:ID_REL"}},
        {"key", [&](std::string_view n) { return long(customers.keyIndex(n)); },
         {"QAVRelzVerteter", "qavrelzverteter", "QAVRELZVERTETER"}},
        {"field of a record",
         [&](std::string_view n) { return long(ctx.VERKUND.field(n) ? ctx.VERKUND.field(n)->index() : -1); },
         {"VERKUND:ID_REL", "verkund:id_rel", "VERKUND:Id_Rel"}},
        {"global by name",
         [](std::string_view n) {
             // The lock is held until the return value is computed, so the write and the lookup by
             // name see the same text.
             std::lock_guard lock(globalsMutex());
             GLO().MemoryOwner = ":memory:";
             return long(GLO().textByName(n) == ":memory:" ? 0 : -1);
         },
         {"GLO:MemoryOwner", "glo:memoryowner", "GLO:MEMORYOWNER"}},
        {"variable of a data context",
         [&](std::string_view n) {
             // Set anew at each call under one fixed spelling, so only the spelling of the lookup
             // varies.
             ctx.setVariable("GLO:IMPFNAME", "import.txt");
             return long(ctx.variable(n) == "import.txt" ? 0 : -1);
         },
         {"GLO:IMPFNAME", "glo:impfname", "Glo:ImpFName"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The declared spelling sets the number the others must give. It has to be found first:
        // otherwise -1 would equal -1 and a table of failed lookups would pass.
        const long declared = c.lookUp(c.spellings.front());
        ASSERT_GE(declared, 0) << c.spellings.front();
        for (const char* spelling : c.spellings)
            EXPECT_EQ(c.lookUp(spelling), declared) << spelling;
    }
}

TEST_P(DeclaredNames, CompareTheirTextsAsTheDatabaseDoes)
{
    // The rows with "h" and "j" pin "i" between its neighbours in mixed case. By bytes "I" (73)
    // would come before "h" (104) and "i" (105) after "J" (74), the reverse of the signs expected
    // here.
    struct Case {
        const char* a;
        const char* b;
        int sign; // of a against b
    } cases[] = {
        {"K1001i", "K1001I", 0},  {"k1001I", "K1001i", 0}, {"über", "ÜBER", 0}, {"Ärger", "äRGER", 0},
        {"I", "h", 1},            {"i", "H", 1},           {"I", "j", -1},      {"i", "J", -1},
        {"Kiel", "KIEL2", -1},
    };
    for (const Case& c : cases) {
        const int got = foldedTextCompare(c.a, c.b);
        // Only the sign of the result counts: a got of 7 gives 1 - 0 = 1, one of -7 gives 0 - 1 =
        // -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
    }
}

// A unique case-insensitive key of a local file (the program's own collation) and of a
// table of the tenant (the database's): the second spelling of a key is a duplicate, a
// fetch in any spelling finds the record, and the key orders without regard to case.
struct KeyTable {
    const char* table;
    const char* field;
    const char* key;
    // GoogleTest finds this by the argument's type and shows the table's name for the parameter,
    // where it would otherwise print the bytes of the struct.
    friend void PrintTo(const KeyTable& k, std::ostream* os) { *os << k.table; }
};

// The members are built before SetUp switches the locale and destroyed after TearDown has restored
// it, so only the test body and the rest of SetUp run under the parameter's locale. Destruction
// goes in reverse order: ctx goes before the tenant.
class UniqueNoCaseKeys : public ::testing::TestWithParam<std::tuple<const char*, KeyTable>> {
protected:
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    test::TestTenant tenant{std::vector<std::string>{"QAVArtikelProvision"}};
    ScopedMessageRecorder messages;
    DataContext ctx;

    void SetUp() override
    {
        if (!std::setlocale(LC_CTYPE, std::get<0>(GetParam())))
            GTEST_SKIP() << "the locale " << std::get<0>(GetParam()) << " is not installed";
        std::lock_guard lock(globalsMutex());
        GLO().SCRIPT = "Scripte.TPS";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, before.c_str()); }
};

// Two locales by two tables make four tests. Both parts go into the name, as in
// "Scripte_tr_TR_UTF_8", because names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(
    Locales, UniqueNoCaseKeys,
    ::testing::Combine(::testing::Values("C", "tr_TR.UTF-8"),
                       ::testing::Values(KeyTable{"Scripte", "SCR:Bezeichnung", "SCR:KeyBezeichnung"},
                                         KeyTable{"QAVArtikelProvision", "ARTPROV:cArtikelNr",
                                                  "ARTPROV:QAVArtProvArtikelNr"})),
    [](const auto& info) {
        std::string name = std::string(std::get<1>(info.param).table) + "_" + std::get<0>(info.param);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_P(UniqueNoCaseKeys, TakeOneSpellingAndFindItInAny)
{
    const KeyTable& k = std::get<1>(GetParam());
    Table& t = *ctx.table(k.table);
    const KeyRef& key = *t.key(k.key);
    ASSERT_EQ(t.access().open(), LevelBenign) << t.fileError();
    // "K1001i" comes first and is the spelling that stays. The last three are given out of order
    // and in mixed case, so that the order read back below comes from the key and not from the
    // order of insertion.
    for (const char* text : {"K1001i", "K1001I", "k1001i", "ib", "Ia", "IC"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(t.access().primeRecord(), LevelBenign);
        t.field(k.field)->set(Value(text));
        // An exact comparison with the two later spellings, so the expectation does not depend on
        // the folding being tested.
        const bool duplicate = std::string(text) == "K1001I" || std::string(text) == "k1001i";
        EXPECT_EQ(t.access().insert(), duplicate ? LevelFailed : LevelBenign);
        if (duplicate) {
            // LevelFailed alone could have another cause. The error is read before a further call
            // on the table could replace it.
            EXPECT_EQ(AppErrors().lastError(), Err::DuplicateKey);
            t.access().cancelAutoInc();
        }
    }
    for (const char* text : {"K1001I", "k1001i", "K1001i"}) {
        // Clearing first means that what the record holds after the fetch does not stem from the
        // previous pass.
        t.clear();
        t.field(k.field)->set(Value(text));
        ASSERT_EQ(t.access().fetch(key), LevelBenign) << text;
        // The field held the spelling sought; after the fetch it must hold the stored one. Seeking
        // "K1001I" and reading "K1001i" shows that the record was really loaded.
        EXPECT_EQ(t.field(k.field)->get().toText(), "K1001i") << text;
    }
    std::vector<std::string> inOrder;
    // The loop ends at the first result other than LevelBenign, be it the end or an error; records
    // missed that way show up in the comparison below.
    t.setFirst(key);
    while (t.access().next() == LevelBenign)
        inOrder.push_back(clip(t.field(k.field)->get().toText()));
    // Four of the six inserts remain. By bytes the order would be IC, Ia, K1001i, ib; without
    // regard to case a, b and C decide among the first three, and K follows I.
    EXPECT_EQ(inOrder, (std::vector<std::string>{"Ia", "ib", "IC", "K1001i"}));
    t.access().close();
}

} // namespace

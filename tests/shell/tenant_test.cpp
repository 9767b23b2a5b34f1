// Tenants: the connection string, the protected password, the tenant list and form,
// the connection test.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/Tables.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "tenant/ConnectString.h"
#include "shell/EditMandant.h"
#include "shell/ListMandant.h"
#include "shell/ConnectionCheck.h"
#include "shell/RestartProgram.h"
#include "tenant/TenantPassword.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {
using namespace qav::tenant;

// ---- connection string

TenantConnection sample(bool trusted, bool regional)
{
    // The trailing blanks stand for padded record fields; the expected strings in the tests below
    // have them removed. The last two members are regional, then trusted, the reverse of the
    // parameters: with both flags equal a mix-up would not show, but sample(false, true) in
    // ALongStringIsNotCut would lose its Regional ending.
    return TenantConnection{"SQL Server  ", "SRV01\\JTL ", "eazybusiness  ", "sa ", "geheim ", regional, trusted};
}

// A trusted connection leaves out UID and PWD. Its part brings its own closing semicolon and the
// regional part brings a leading one, which gives the pair; without trust only one semicolon
// stands before Regional.
TEST(ConnectString, TrustedAndRegionalJoinWithTwoSemicolons)
{
    EXPECT_EQ(buildConnectString(sample(true, true)),
              "DRIVER=SQL Server;SERVER=SRV01\\JTL;Database=eazybusiness;Trusted_Connection=True;;Regional=Yes");
}

TEST(ConnectString, NeitherTrustedNorRegionalEndsWithTheDatabase)
{
    EXPECT_EQ(buildConnectString(sample(false, false)),
              "DRIVER=SQL Server;SERVER=SRV01\\JTL;UID=sa;PWD=geheim;Database=eazybusiness");
}

TEST(ConnectString, APasswordWithSemicolonCannotAddAnAttribute)
{
    TenantConnection t = sample(false, false);
    t.password = "x;Database=fremd;UID=admin";
    std::string cs = buildConnectString(t);
    // The password is written in braces, so its semicolons belong to the value. Reading the string
    // back with connectAttribute shows that Database and UID keep the tenant's own values.
    EXPECT_EQ(odbc::connectAttribute(cs, "PWD"), "x;Database=fremd;UID=admin");
    EXPECT_EQ(odbc::connectAttribute(cs, "Database"), "eazybusiness");
    EXPECT_EQ(odbc::connectAttribute(cs, "UID"), "sa");
}

TEST(ConnectString, BracesAreEscapedInsideBracedValues)
{
    struct Case {
        const char* value;
        const char* written;
    };
    // Braces are put around a value only if it contains a semicolon or starts with an opening
    // brace; a closing brace alone, as in a}b, needs none. Inside the braces each closing brace is
    // doubled: {x} becomes {x}} and, wrapped, {{x}}}.
    for (Case c : {Case{"plain", "plain"}, Case{"a}b", "a}b"}, Case{"{x}", "{{x}}}"}, Case{"a;b}c", "{a;b}}c}"}}) {
        EXPECT_EQ(odbcAttributeValue(c.value), c.written) << c.value;
        TenantConnection t = sample(false, false);
        t.server = c.value;
        EXPECT_EQ(odbc::connectAttribute(buildConnectString(t), "SERVER"), c.value);
    }
}

TEST(ConnectString, ALongStringIsNotCut)
{
    TenantConnection t = sample(false, true);
    t.server = std::string(200, 's');
    t.database = std::string(60, 'd');
    std::string cs = buildConnectString(t);
    // The 200 byte server and the 60 byte database bring the string to 326 bytes. The size alone
    // would not show a lost end, so the last 13 characters, the regional part, are compared too.
    EXPECT_GT(cs.size(), 254u);
    EXPECT_EQ(cs.substr(cs.size() - 13), ";Regional=Yes");
}

// ---- the password in the tenant file

// The driver an MS-SQL tenant is given: the Windows name where it is registered, else the
// FreeTDS one; the form shows a record's own driver unless it is that unregistered name.
TEST(TenantDriver, ProposedAndShownByTheDriversRegistered)
{
    const std::vector<std::string> debian{"FreeTDS", "SQLite", "SQLite3"};
    // SQLite3 comes first in this list and the next, so a proposal that simply took the first
    // registered name would fail.
    const std::vector<std::string> windows{"SQLite3", "SQL Server", "FreeTDS"};
    const std::vector<std::string> microsoft{"SQLite3", "ODBC Driver 18 for SQL Server"};
    const std::vector<std::string> none;
    const struct {
        const char* name;
        // A reference to one of the vectors above, which therefore have to be declared before the
        // table and outlive it.
        const std::vector<std::string>& installed;
        std::string driver; // the record's
        std::string shown;
    } cases[] = {
        {"new tenant, FreeTDS registered", debian, "", "FreeTDS"},
        {"new tenant, SQL Server registered", windows, "", "SQL Server"},
        {"new tenant, Microsoft's driver only", microsoft, "", "ODBC Driver 18 for SQL Server"},
        {"new tenant, no driver registered", none, "", "SQL Server"},
        {"SQL Server not registered", debian, "SQL Server", "FreeTDS"},
        {"SQL Server not registered, other case and blanks", debian, "sql server   ", "FreeTDS"},
        {"SQL Server registered", windows, "SQL Server", "SQL Server"},
        {"SQLite3 kept", debian, "SQLite3", "SQLite3"},
        {"a driver not registered kept", debian, "Firebird", "Firebird"},
        {"a driver in other case kept as stored", debian, "freetds", "freetds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty record driver asks for the proposal. A stored name is replaced only if it is
        // SQL Server, compared without regard to case and trailing blanks, and not registered;
        // other names come back exactly as stored, even unregistered ones.
        EXPECT_EQ(shownDriver(c.installed, c.driver), c.shown);
    }
}

TEST(TenantPassword, RoundTripsAndFitsTheField)
{
    // The two ends of the permitted range are included: an empty password, which is encrypted like
    // the others, and one of exactly kMaxTenantPasswordBytes.
    for (std::string pw : {std::string(), std::string("mq38Vx27"), std::string("Grüße;{}|"),
                           std::string(kMaxTenantPasswordBytes, 'p')}) {
        auto stored = encryptTenantPassword(pw);
        ASSERT_TRUE(stored) << pw;
        EXPECT_TRUE(isEncryptedPassword(*stored));
        // Searching for an empty string succeeds at position 0, so for the empty password a
        // control byte that must not occur in the stored text is searched for instead.
        EXPECT_EQ(stored->find(pw.empty() ? std::string("\x01") : pw), std::string::npos);
        // The limit is in characters, not bytes: a cipher character takes three bytes, so size()
        // would give far more than the field's count.
        EXPECT_LE(charCount(*stored), 40u) << "MAN:Passwort holds 40 characters";
        EXPECT_EQ(decryptTenantPassword(*stored), pw);
    }
    // One byte over the limit gives no value at all instead of a shortened password, so callers
    // must test the result before using it.
    EXPECT_FALSE(encryptTenantPassword(std::string(kMaxTenantPasswordBytes + 1, 'p')));
}

TEST(TenantPassword, EachEncryptionDiffers)
{
    // Some part of the stored form changes with each call, so two stored values cannot be compared
    // to find out whether the passwords match; decrypt them first. Two failed calls would compare
    // equal and fail here as well.
    EXPECT_NE(encryptTenantPassword("mq38Vx27"), encryptTenantPassword("mq38Vx27"));
}

TEST(TenantPassword, AlteredValuesAreRefused)
{
    std::string stored = *encryptTenantPassword("mq38Vx27");
    // Change one bit in each character of the cipher text in turn (each character is three
    // bytes; its last byte carries six bits).
    for (size_t i = kEncryptedPasswordPrefix.size() + 2; i < stored.size(); i += 3) {
        // A fresh copy for each pass, so that exactly one bit differs from the valid value.
        std::string altered = stored;
        // Flipping the lowest bit of a UTF-8 continuation byte leaves it a continuation byte, so
        // the refusal does not come from malformed UTF-8.
        altered[i] = char(altered[i] ^ 0x01);
        EXPECT_FALSE(decryptTenantPassword(altered)) << "character at byte " << i;
    }
    EXPECT_FALSE(decryptTenantPassword("enc1:kein gültiger Text"));
    // Three bytes are one whole character, so this value is shortened without being cut inside a
    // character.
    EXPECT_FALSE(decryptTenantPassword(stored.substr(0, stored.size() - 3)));
}

TEST(TenantPassword, ClearTextOfAnOlderFileIsReadAsItIs)
{
    // A value without the prefix counts as clear text and loses its trailing blanks. An empty
    // field is a valid empty password, not a failure: the comparison holds only if a value was
    // returned.
    EXPECT_EQ(decryptTenantPassword("mq38Vx27  "), "mq38Vx27");
    EXPECT_EQ(decryptTenantPassword(""), "");
}

TEST(TenantPassword, TheDefaultPasswordIsASettingTheKeyIsNot)
{
    test::TempDir dir;
    // Declared after the directory, so it is destroyed first, while the folder of its file still
    // exists.
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    // No Standardpasswort entry has been written yet, so this is the built-in default. The entry
    // written below takes effect at the next call, within the same process.
    EXPECT_EQ(defaultTenantPassword(), "mq38Vx27");
    std::string stored = *encryptTenantPassword("geheim");
    // The INI's key entry served the earlier form only: it neither reads nor spoils the current one.
    AppIni().update("Sicherheit", "Schluessel", "ein anderer Schlüssel");
    AppIni().update("Sicherheit", "Standardpasswort", "Abc12345");
    EXPECT_EQ(decryptTenantPassword(stored), "geheim");
    EXPECT_EQ(defaultTenantPassword(), "Abc12345");
}

// ---- tenant list and form on a tenant file of their own

class TenantListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        // The hook captures this fixture, so TearDown has to remove it before the object goes
        // away.
        setRestartHook([this] { ++restarts; });
    }
    void TearDown() override { setRestartHook({}); }

    // The tenant file's rows as stored, read with SQLite directly.
    std::vector<std::pair<std::string, std::string>> storedTenants()
    {
        // Returns name and password pairs in ID order. If the file cannot be opened or the query
        // fails, the result is empty, which is why the tests assert the size before they index it.
        std::vector<std::pair<std::string, std::string>> out;
        sqlite3* db = nullptr;
        sqlite3_open(tenant.dir().file("MandantSQL.TPS").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT Mandant, Passwort FROM Mandant ORDER BY ID", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                               reinterpret_cast<const char*>(sqlite3_column_text(st, 1))});
        // The statement has to be finalized before the close, since sqlite3_close refuses a
        // connection with open statements. Finalizing a null statement does nothing, so this also
        // holds after a failed prepare.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    ScopedMessageRecorder messages;
    test::TestTenant tenant;
    // Its path comes from the tenant's directory, so this member must stay below tenant.
    test::ScopedIni ini{tenant.dir().file("QAVAddOn.INI")};
    data::DataContext ctx;
    int restarts = 0;
};

TEST_F(TenantListTest, AnEmptyTenantFileShowsOnlyTheDefaultTenant)
{
    ListMandantWindow list(ctx);
    // A value no row count can have: if the queued step never ran, the check after run() would
    // fail.
    int rows = -1;
    QString first;
    QColor shaded;
    // run() blocks until the window is finished, so the step that inspects it is queued beforehand
    // and ends it with finish(). The results are kept in locals and checked after run() returns.
    test::later([&] {
        rows = int(list.list().rowCount());
        auto& m = list.list().model();
        first = m.data(m.index(0, 0), Qt::DisplayRole).toString();
        list.finish(ui::Response::Completed);
    });
    list.run();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(first, QStringLiteral("Ihr Mandantenname"));
    auto stored = storedTenants();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(isEncryptedPassword(stored[0].second)) << "never in the clear";
    EXPECT_EQ(decryptTenantPassword(stored[0].second), "mq38Vx27");
    std::string file;
    readWholeFile(tenant.dir().file("MandantSQL.TPS"), file);
    // The whole file is searched as raw bytes, which covers more than the Passwort column of the
    // current row.
    EXPECT_EQ(file.find("mq38Vx27"), std::string::npos);

    // Set the key, fetch, close: the record's fields stay filled after the close, and
    // buildConnectString reads them from there.
    ctx.MAN.access().open();
    ctx.MAN.ID = 1;
    ASSERT_EQ(ctx.MAN.access().fetch(ctx.MAN.KeyID), data::LevelBenign);
    ctx.MAN.access().close();
    EXPECT_EQ(buildConnectString(ctx.MAN),
              "DRIVER=SQL Server;SERVER=Ihr Server;UID=sa;PWD=mq38Vx27;Database=eazybusiness;Regional=Yes");
}

TEST_F(TenantListTest, EveryOtherRowIsLightGreen)
{
    ListMandantWindow list(ctx);
    test::later([&] {
        auto& m = list.list().model();
        EXPECT_FALSE(m.data(m.index(0, 0), Qt::BackgroundRole).isValid());
        list.finish(ui::Response::Completed);
    });
    list.run();
    // The default tenant is the only row, so the shade is checked in the model's alternate colours
    // instead of on a second row.
    EXPECT_EQ(list.list().model().colours().alternate.background(), QColor(206, 255, 206));
}

TEST_F(TenantListTest, CopyIsUnavailableOnAnEmptyList)
{
    ListMandantWindow list(ctx);
    // Each flag starts with the opposite of the expected result, so a step that did not run, or a
    // menu without the copy entry, fails the test.
    bool copyBefore = false, copyAfter = true, popupCopyAfter = true;
    test::later([&] {
        copyBefore = list.copyButton()->isEnabled();
        // The answer and the step that saves the form are both prepared before the click, because
        // click() returns only once the question and the form are done.
        messages.recorder.answerNext(BtnYes);
        // The default tenant deleted (the list deletes through its form; answer its OK).
        test::later([] {
            if (auto* form = qobject_cast<EditMandant*>(test::activeModal()))
                form->save();
        });
        list.loeschenButton()->click();
        copyAfter = list.copyButton()->isEnabled();
        std::unique_ptr<QMenu> menu(list.list().buildPopupMenu());
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Cop&y"))
                popupCopyAfter = a->isEnabled();
        list.finish(ui::Response::Completed);
    });
    list.run();
    EXPECT_TRUE(copyBefore);
    EXPECT_EQ(list.list().rowCount(), 0);
    EXPECT_FALSE(copyAfter);
    EXPECT_FALSE(popupCopyAfter);
    EXPECT_FALSE(list.bearbeitenButton()->isEnabled());
    EXPECT_FALSE(list.auswahlButton()->isEnabled());
}

TEST_F(TenantListTest, AuswahlWritesTheIniAndRestarts)
{
    ListMandantWindow list(ctx);
    // No finish() here: the button itself has to close the list with Completed, otherwise run()
    // would not return.
    test::later([&] { list.auswahlButton()->click(); });
    EXPECT_EQ(list.run(), ui::Response::Completed);
    EXPECT_EQ(AppIni().fetch("MANDANT", "Nummer"), "1");
    EXPECT_EQ(restarts, 1);
}

TEST_F(TenantListTest, TheFormStoresThePasswordEncryptedAndCopiesNumberAnew)
{
    ListMandantWindow list(ctx);
    test::later([&] {
        // Change the default tenant: a password that would break the string.
        test::later([] {
            auto* form = qobject_cast<EditMandant*>(test::activeModal());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->passwortEntry()->text(), QStringLiteral("mq38Vx27")) << "shown decrypted";
            EXPECT_EQ(form->passwortEntry()->echoMode(), QLineEdit::Password);
            EXPECT_EQ(form->statusLabel()->text(), QStringLiteral("Record will be Changed"));
            // Semicolon and braces together force the escaping: in the connection string this
            // password is written as {ab;c{d}}}.
            form->passwortEntry()->setText(QStringLiteral("ab;c{d}"));
            form->datenbankEntry()->setText(QStringLiteral("Mandant2"));
            form->save();
        });
        // Returns after the form has saved, so the copy made next starts from the changed record
        // and shows Mandant2.
        list.bearbeitenButton()->click();
        // Copy it: a new number, the same values.
        test::later([] {
            auto* form = qobject_cast<EditMandant*>(test::activeModal());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->datenbankEntry()->text(), QStringLiteral("Mandant2"));
            EXPECT_EQ(form->statusLabel()->text(), QStringLiteral("Record will be Added"));
            form->mandantEntry()->setText(QStringLiteral("Kopie"));
            form->save();
        });
        list.copyButton()->click();
        list.finish(ui::Response::Completed);
    });
    list.run();
    auto stored = storedTenants();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].first, "Kopie");
    for (auto& [name, password] : stored) {
        EXPECT_TRUE(isEncryptedPassword(password)) << name;
        EXPECT_EQ(decryptTenantPassword(password), "ab;c{d}") << name;
    }
    ctx.MAN.access().open();
    // The copy was given the next number, 2; the default tenant keeps 1.
    ctx.MAN.ID = 2;
    ASSERT_EQ(ctx.MAN.access().fetch(ctx.MAN.KeyID), data::LevelBenign);
    ctx.MAN.access().close();
    std::string cs = buildConnectString(ctx.MAN);
    EXPECT_EQ(odbc::connectAttribute(cs, "PWD"), "ab;c{d}");
    EXPECT_EQ(odbc::connectAttribute(cs, "Database"), "Mandant2");
}

// The form offers the drivers the driver manager lists and proposes one of them for the
// default tenant's "SQL Server" where that name is not registered; OK stores it.
TEST_F(TenantListTest, TheFormOffersTheRegisteredDrivers)
{
    const std::vector<std::string> drivers = odbc::installedDrivers();
    ASSERT_NE(std::find(drivers.begin(), drivers.end(), "SQLite3"), drivers.end()) << "the tests' own driver";
    // The registered drivers depend on the machine, so the expected name is worked out by
    // shownDriver instead of being written here.
    const std::string proposal = shownDriver(drivers, "SQL Server");
    ListMandantWindow list(ctx);
    std::vector<std::string> offered;
    QString shown;
    test::later([&] {
        test::later([&] {
            auto* form = qobject_cast<EditMandant*>(test::activeModal());
            ASSERT_NE(form, nullptr);
            // The entries are collected in order before the save closes the form; the comparison
            // below covers their order and number too.
            for (int i = 0; i < form->driverCombo()->count(); ++i)
                offered.push_back(form->driverCombo()->itemText(i).toStdString());
            shown = form->driverCombo()->currentText();
            form->save();
        });
        list.bearbeitenButton()->click();
        list.finish(ui::Response::Completed);
    });
    list.run();
    EXPECT_EQ(offered, drivers);
    EXPECT_EQ(shown.toStdString(), proposal);
    ctx.MAN.access().open();
    ctx.MAN.ID = 1;
    ASSERT_EQ(ctx.MAN.access().fetch(ctx.MAN.KeyID), data::LevelBenign);
    ctx.MAN.access().close();
    EXPECT_EQ(clip(ctx.MAN.Driver.str()), proposal);
    // Only a machine with FreeTDS and without SQL Server can check the fixed name; on others the
    // comparison with the proposal has to do.
    if (std::find(drivers.begin(), drivers.end(), "SQL Server") == drivers.end()
        && std::find(drivers.begin(), drivers.end(), "FreeTDS") != drivers.end()) {
        EXPECT_EQ(proposal, "FreeTDS");
    }
}

TEST_F(TenantListTest, AClearTextPasswordOfAnOlderFileIsStillRead)
{
    ctx.MAN.access().open();
    insertDefaultTenant(ctx.MAN);
    // Written straight to the record, past the form that would encrypt it.
    ctx.MAN.Passwort = "alt123";
    ctx.MAN.access().update();
    ctx.MAN.access().close();
    // The buffer is emptied and only the key set, so the password found below must have been read
    // from the file by rebuildConnection.
    ctx.MAN.clear();
    ctx.MAN.ID = 1;
    rebuildConnection(ctx);
    std::lock_guard lock(globalsMutex());
    EXPECT_EQ(odbc::connectAttribute(GLO().ConnectString, "PWD"), "alt123");
    EXPECT_EQ(GLO().Datenbank, "eazybusiness");
    EXPECT_EQ(GLO().Server, "Ihr Server");
}

// ---- the connection test

TEST_F(TenantListTest, AGoodConnectionPassesQuietly)
{
    EXPECT_TRUE(PruefeVerbindung(ctx));
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(TenantListTest, AFailedConnectionShowsTheErrorOpensTheListAndRebuildsTheString)
{
    {
        // The block ends the lock before PruefeVerbindung runs, during which the string is
        // replaced.
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = "DRIVER=KeinTreiber;SERVER=x;UID=sa;PWD=geheim;Database=y";
    }
    bool listOpened = false;
    // Queued before the call, since PruefeVerbindung opens the list modally and waits until it is
    // closed.
    test::later([&] {
        auto* list = qobject_cast<ListMandantWindow*>(test::activeModal());
        listOpened = list != nullptr;
        if (list)
            list->schliessenButton()->click();
    });
    // The result stays false although the string has been rebuilt by then: the new string is not
    // reported as a good connection.
    EXPECT_FALSE(PruefeVerbindung(ctx));
    EXPECT_TRUE(listOpened);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    MessageRequest m = messages.recorder.shown()[0];
    EXPECT_EQ(m.caption, "Verbindungs-Fehler");
    EXPECT_EQ(m.icon, Icon::Exclamation);
    // rfind with position 0 tests the beginning only. The error text between this and the closing
    // sentence is left open.
    EXPECT_EQ(m.text.rfind("Fehler des Dateitreibers (90) ||", 0), 0u) << m.text;
    EXPECT_NE(m.text.find(") ||Überprüfen und korrigieren Sie ggf. die Zugangsdaten."), std::string::npos);
    EXPECT_EQ(m.text.find("geheim"), std::string::npos) << "the string is shown nowhere";
    std::lock_guard lock(globalsMutex());
    // The list was closed without a selection, yet the unusable string has been replaced by the
    // one built from the default tenant.
    EXPECT_EQ(GLO().ConnectString,
              "DRIVER=SQL Server;SERVER=Ihr Server;UID=sa;PWD=mq38Vx27;Database=eazybusiness;Regional=Yes");
    EXPECT_EQ(GLO().Datenbank, "eazybusiness");
}

} // namespace
} // namespace qav::shell

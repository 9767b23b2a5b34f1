// What an attacker or an unlucky user meets at the tenant: the password's key kept away
// from the program's folder, values a driver cannot carry, a locked, damaged or unknown
// tenant — each failure one message that names its cause.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/Tables.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "tenant/ConnectString.h"
#include "shell/EditMandant.h"
#include "shell/ListMandant.h"
#include "shell/ConnectionCheck.h"
#include "tenant/TenantPassword.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {
using namespace qav::tenant;

namespace fs = std::filesystem;

// The user's configuration folder pointed elsewhere for the lifetime of the guard.
class ScopedConfigHome {
public:
    // Forgets the keys held in memory after moving the folder; otherwise a key read from the
    // previous folder would still be used and the test would not see the new one.
    explicit ScopedConfigHome(std::string path) : path_(std::move(path))
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            previous_ = old;
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
        forgetTenantKeys();
    }
    ~ScopedConfigHome()
    {
        // Restores the variable before the keys are dropped, so the next use looks in the restored
        // folder.
        setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
        forgetTenantKeys();
    }
    // Builds the path only; the file need not exist, which lets a test check that none was
    // created.
    std::string keyFile() const { return path_ + "/qavaddon50/tenant.key"; }

private:
    std::string path_;
    std::string previous_;
};

// Returns the nine permission bits without the file type. A path that cannot be read gives 0, so a
// missing file fails a comparison with 0600.
unsigned permissions(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

// ---- the password's key

// A password stored by the program before (built-in key of that time).
const char* const kOlderStored = "enc1:쁟좌빲羋梽씡鸵鿇桤磨目騻췋呇幂窑";

TEST(TenantPasswordKey, TheStoredPasswordCannotBeReadWithTheProgramFolderAndIniAlone)
{
    // Three separate folders: the program's, the configuration folder of the user who stores the
    // password, and that of somebody else.
    test::TempDir program, user, intruder;
    test::ScopedIni ini(program.file("QAVAddOn.INI"));
    AppIni().update("MANDANT", "Nummer", "1");
    std::string stored;
    {
        ScopedConfigHome home(user.path());
        // A failed encryption becomes an empty string, which the prefix check below then reports.
        stored = encryptTenantPassword("Geheim!2024").value_or("");
        ASSERT_TRUE(stored.starts_with("enc2:")) << stored;
        // Counted in characters, not bytes: the stored form may use characters that take several
        // bytes each.
        EXPECT_LE(charCount(stored), 40u) << "fits the tenant file's password field";
        EXPECT_EQ(stored.find("Geheim"), std::string::npos);
        // The key: the user's own file, closed to everyone else; nothing in the program's folder.
        EXPECT_EQ(permissions(home.keyFile()), 0600u);
        EXPECT_EQ(permissions(user.path() + "/qavaddon50"), 0700u);
        for (auto& entry : fs::recursive_directory_iterator(program.path()))
            EXPECT_NE(entry.path().filename(), "tenant.key") << entry.path();
        std::string iniText;
        readWholeFile(program.file("QAVAddOn.INI"), iniText);
        EXPECT_EQ(iniText.find("Schluessel"), std::string::npos);
        EXPECT_EQ(decryptTenantPassword(stored), "Geheim!2024");
    }
    {
        // Someone with the program's folder, its INI and the stored value, but not the user's key.
        ScopedConfigHome home(intruder.path());
        // Same program folder, INI and stored text as before; the key file is the one thing that
        // differs.
        EXPECT_FALSE(decryptTenantPassword(stored));
        AppIni().update("Sicherheit", "Schluessel", "QAVAddOn50/Mandant/7c1f0e9a-52b4-4f0b-a1de-3e6b94c2d871");
        EXPECT_FALSE(decryptTenantPassword(stored)) << "the former built-in key does not help";
        // Decrypting without a key fails and leaves the folder as it was; a key is made when
        // something is encrypted.
        EXPECT_FALSE(fs::exists(home.keyFile())) << "reading creates no key";
    }
    // Back in the first folder, whose key file has stayed on disk, the same text can be decrypted
    // again.
    ScopedConfigHome home(user.path());
    EXPECT_EQ(decryptTenantPassword(stored), "Geheim!2024") << "the user still reads it";
}

TEST(TenantPasswordKey, TheKeyFileIsKeptReusedAndNeverReplaced)
{
    test::TempDir user;
    ScopedConfigHome home(user.path());
    // The first encryption in an empty folder creates the key file that the rest of the test works
    // on.
    std::string stored = encryptTenantPassword("abc").value_or("");
    std::string key;
    ASSERT_TRUE(readWholeFile(home.keyFile(), key));
    EXPECT_EQ(key.size(), 32u);

    // Read again by a later run: the same key.
    forgetTenantKeys();
    EXPECT_EQ(decryptTenantPassword(stored), "abc");

    // A key file others could read is closed to them on its next use.
    ::chmod(home.keyFile().c_str(), 0644);
    // Without this the key would come from memory, and the file with its changed mode would not be
    // looked at.
    forgetTenantKeys();
    EXPECT_EQ(decryptTenantPassword(stored), "abc");
    EXPECT_EQ(permissions(home.keyFile()), 0600u);

    // A damaged key file is reported, not replaced: the passwords stored with it stay.
    ASSERT_TRUE(writeFileAtomically(home.keyFile(), "zu kurz"));
    // The file now holds 7 bytes instead of 32. The key in memory is dropped so that the next call
    // has to read it.
    forgetTenantKeys();
    std::string problem;
    // Encrypting must fail here. A new key written over the file would make the passwords stored
    // with the old one unreadable for good.
    EXPECT_FALSE(encryptTenantPassword("neu", &problem));
    EXPECT_NE(problem.find("beschädigt"), std::string::npos) << problem;
    std::string after;
    readWholeFile(home.keyFile(), after);
    EXPECT_EQ(after, "zu kurz");
}

TEST(TenantPasswordKey, OlderFormsAreStillReadAndMarkedForRewriting)
{
    test::TempDir dir;
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    EXPECT_EQ(decryptTenantPassword(kOlderStored), "alt;Pw{1}");
    // A value without a known prefix counts as plain text, and the blanks that pad the field are
    // cut off its end.
    EXPECT_EQ(decryptTenantPassword("klartext  "), "klartext");
    EXPECT_TRUE(isOlderPasswordForm(kOlderStored));
    EXPECT_TRUE(isOlderPasswordForm("klartext"));
    // A value in the current form is not marked, so it is not taken for one that needs rewriting.
    EXPECT_FALSE(isOlderPasswordForm(*encryptTenantPassword("x")));
    std::string problem;
    // One byte above the limit is refused with a message; the password is not cut to fit.
    EXPECT_FALSE(encryptTenantPassword(std::string(kMaxTenantPasswordBytes + 1, 'p'), &problem));
    EXPECT_NE(problem.find("zu lang"), std::string::npos);
}

// Passwords of every length up to the limit: the packing leaves zero, or one byte of,
// padding; the tag decides.
TEST(TenantPasswordKey, EveryLengthUpToTheLimitRoundTrips)
{
    for (size_t n = 0; n <= kMaxTenantPasswordBytes; ++n) {
        // The letter changes with the length: n = 1 gives "b", n = 27 gives 27 times "b". Length 0
        // is the empty password.
        std::string password(n, char('a' + n % 26));
        auto stored = encryptTenantPassword(password);
        ASSERT_TRUE(stored) << n;
        EXPECT_LE(charCount(*stored), 40u) << n;
        // The result is optional, so a failed decryption does not equal the empty password and n =
        // 0 is a real check too.
        EXPECT_EQ(decryptTenantPassword(*stored), password) << n;
    }
}

// ---- values the driver cannot carry

TEST(ConnectValues, SqliteRefusesWhatItCannotCarryOthersAreBraced)
{
    using namespace std::string_literals;
    // One row per driver and value. The values are std::string because some hold a NUL, at which a
    // C string would end. A safe row has no field name, since no message is expected.
    struct Case {
        std::string driver, server, password;
        bool safe;
        const char* field; // named by the message
    } cases[] = {
        {"SQLite3", "x;Database=/tmp/fremd.db", "", false, "Server"},
        {"SQLite3", "srv", "ab{c", false, "Passwort"},
        {"SQLite3", "srv", "ab}c", false, "Passwort"},
        {"SQLite3", "srv", "a\0b"s, false, "Passwort"},
        {"SQLite3", "srv", "a=b c", true, nullptr},
        {"SQL Server", "x;Database=fremd", "a;b{c}", true, nullptr},
        {"FreeTDS", "srv", "a\0b"s, false, "Passwort"},
        {"FreeTDS", "x\0y"s, "pw", false, "Server"},
    };
    for (const Case& c : cases) {
        TenantConnection t{c.driver, c.server, "/t/tenant.db", "sa", c.password, false, false};
        // The check and the builder are called independently: a value that the first one names
        // must also make the second one return nothing.
        std::string problem = unsafeConnectValue(t);
        std::string cs = buildConnectString(t);
        SCOPED_TRACE(c.driver + " / " + c.server + " / " + c.password);
        if (c.safe) {
            EXPECT_EQ(problem, "");
            // Reads the built string back. For the server "x;Database=fremd" this shows that the
            // semicolon inside the braces does not start a second Database attribute.
            EXPECT_EQ(odbc::connectAttribute(cs, "Database"), "/t/tenant.db");
            EXPECT_EQ(odbc::connectAttribute(cs, "SERVER"), c.server);
            EXPECT_EQ(odbc::connectAttribute(cs, "PWD"), c.password);
        } else {
            EXPECT_EQ(cs, "") << "no string at all";
            // The message carries the field's name in quotes, so the user knows which entry to
            // change.
            EXPECT_NE(problem.find(std::string("\"") + c.field + "\""), std::string::npos) << problem;
        }
    }
    // The MS-SQL driver is handed the braces: the first Database= is the tenant's.
    TenantConnection ms{"FreeTDS", "x;Database=fremd", "eazybusiness", "sa", "p}w;", false, false};
    // A closing brace inside a value is doubled: the password p}w; becomes {p}}w;}, and the
    // semicolon within the braces is part of the value.
    EXPECT_EQ(buildConnectString(ms), "DRIVER=FreeTDS;SERVER={x;Database=fremd};UID=sa;PWD={p}}w;};Database=eazybusiness");
}

// Given no database, the SQLite driver takes the whole string, password included, for a
// file name and creates that file: no tenant gets such a string, and none that reaches the
// connection test is handed to the driver.
TEST(ConnectValues, WithoutDatabaseThereIsNoStringAndNoFile)
{
    // A name made of blanks counts as missing, just like an empty one.
    for (const char* database : {"", "   "}) {
        SCOPED_TRACE("'" + std::string(database) + "'");
        // Both settings of the last flag are tried, as it must not open a way around the missing
        // database.
        for (bool trusted : {false, true}) {
            TenantConnection t{"SQLite3", "", database, "sa", "geheim", false, trusted};
            EXPECT_EQ(buildConnectString(t), "");
            EXPECT_NE(missingConnectValue(t).find("\"Datenbank\""), std::string::npos);
            t.driver = "SQL Server";
            EXPECT_EQ(buildConnectString(t), "") << "no server is asked for its default database either";
        }
    }
    // The counterpart: with a database given, an empty server, user and password are not reported
    // as missing for SQLite.
    EXPECT_EQ(missingConnectValue(TenantConnection{"SQLite3", "", "/t/tenant.db", "", "", false, false}), "");

    test::TempDir dir;
    const fs::path previous = fs::current_path();
    // A file created under a relative name would land in the current folder, so an empty one is
    // made current. The checks up to the restore are non-fatal, which ensures that the previous
    // folder is set again.
    fs::current_path(dir.path());
    for (const char* cs : {"DRIVER=SQLite3;SERVER=;UID=sa;PWD=geheim;Database=;Timeout=5000",
                           "DRIVER=SQLite3;SERVER=;UID=sa;PWD=geheim;Database=  ;Timeout=5000",
                           "DRIVER=SQLite3;SERVER=;UID=sa;PWD=geheim;Timeout=5000"}) {
        SCOPED_TRACE(cs);
        ConnectionTestResult result = testConnection(cs);
        EXPECT_FALSE(result.ok());
        // The error text may be shown to the user, so it must not repeat the password from the
        // string.
        EXPECT_EQ(result.error.message().find("geheim"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no file is made";
    fs::current_path(previous);
}

TEST(ConnectValues, ASqliteStringWaitsForALockOnlyAWhile)
{
    TenantConnection t{"SQLite3", "", "/t/tenant.db", "", "", false, false};
    // Compared as a whole, so the order of the attributes and the empty ones are fixed as well.
    // The time-out is in milliseconds.
    EXPECT_EQ(buildConnectString(t), "DRIVER=SQLite3;SERVER=;UID=;PWD=;Database=/t/tenant.db;Timeout=5000");
    TenantConnection ms{"SQL Server", "srv", "db", "sa", "pw", false, false};
    EXPECT_EQ(buildConnectString(ms).find("Timeout"), std::string::npos) << "the MS-SQL string stays as it was";
}

// ---- the tenant form and the tenant record on a tenant file of their own

class TenantSecurityTest : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }

    // Writes tenant 1 with these values straight into the tenant file.
    void storeTenant(const std::string& driver, const std::string& server, const std::string& database,
                     const std::string& password)
    {
        // Goes past the form and its checks, so a test can store what the form would refuse or
        // rewrite, such as a password in an older form. The default record is inserted first, then
        // fetched by its key and overwritten.
        ctx.MAN.access().open();
        insertDefaultTenant(ctx.MAN);
        ctx.MAN.ID = 1;
        ctx.MAN.access().fetch(ctx.MAN.KeyID);
        ctx.MAN.Driver = driver;
        ctx.MAN.Server = server;
        ctx.MAN.Datenbank = database;
        ctx.MAN.Passwort = password;
        ctx.MAN.Regional = 0;
        ctx.MAN.access().update();
        ctx.MAN.access().close();
    }

    // Reads through a connection of its own, so the result is what the file holds and not what is
    // left in the context's record buffer. No record, or a failed query, gives an empty string.
    std::string storedPassword()
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.dir().file("MandantSQL.TPS").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, "SELECT Passwort FROM Mandant WHERE ID = 1", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // The text belongs to the statement, so it is copied before this call, and the statement
        // is finalized before its database is closed.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Opens the form on tenant 1 for a change, lets `act` work on it, and returns whether
    // the save went through.
    bool changeTenant(const std::function<void(EditMandant&)>& act)
    {
        // The form works on the record in the buffer, so the tenant file is opened and the record
        // fetched first, and the file is closed after the form is gone.
        ctx.MAN.access().open();
        ctx.MAN.ID = 1;
        ctx.MAN.access().fetch(ctx.MAN.KeyID);
        bool saved = false;
        {
            EditMandant form(ctx, ui::UpdateCall(ui::Request::Change));
            test::later([&] {
                act(form);
                // A refused save leaves the form open; cancelling it lets run() return, and the
                // caller sees false.
                saved = form.save();
                if (!saved)
                    form.cancel();
            });
            form.run();
        }
        ctx.MAN.access().close();
        return saved;
    }

    // Watches for the tenant list (the connection test may handle events before it opens).
    void closeTheListWhenItOpens(bool* opened)
    {
        *opened = false;
        // Drops the handler of an earlier call, which still holds a pointer to that caller's flag.
        // The flag passed now must live until the list has been seen.
        listWatch.disconnect();
        QObject::connect(&listWatch, &QTimer::timeout, [this, opened] {
            if (auto* list = qobject_cast<ListMandantWindow*>(test::activeModal())) {
                *opened = true;
                // Stopped before the click, so the timer cannot fire again and click a list that
                // is already closing.
                listWatch.stop();
                list->schliessenButton()->click();
            }
        });
        listWatch.start(10);
    }

    ScopedMessageRecorder messages;
    test::TestTenant tenant;
    test::ScopedIni ini{tenant.dir().file("QAVAddOn.INI")};
    data::DataContext ctx;
    QTimer listWatch;
};

TEST_F(TenantSecurityTest, APasswordOfAnOlderFileIsEncryptedWhenTheRecordIsSavedNext)
{
    // One password in plain text and one with the older prefix; both have to end up in the current
    // form.
    for (const char* older : {"alt123", kOlderStored}) {
        storeTenant("SQL Server", "srv", "eazybusiness", older);
        std::string expected = *decryptTenantPassword(older);
        QString shown;
        // Nothing is edited: saving the record is enough to have the password rewritten.
        EXPECT_TRUE(changeTenant([&](EditMandant& form) { shown = form.passwortEntry()->text(); }));
        EXPECT_EQ(shown.toStdString(), expected);
        std::string stored = storedPassword();
        EXPECT_TRUE(stored.starts_with("enc2:")) << stored;
        EXPECT_EQ(decryptTenantPassword(stored), expected);
    }
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(TenantSecurityTest, APasswordThisUserCannotReadIsKeptUnlessANewOneIsTyped)
{
    // Encrypted with a key from a temporary folder. The key is out of reach once the block ends,
    // so the stored value cannot be decrypted in the rest of the test.
    std::string foreign;
    {
        test::TempDir other;
        ScopedConfigHome home(other.path());
        foreign = *encryptTenantPassword("fremd");
    }
    storeTenant("SQL Server", "srv", "eazybusiness", foreign);
    QString placeholder;
    // Changes just the server. The password entry shows a placeholder, which tells the user that a
    // password is stored although it cannot be displayed.
    EXPECT_TRUE(changeTenant([&](EditMandant& form) {
        placeholder = form.passwortEntry()->placeholderText();
        form.serverEntry()->setText(QStringLiteral("srv2"));
    }));
    EXPECT_FALSE(placeholder.isEmpty());
    EXPECT_EQ(storedPassword(), foreign) << "not replaced by an empty password";
    // A typed password replaces the unreadable one and is encrypted with the key of the current
    // user.
    EXPECT_TRUE(changeTenant([](EditMandant& form) { form.passwortEntry()->setText(QStringLiteral("neu")); }));
    EXPECT_EQ(decryptTenantPassword(storedPassword()), "neu");
}

TEST_F(TenantSecurityTest, TheFormRefusesValuesTheDriverCannotCarry)
{
    storeTenant("SQLite3", "", tenant.databasePath(), "");
    const std::string other = tenant.dir().file("fremd.db");
    // The save is refused and the form cancelled, so the stored record keeps its empty server.
    EXPECT_FALSE(changeTenant([&](EditMandant& form) {
        form.serverEntry()->setText(QString::fromStdString("x;Database=" + other));
    }));
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Mandant");
    EXPECT_NE(messages.recorder.shown()[0].text.find("\"Server\""), std::string::npos);
    EXPECT_FALSE(fs::exists(other));

    // With the MS-SQL driver the same value is carried in braces and accepted.
    messages.recorder.clear();
    EXPECT_TRUE(changeTenant([&](EditMandant& form) {
        form.driverCombo()->setCurrentText(QStringLiteral("SQL Server"));
        form.serverEntry()->setText(QStringLiteral("x;Database=fremd"));
    }));
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(TenantSecurityTest, AStoredValueTheDriverCannotCarryIsNamedAndNothingIsOpened)
{
    const std::string other = tenant.dir().file("fremd.db");
    // Stored directly, because the form would not accept this server.
    storeTenant("SQLite3", "x;Database=" + other, tenant.databasePath(), "");
    ctx.MAN.access().open();
    ctx.MAN.ID = 1;
    ctx.MAN.access().fetch(ctx.MAN.KeyID);
    bool listOpened = false;
    // Armed before the call: the list is modal, and checkTenantRecord() would not return until
    // somebody closed it.
    closeTheListWhenItOpens(&listOpened);
    EXPECT_FALSE(checkTenantRecord(ctx, true, "1"));
    ctx.MAN.access().close();
    EXPECT_TRUE(listOpened);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_NE(messages.recorder.shown()[0].text.find("\"Server\""), std::string::npos);
    std::lock_guard lock(globalsMutex());
    EXPECT_EQ(GLO().ConnectString, "") << "no string for a record that would open another file";
    // The empty string left behind fails the connection test as well, so going on with it opens
    // nothing.
    EXPECT_FALSE(testConnection(GLO().ConnectString).ok());
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(TenantSecurityTest, AnUnknownTenantNumberIsNamedInsteadOfTheDriversComplaint)
{
    storeTenant("SQLite3", "", tenant.databasePath(), "");
    // The list is closed without a new choice, so the tenant in the buffer is the one used
    // afterwards.
    bool listOpened = false;
    closeTheListWhenItOpens(&listOpened);
    ctx.MAN.ID = 1; // the list leaves tenant 1 in the buffer
    EXPECT_FALSE(checkTenantRecord(ctx, false, "7"));
    EXPECT_TRUE(listOpened);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_NE(messages.recorder.shown()[0].text.find("Mandant Nr. 7"), std::string::npos);
    std::string cs;
    {
        // Copied under the lock, which is released again before the connection is tried below.
        std::lock_guard lock(globalsMutex());
        cs = GLO().ConnectString;
    }
    // The string comes from tenant 1, not from the unknown number 7, and the connection made with
    // it works.
    EXPECT_EQ(odbc::connectAttribute(cs, "Database"), tenant.databasePath()) << "rebuilt from the tenant chosen";
    EXPECT_TRUE(PruefeVerbindung(ctx));
}

// ---- the connection test

// Answers the lock message with `answer` and, at that moment, lets `onShow` act.
class AnsweringService : public MessageService {
public:
    // Must be set before the first message arrives; calling an empty std::function throws.
    std::function<unsigned(const MessageRequest&)> answer;
    std::vector<MessageRequest> shown;
    unsigned show(const MessageRequest& request) override
    {
        // Recorded before answering, so the request is kept whatever the answer does. The returned
        // value is taken as the button pressed.
        shown.push_back(request);
        return answer(request);
    }
};

class ConnectionTest : public TenantSecurityTest {
protected:
    void SetUp() override
    {
        TenantSecurityTest::SetUp();
        // A short wait for a lock keeps the test quick; the program waits five seconds.
        std::string cs = tenant.connectString();
        // The 12 is the length of "Timeout=5000". If the string did not contain that text,
        // replace() would throw instead of letting the tests run with the long wait.
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=1500");
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = cs;
    }
};

TEST_F(ConnectionTest, AHeldLockSaysSoKeepsTheWindowsAliveAndRetries)
{
    test::HeldLock lock(tenant.databasePath());
    ASSERT_TRUE(lock.held());
    // Starts at -1, so the check for more than 0 also fails if the question was never asked.
    int ticks = 0, ticksWhenAsked = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    AnsweringService service;
    service.answer = [&](const MessageRequest&) {
        ticksWhenAsked = ticks;
        // Released while the message is still being answered, so the retry that follows finds the
        // database free.
        lock.release(); // the other program is done
        return unsigned(BtnRetry);
    };
    MessageService* previous = &messageService();
    setMessageService(&service);
    bool ok = PruefeVerbindung(ctx);
    // Restored before the checks, because the service is a local object and must not stay
    // registered after the test.
    setMessageService(previous);
    EXPECT_TRUE(ok) << "the retry connected";
    // Exactly one message: the second attempt succeeded without asking again.
    ASSERT_EQ(service.shown.size(), 1u);
    const MessageRequest& m = service.shown[0];
    // rfind() with position 0 looks at the start of the text only, so this tests for a prefix.
    EXPECT_EQ(m.text.rfind("Datenbank ist gesperrt.||", 0), 0u) << m.text;
    EXPECT_NE(m.text.find("database is locked"), std::string::npos) << "the driver's text";
    EXPECT_EQ(m.text.find("Zugangsdaten"), std::string::npos) << "not blamed on the access data";
    EXPECT_EQ(m.buttons, unsigned(BtnRetry | BtnCancel));
    EXPECT_GT(ticksWhenAsked, 0) << "events were handled while the test waited for the lock";
}

TEST_F(ConnectionTest, AHeldLockAndCancelOpensTheTenantList)
{
    test::HeldLock lock(tenant.databasePath());
    // The answer is queued before the call, since the message is shown and answered inside it. The
    // lock stays held to the end of the test.
    messages.recorder.answerNext(BtnCancel);
    bool listOpened = false;
    closeTheListWhenItOpens(&listOpened);
    EXPECT_FALSE(PruefeVerbindung(ctx));
    EXPECT_TRUE(listOpened);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
}

TEST_F(ConnectionTest, ADamagedOrMissingDatabaseFileIsNamedNotTheAccessData)
{
    enum Damage { Garbage, Removed, DamagedPages };
    struct Case {
        const char* file;
        Damage damage;
        const char* expected;
    } cases[] = {
        {"tenant.Kunde.db", Garbage, "Die Datenbankdatei ist beschädigt oder keine Datenbank."},
        {"tenant.db", Garbage, "Die Datenbankdatei ist beschädigt oder keine Datenbank."},
        {"tenant.Verkauf.db", Removed, "Die Datenbankdatei kann nicht geöffnet werden."},
        // The header intact, every later page overwritten: the tables' definitions cannot
        // be read; the file at fault is the main file, not the first one attached to it.
        {"tenant.db", DamagedPages, "Die Datenbankdatei ist beschädigt oder keine Datenbank."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(int(c.damage)));
        // A new tenant for each case, so the damage of one does not reach the next.
        test::TestTenant damaged;
        std::string cs = damaged.connectString();
        if (c.damage == Garbage) {
            ASSERT_TRUE(writeFileAtomically(damaged.dir().file(c.file), "kein SQLite-Format, nur Text\n"));
        } else if (c.damage == Removed) {
            ASSERT_TRUE(fs::remove(damaged.dir().file(c.file)));
        } else {
            std::string bytes;
            ASSERT_TRUE(readWholeFile(damaged.dir().file(c.file), bytes));
            // SQLite keeps the page size in bytes 16 and 17 of the header, high byte first: 0x10
            // and 0x00 give 4096.
            const size_t page = (size_t(uint8_t(bytes[16])) << 8) | uint8_t(bytes[17]);
            // At least one whole page must follow the first, or there would be too little to
            // damage.
            ASSERT_GT(bytes.size(), 2 * page);
            // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps around
            // by definition, and the shift keeps the top byte of the 32 bits.
            uint32_t noise = 12345;
            // Begins at the second page, so the file is still recognised as a database and the
            // fault shows when its content is read.
            for (size_t i = page; i < bytes.size(); ++i)
                bytes[i] = char((noise = noise * 1103515245u + 12345u) >> 24);
            ASSERT_TRUE(writeFileAtomically(damaged.dir().file(c.file), bytes));
        }
        {
            std::lock_guard lock(globalsMutex());
            GLO().ConnectString = cs;
        }
        messages.recorder.clear();
        bool listOpened = false;
        // The handler from the previous round points to a flag that no longer exists, so the watch
        // is set up anew each time.
        closeTheListWhenItOpens(&listOpened);
        EXPECT_FALSE(PruefeVerbindung(ctx));
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        const std::string text = messages.recorder.shown()[0].text;
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
        EXPECT_EQ(text.find("Zugangsdaten"), std::string::npos) << text;
        EXPECT_TRUE(listOpened);
        // The full path, so that the user knows which of the tenant's files to restore.
        EXPECT_NE(text.find(damaged.dir().file(c.file)), std::string::npos) << "names the file: " << text;
        for (const char* other : {"tenant.db", "tenant.Verkauf.db", "tenant.Rechnung.db", "tenant.Kunde.db"}) {
            // The other files of the tenant are intact and must not appear in the message.
            if (std::string(other) != c.file) {
                EXPECT_EQ(text.find(damaged.dir().file(other)), std::string::npos) << "blames " << other << ": " << text;
            }
        }
        if (c.damage == Removed) {
            // By default SQLite creates a file it cannot find; here that would put an empty
            // database in the place of the missing one.
            EXPECT_FALSE(fs::exists(damaged.dir().file(c.file))) << "nothing created";
        }
    }
}

TEST(ConnectionFaults, TheDriversDiagnosticsNameTheCause)
{
    // The state alone does not decide: lock, damage and missing file all arrive as HY000. SQLite's
    // own codes tell them apart, 5 and 6 for a lock, 11 and 26 for damage, 14 for a file that
    // cannot be opened. With code 0 the text is what is left to go by. Login, network and driver
    // set-up errors count as Access.
    struct Case {
        const char* state;
        int native;
        const char* message;
        ConnectionFault fault;
    } cases[] = {
        {"HY000", 5, "database is locked (5)", ConnectionFault::Locked},
        {"HY000", 6, "database table is locked", ConnectionFault::Locked},
        {"HY000", 26, "file is not a database (26)", ConnectionFault::Damaged},
        {"HY000", 11, "database disk image is malformed", ConnectionFault::Damaged},
        {"HY000", 14, "unable to open database file", ConnectionFault::FileMissing},
        {"HY000", 0, "Datenbankdatei /x/tenant.Kunde.db nicht gefunden", ConnectionFault::FileMissing},
        {"28000", 18456, "Login failed for user 'sa'.", ConnectionFault::Access},
        {"08001", 20009, "Unable to connect: Adaptive Server is unavailable or does not exist",
         ConnectionFault::Access},
        {"IM002", 0, "Data source name not found and no default driver specified", ConnectionFault::Access},
    };
    for (const Case& c : cases) {
        odbc::Error e;
        // Each case is a single diagnostic record, built by hand, so no driver or server is
        // needed.
        e.records.push_back({c.state, c.native, c.message});
        EXPECT_EQ(classifyConnectionError(e), c.fault) << c.message;
    }
}

} // namespace
} // namespace qav::shell

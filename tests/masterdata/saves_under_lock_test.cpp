// The update forms' saves (a change, a new record, a deletion) while another program holds
// the tenant: its write lock, its exclusive lock, or a long read that keeps every commit
// waiting. A lock that ends within the time-out is waited out and the save succeeds; one
// held longer ends the save with one message naming the lock and nothing written. Either
// way the GUI thread does not wait on the tenant itself, and no message stands while the
// save still keeps others from reading.
#include <QLineEdit>
#include <QTimer>
#include <gmock/gmock.h>

#include <chrono>
#include <memory>

#include "data/DataContext.h"
#include "masterdata/LeaderLevels.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderForms.h"
#include "masterdata/ui/RuleWindows.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/ErrorManager.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "tests/support/HeldLock.h"

namespace qav::masterdata::test {
namespace {

using qav::test::HeldLock;
using qav::test::LockHeldFor;
using qav::ui::Request;
using qav::ui::UpdateCall;
using qav::ui::UpdateForm;
using ::testing::HasSubstr;

enum class Form { Agent, TeamLeader, SalesManager, ArticleRate };
struct Save {
    const char* name;
    Form form;
    Request request;
};
enum class Length { WithinTheTimeOut, Longer };
using Case = std::tuple<Save, HeldLock::Kind, Length>;

// Notes, for every message shown, whether another program could read the tenant at that
// moment: a message stands until the user answers it, and a save must not keep its
// transaction's locks meanwhile.
class ReadabilityNoted : public MessageService {
public:
    ReadabilityNoted(RecordingMessageService& recorder, std::string path)
        : recorder_(recorder), path_(std::move(path)), previous_(&messageService())
    {
        setMessageService(this);
    }
    ~ReadabilityNoted() override { setMessageService(previous_); }
    unsigned show(const MessageRequest& request) override
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            unreadableAt.push_back(request.text);
        sqlite3_close(db);
        return recorder_.show(request);
    }
    std::vector<std::string> unreadableAt;

private:
    RecordingMessageService& recorder_;
    std::string path_;
    MessageService* previous_;
};

// Shorter than the wait for the lock (a transaction's begin waits 2 s for a writer, its
// commit the driver's time-out for readers). The GUI thread waits a quiet second at most
// before it serves its events.
constexpr auto kShortLock = std::chrono::milliseconds(1300);
constexpr auto kShortRead = std::chrono::milliseconds(3000);
constexpr auto kGuiWaitLimit = std::chrono::milliseconds(1500);

std::chrono::milliseconds shortLock(HeldLock::Kind kind) { return kind == HeldLock::Reading ? kShortRead : kShortLock; }

class SavesUnderLock : public DemoTenantTest, public ::testing::WithParamInterface<Case> {
protected:
    std::unique_ptr<data::DataContext> ctx;

    void SetUp() override
    {
        DemoTenantTest::SetUp();
        if (HasFatalFailure())
            return;
        ctx = std::make_unique<data::DataContext>();
        exec("UPDATE QAVARCTRL SET PF_Berater = 'NB', NEXTBERAT = 17");
    }
    void TearDown() override
    {
        ui::setArticlePicker({});
        ctx.reset();
        DemoTenantTest::TearDown();
    }

    const LeaderLevel& level(Form f) const { return f == Form::SalesManager ? salesManagerLevel() : teamLeaderLevel(); }
    // The table a form saves its record in.
    std::string tableOf(Form f) const
    {
        return f == Form::Agent ? "QAVVertreter" : f == Form::ArticleRate ? "QAVArtikelProvision" : level(f).table;
    }

    // The form for the save, with the record loaded as its list loads it.
    std::unique_ptr<UpdateForm> open(const Save& save)
    {
        if (save.form == Form::ArticleRate)
            return std::make_unique<ui::ArticleRuleForm>(true, *ctx, UpdateCall(save.request));
        if (save.form == Form::Agent) {
            if (save.request != Request::Insert) {
                const int64_t id = integer("SELECT MIN(ID) FROM QAVVertreter");
                if (save.request == Request::Delete)
                    for (const char* child : {"QAVVertreterKunde", "QAVVertreterUmsatz"})
                        exec(std::string("DELETE FROM ") + child + " WHERE ID_REL = " + std::to_string(id));
                loadAgent(*ctx, id);
            }
            return std::make_unique<ui::EditBeraterWindow>(*ctx, UpdateCall(save.request));
        }
        const LeaderLevel& l = level(save.form);
        if (save.request != Request::Insert) {
            const std::string id = std::to_string(integer(std::string("SELECT MIN(ID) FROM ") + l.table));
            if (save.request == Request::Delete) {
                // A person nobody refers to any more, whom the relation rules let go.
                exec(std::string("DELETE FROM ") + l.assignTable + " WHERE ID_REL = " + id);
                exec(std::string("DELETE FROM ") + l.rowTable + " WHERE ID_REL = " + id);
            }
            data::Table& t = *ctx->table(l.table);
            EXPECT_EQ(t.access().open(), data::LevelBenign);
            t.field("ID")->set(Value(std::stoll(id)));
            EXPECT_EQ(t.access().fetch(*t.key(std::string(l.table) + "_PK")), data::LevelBenign);
        }
        return std::make_unique<ui::LeaderForm>(l, *ctx, UpdateCall(save.request));
    }

    // What a user types before saving.
    void edit(const Save& save, UpdateForm& f)
    {
        if (save.request == Request::Delete)
            return;
        if (save.form == Form::ArticleRate) {
            auto& form = static_cast<ui::ArticleRuleForm&>(f);
            const std::string number = text("SELECT cArtNr FROM vStandardArtikel ORDER BY cArtNr LIMIT 1");
            ui::setArticlePicker([number](data::DataContext& c, QWidget*) {
                c.VST.cArtNr = number;
                return qav::ui::Response::Completed;
            });
            form.pickArticle();
            form.rateEntry()->setText(QStringLiteral("12,50"));
            return;
        }
        auto& form = static_cast<ui::PersonForm&>(f);
        const std::string name = save.form == Form::Agent ? "VER:cName" : level(save.form).label(level(save.form).prefix, "cName");
        type(form.control(name), QStringLiteral("Gesperrt"));
    }

    // The messages shown, the question before a deletion left out.
    std::vector<std::string> shownBesidesTheQuestion()
    {
        std::vector<std::string> out;
        for (const std::string& t : messages.recorder.texts())
            if (t.find("tatsächlich löschen") == std::string::npos)
                out.push_back(t);
        return out;
    }
};

TEST_P(SavesUnderLock, AShortLockIsWaitedOutALongerOneRefusesTheWholeSaveOffTheGuiThread)
{
    const auto& [save, kind, length] = GetParam();
    const std::string table = tableOf(save.form);
    const int64_t records = integer("SELECT COUNT(*) FROM " + table);
    std::unique_ptr<UpdateForm> form = open(save);
    const uint64_t atStart = checksum();
    bool saved = false;
    bool lockHeld = false;
    uint64_t beforeSave = 0, afterSave = 0;
    std::chrono::milliseconds guiWait{0};
    std::vector<std::string> unreadableAt; // messages shown while other programs could not read
    runWhileOpen<UpdateForm>(
        *form,
        [&](UpdateForm& f) {
            edit(save, f);
            beforeSave = checksum();
            messages.recorder.clear();
            if (save.request == Request::Delete)
                messages.recorder.answerNext(BtnYes);
            {
                ReadabilityNoted noted(messages.recorder, tenant.databasePath);
                LockHeldFor other(tenant.databasePath, kind,
                                  length == Length::WithinTheTimeOut ? shortLock(kind) : std::chrono::minutes(10));
                lockHeld = other.held();
                resetLongestGuiDatabaseWait();
                saved = f.save();
                guiWait = longestGuiDatabaseWait();
                if (kind != HeldLock::Exclusive)
                    unreadableAt = noted.unreadableAt;
            }
            afterSave = checksum();
        },
        [](UpdateForm& f) { f.cancel(); });
    ASSERT_TRUE(lockHeld);
    EXPECT_LT(guiWait, kGuiWaitLimit) << "the GUI thread waited for the other program itself";
    EXPECT_THAT(unreadableAt, ::testing::IsEmpty()) << "the save kept the tenant locked while its message stood";
    const std::vector<std::string> shown = shownBesidesTheQuestion();
    if (length == Length::WithinTheTimeOut) {
        EXPECT_TRUE(saved);
        EXPECT_NE(afterSave, beforeSave) << "nothing was written";
        EXPECT_THAT(shown, ::testing::IsEmpty());
    } else {
        EXPECT_FALSE(saved);
        EXPECT_EQ(afterSave, beforeSave) << "a part of the save was written";
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_THAT(shown[0], HasSubstr("database is locked"));
        // Cancelled afterwards, the form leaves the tenant as it found it: a new record's
        // row, primed as the form opened, goes again.
        if (save.request == Request::Insert)
            EXPECT_EQ(integer("SELECT COUNT(*) FROM " + table), records);
        else
            EXPECT_EQ(checksum(), atStart);
    }
}

// A new record's form draws its number and primes its row as it opens: under another
// program's lock that is waited out too, or the form does not open, says why once and
// leaves nothing behind.
class NewRecordFormUnderLock : public SavesUnderLock {};

TEST_P(NewRecordFormUnderLock, OpensAfterAShortLockAndNotUnderALongerOne)
{
    const auto& [save, kind, length] = GetParam();
    const std::string table = tableOf(save.form);
    const int64_t records = integer("SELECT COUNT(*) FROM " + table);
    bool opened = false;
    qav::ui::Response response;
    std::chrono::milliseconds guiWait{0};
    {
        LockHeldFor other(tenant.databasePath, kind,
                          length == Length::WithinTheTimeOut ? shortLock(kind) : std::chrono::minutes(10));
        ASSERT_TRUE(other.held());
        resetLongestGuiDatabaseWait();
        std::unique_ptr<UpdateForm> form = open(save);
        // Timers are served while the form opens: the steps wait until it runs.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (!form->isRunning() || !form->isVisible())
                return;
            poll.stop();
            guiWait = longestGuiDatabaseWait();
            opened = true;
            other.release();
            edit(save, *form);
            EXPECT_TRUE(form->save());
            if (form->isRunning())
                form->cancel();
        });
        poll.start(20);
        response = form->run();
        if (!opened)
            guiWait = longestGuiDatabaseWait();
    }
    EXPECT_LT(guiWait, kGuiWaitLimit) << "the GUI thread waited for the other program itself";
    if (length == Length::WithinTheTimeOut) {
        EXPECT_TRUE(opened);
        EXPECT_EQ(response, qav::ui::Response::Completed);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM " + table), records + 1);
        EXPECT_THAT(shownBesidesTheQuestion(), ::testing::IsEmpty());
    } else {
        EXPECT_FALSE(opened);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM " + table), records) << "a row was left behind";
        const std::vector<std::string> shown = shownBesidesTheQuestion();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_THAT(shown[0], ::testing::AnyOf(HasSubstr("database is locked"), HasSubstr("gesperrt")));
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    const auto& [save, kind, length] = info.param;
    const char* kinds[] = {"Exclusive", "WriteLock", "LongRead"};
    return std::string(save.name) + "_" + kinds[kind] + (length == Length::WithinTheTimeOut ? "_Short" : "_Long");
}

const Save kAgentInsert{"AgentInsert", Form::Agent, Request::Insert};
const Save kTeamLeaderInsert{"TeamLeaderInsert", Form::TeamLeader, Request::Insert};
const Save kArticleRateInsert{"ArticleRateInsert", Form::ArticleRate, Request::Insert};

INSTANTIATE_TEST_SUITE_P(
    EveryForm, SavesUnderLock,
    ::testing::Combine(::testing::Values(Save{"AgentChange", Form::Agent, Request::Change}, kAgentInsert,
                                         Save{"AgentDelete", Form::Agent, Request::Delete},
                                         Save{"TeamLeaderChange", Form::TeamLeader, Request::Change}, kTeamLeaderInsert,
                                         Save{"TeamLeaderDelete", Form::TeamLeader, Request::Delete},
                                         Save{"SalesManagerChange", Form::SalesManager, Request::Change},
                                         kArticleRateInsert),
                       ::testing::Values(HeldLock::WriteOnly, HeldLock::Exclusive, HeldLock::Reading),
                       ::testing::Values(Length::WithinTheTimeOut, Length::Longer)),
    caseName);

// Only a new record's form writes as it opens.
INSTANTIATE_TEST_SUITE_P(EveryNewRecordForm, NewRecordFormUnderLock,
                         ::testing::Combine(::testing::Values(kAgentInsert, kTeamLeaderInsert, kArticleRateInsert),
                                            ::testing::Values(HeldLock::WriteOnly, HeldLock::Exclusive,
                                                              HeldLock::Reading),
                                            ::testing::Values(Length::WithinTheTimeOut, Length::Longer)),
                         caseName);

} // namespace
} // namespace qav::masterdata::test

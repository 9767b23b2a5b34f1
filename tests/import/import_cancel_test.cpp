// How an import run ends, the same for the three fixed imports and the three wizard
// instances: "Abbrechen" keeps the records written before it (and the emptying after
// "Ja") and says how many in one message; a record with a NUL byte is skipped with its
// line named, wherever it stands; the progress ends at 100 % behind the end message.
#include "tests/import/ImportFixture.h"

#include <functional>

#include "import/FixedImport.h"
#include "import/Wizard.h"

using namespace qav;
using namespace qav::import;
using qav::import::test::ImportTest;

namespace {

struct Member {
    const char* name;
    bool wizard;
    FixedKind fixed;
    WizardKind kind;
    const char* table;
    const char* log;
};
const Member kMembers[] = {
    {"fixed rates", false, FixedKind::ArticlesWithCommission, {}, "QAVArtikelProvision", "ArtNrmProv.LOG"},
    {"fixed exclusions", false, FixedKind::ArticlesWithoutCommission, {}, "QAVArtikelAusschluss", "ArtNroProv.LOG"},
    {"fixed agent-customer", false, FixedKind::AgentCustomer, {}, "QAVVertreterKunde", "KundeBerater.LOG"},
    {"wizard rates", true, {}, WizardKind::ArticleRate, "QAVArtikelProvision", "ArtNrmProv.LOG"},
    {"wizard exclusions", true, {}, WizardKind::ArticleExclusion, "QAVArtikelAusschluss", "ArtNroProv.LOG"},
    {"wizard agent-customer", true, {}, WizardKind::AgentCustomer, "QAVVertreterKunde", "KundeBerater.LOG"},
};

bool agents(const Member& m) { return std::string(m.table) == "QAVVertreterKunde"; }

// A heading and `lines` records ("N0001;1;2;3" or "V1;K0001"); `line(i)` may put another
// record in place of the i-th (1-based, heading not counted).
std::string fileOf(const Member& m, int lines, const std::function<std::string(int)>& line = {})
{
    std::string bytes = agents(m) ? "Vertreter;Kunde\n" : "Artikel;P1;P2;P3\n";
    for (int i = 1; i <= lines; ++i) {
        std::string own = line ? line(i) : std::string();
        if (!own.empty())
            bytes += own;
        else if (agents(m))
            bytes += "V1;K" + std::to_string(1000 + i);
        else
            bytes += "N" + std::to_string(1000 + i) + ";1;2;3";
        bytes += "\n";
    }
    return bytes;
}

// One run of a member over a file, stepped by the caller.
class MemberRun {
public:
    MemberRun(data::DataContext& ctx, const Member& m, const std::string& path, bool emptyFirst) : m_(m)
    {
        if (!m.wizard) {
            fixed_ = std::make_unique<FixedImport>(ctx, m.fixed);
            fixed_->deleteLog();
            began_ = fixed_->start(path, emptyFirst);
            return;
        }
        wizard_ = std::make_unique<WizardSession>(ctx, m.kind);
        wizard_->begin(emptyFirst);
        wizard_->options().fileName = path;
        wizard_->options().endOfRecord = 2;
        wizard_->options().skipFirst = true;
        wizard_->readFirst();
        wizard_->link(1, 2);
        wizard_->link(2, 3);
        if (m.kind == WizardKind::ArticleRate)
            wizard_->link(3, 4);
        if (m.kind == WizardKind::ArticleExclusion)
            wizard_->unlink(3);
        began_ = wizard_->startRun();
    }
    bool began() const { return began_; }
    // Steps until `taken` records are taken (or the run ends); true while it runs.
    bool runUntilTaken(int64_t taken)
    {
        for (;;) {
            if (tally().taken >= taken)
                return running();
            if (!running())
                return false;
            if (fixed_)
                fixed_->step(1);
            else
                wizard_->step(1);
        }
    }
    void runToEnd() { runUntilTaken(INT64_MAX); }
    void cancel() { fixed_ ? fixed_->cancel() : wizard_->cancelRun(); }
    bool running() const
    {
        return fixed_ ? fixed_->state() == FixedImport::State::Running
                      : wizard_->runState() == WizardSession::RunState::Running;
    }
    bool cancelled() const
    {
        return fixed_ ? fixed_->state() == FixedImport::State::Cancelled
                      : wizard_->runState() == WizardSession::RunState::Cancelled;
    }
    bool finished() const
    {
        return fixed_ ? fixed_->state() == FixedImport::State::Finished
                      : wizard_->runState() == WizardSession::RunState::Finished;
    }
    const RunTally& tally() const { return fixed_ ? fixed_->tally() : wizard_->tally(); }
    int percent() const { return fixed_ ? fixed_->percent() : wizard_->progress(); }
    void setBeforeEndMessage(std::function<void()> f)
    {
        fixed_ ? fixed_->setBeforeEndMessage(std::move(f)) : wizard_->setBeforeEndMessage(std::move(f));
    }
    void end()
    {
        if (wizard_)
            wizard_->end();
    }

private:
    const Member& m_;
    std::unique_ptr<FixedImport> fixed_;
    std::unique_ptr<WizardSession> wizard_;
    bool began_ = false;
};

using ImportEndTest = ImportTest;

TEST_F(ImportEndTest, CancelKeepsTheRecordsTakenBeforeItAndNamesTheirNumber)
{
    agent(1, "V1");
    struct Case {
        bool yes;      // "Ja": the table is emptied first
        int64_t taken; // records taken before "Abbrechen"
    } const cases[] = {{false, 0}, {false, 1}, {false, 7}, {false, 230}, {true, 0}, {true, 1}, {true, 7}, {true, 230}};
    for (const Member& m : kMembers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + (c.yes ? ", Ja" : ", OK") + ", " + std::to_string(c.taken) + " taken");
            // Two rows already there; the file has more records than are taken.
            tenant.exec(std::string("DELETE FROM ") + m.table);
            if (agents(m))
                tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (1, 1, 'ALT1'), (2, 1, 'ALT2')");
            else
                tenant.exec(std::string("INSERT INTO ") + m.table + " (ID, cArtikelNr) VALUES (1, 'ALT1'), (2, 'ALT2')");
            messages.recorder.clear();
            MemberRun run(ctx, m, file("abbruch.csv", fileOf(m, 300)), c.yes);
            ASSERT_TRUE(run.began());
            ASSERT_TRUE(run.runUntilTaken(c.taken));
            // The progress window hears where the run stopped before the message comes.
            int64_t takenAtMessage = -1;
            run.setBeforeEndMessage([&] {
                EXPECT_TRUE(messages.recorder.shown().empty());
                takenAtMessage = run.tally().taken;
            });
            run.cancel();
            EXPECT_EQ(takenAtMessage, c.taken);
            EXPECT_TRUE(run.cancelled());
            const std::string column = agents(m) ? "cKundenNr" : "cArtikelNr";
            EXPECT_EQ(count(m.table, column + " NOT LIKE 'ALT%'"), c.taken);
            EXPECT_EQ(count(m.table, column + " LIKE 'ALT%'"), c.yes ? 0 : 2);
            // The log lists exactly the records taken, and nothing says "no data".
            int rowLines = 0;
            for (const std::string& line : lines(m.log)) {
                EXPECT_EQ(line.find("Import abgebrochen"), std::string::npos) << line;
                rowLines += line.find("K1") != std::string::npos || line.find("N1") != std::string::npos;
            }
            EXPECT_EQ(rowLines, c.taken);
            ASSERT_EQ(messages.recorder.shown().size(), 1u);
            const std::string text = messages.recorder.shown().back().text;
            EXPECT_EQ(text.rfind("Import abgebrochen: " + recordCount(c.taken) + " übernommen, 0 übersprungen", 0), 0u)
                << text;
            EXPECT_EQ(text.find("ihre früheren Daten wurden gelöscht") != std::string::npos, c.yes) << text;
            run.end();
        }
}

TEST_F(ImportEndTest, ARecordWithANulByteIsSkippedWithItsLineNamedWhereverItStands)
{
    agent(1, "V1");
    // The byte in the first record (the structure check reads it, and the rates and the
    // customer imports test the record after it), in the second, in the last.
    for (const Member& m : kMembers)
        for (int at : {1, 2, 5}) {
            SCOPED_TRACE(std::string(m.name) + ", record " + std::to_string(at));
            tenant.exec(std::string("DELETE FROM ") + m.table);
            messages.recorder.clear();
            const std::string nul = agents(m) ? std::string("V1;K\0X", 6) : std::string("N\0X;1;2;3", 9);
            MemberRun run(ctx, m, file("nul.csv", fileOf(m, 5, [&](int i) { return i == at ? nul : std::string(); })), false);
            ASSERT_TRUE(run.began()) << (messages.recorder.texts().empty() ? "" : messages.recorder.texts().back());
            run.runToEnd();
            EXPECT_TRUE(run.finished());
            EXPECT_EQ(count(m.table), 4);
            EXPECT_EQ(run.tally().skipped, 1);
            // Named by its line of the file (fixed imports) or its record (wizard).
            const std::string where = m.wizard ? "Satz " + std::to_string(at + 1) : "Zeile " + std::to_string(at + 1);
            bool named = false;
            for (const std::string& line : lines(m.log))
                named = named || (line.find(where) != std::string::npos && line.find("NUL-Zeichen") != std::string::npos);
            EXPECT_TRUE(named) << where;
            run.end();
        }
}

TEST_F(ImportEndTest, TheProgressStandsAtAHundredBehindTheEndMessage)
{
    agent(1, "V1");
    // Records of growing length: the wizard's estimate (the file's size by the second
    // record's length) is far above their number.
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        tenant.exec(std::string("DELETE FROM ") + m.table);
        const std::string bytes = fileOf(m, 40, [&](int i) {
            const std::string tail(size_t(i), 'x');
            return agents(m) ? "V1;K" + std::to_string(i) + tail : "N" + std::to_string(i) + tail + ";1;2;3";
        });
        MemberRun run(ctx, m, file("lang.csv", bytes), false);
        ASSERT_TRUE(run.began());
        int atMessage = -1;
        run.setBeforeEndMessage([&] { atMessage = run.percent(); });
        run.runToEnd();
        EXPECT_TRUE(run.finished());
        EXPECT_EQ(atMessage, 100);
        run.end();
    }
}

} // namespace

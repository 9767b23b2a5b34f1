#pragma once
// The three fixed CSV imports: semicolon-separated files with a heading line whose
// columns stand in a set order. The window (import/ui/FixedImportWindow) asks the start
// question and for the file and paces the run; this class does the rest: the structure
// check, the transaction with the emptying, the lines, the logs.
#include <functional>
#include <memory>
#include <string>

#include "data/DataContext.h"
#include "import/ImportLog.h"
#include "import/RunTally.h"
#include "import/SourceReader.h"
#include "import/Stores.h"

namespace qav::import {

enum class FixedKind { ArticlesWithoutCommission, ArticlesWithCommission, AgentCustomer };

// What tells the three imports apart.
struct FixedMember {
    const char* procedure;
    Destination destination;
    const char* logFile;
    const char* questionTitle;
    const char* questionText;
    const char* dialogTitle;
    const char* dialogFilter;
    const char* noFileTitle;
    int testedLine;             // the line the structure check tests (1 = the heading)
    const char* structureText;
    const char* progressTitle;  // the progress window's title before it is open
    const char* caption;        // ?Progress:UserString
};
const FixedMember& fixedMember(FixedKind kind);

inline constexpr const char* kNoFileText = "Keine Import-Datei ausgewählt.||Routine wird abgebrochen";
inline constexpr int kLinesPerTick = 25;

class FixedImport {
public:
    // NothingTaken: the file was read to its end but no record was taken; the run was
    // rolled back (the emptying too) and one message said why.
    enum class State { Ready, Running, Finished, NothingTaken, Cancelled, Failed };

    FixedImport(data::DataContext& ctx, FixedKind kind);
    const FixedMember& member() const { return member_; }
    ImportLog& log() { return log_; }

    // Step 1: the log is begun afresh.
    void deleteLog() { log_.reset(); }
    // Step 3, after Yes or OK: the customer-agent import's start lines.
    void writeStartLines();

    // Opens the file and checks its structure (messages shown here, naming the line
    // that fails and why); then begins the
    // transaction (emptying the table inside it when emptyFirst) and drops the heading.
    // False: the run ends, nothing was written.
    bool start(const std::string& path, bool emptyFirst);
    // Handles up to `lines` lines; the state tells whether the run goes on.
    State step(int lines = kLinesPerTick);
    // The progress window's Cancel: the rows written so far stay (and the emptying after
    // "Ja"), their lines go into the log, and one message names how many were taken.
    void cancel();
    State state() const { return state_; }
    // Lines handed to the table (imported, updated, refused or skipped) so far.
    int64_t linesDone() const { return linesDone_; }
    // The progress bar: the share of the file read, 0 to 100.
    int percent() const { return percent_; }
    const std::string& failure() const { return failure_; }
    const RunTally& tally() const { return tally_; }
    // Called at the end of the file or at a cancel, before the one message, so that the
    // window shows where the run stands while the message waits.
    void setBeforeEndMessage(std::function<void()> f) { beforeEndMessage_ = std::move(f); }

private:
    bool checkStructure();
    bool handleLine();
    // Logs a line that is not imported, and counts it.
    void skipLine(const std::string& why, bool nul = false);
    void finish();
    void fail(const std::string& text);

    data::DataContext& ctx_;
    FixedKind kind_;
    const FixedMember& member_;
    SourceReader reader_;
    ImportLog log_;
    ImportLog notFound_{"Import.LOG"};
    std::unique_ptr<ImportBatch> batch_;
    State state_ = State::Ready;
    bool severalAgents_ = false;
    bool emptyFirst_ = false;
    std::string remark_;
    int64_t linesDone_ = 0;
    RunTally tally_;
    std::function<void()> beforeEndMessage_;
    bool headingSeparated_ = false; // the heading holds a ";"
    bool headingEnded_ = false;     // the heading has a line end behind it
    int percent_ = 0;
    std::string failure_;
};

// The structure tests: the text begins with a letter / is a plain number.
bool beginsWithLetter(std::string_view text);
bool isPlainNumber(std::string_view text);

} // namespace qav::import

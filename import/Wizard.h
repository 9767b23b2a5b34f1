#pragma once
// The import wizard without its window: one session per open wizard with its own source
// file, sample record, field lists, field map, options and run, so that two wizards open
// at once do not disturb each other. The three instances differ only in what
// wizardInstance() gives; the window is import/ui/ImportWizardWindow.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DataContext.h"
#include "import/ImportLog.h"
#include "import/RunTally.h"
#include "import/SourceReader.h"
#include "import/Stores.h"

namespace qav::import {

enum class WizardKind { AgentCustomer, ArticleExclusion, ArticleRate };

struct DestFieldDef {
    int seq;
    const char* text;
    bool offered;
};

struct WizardInstance {
    const char* procedure;
    Destination destination;
    const char* questionTitle;
    const char* questionText;
    const char* logFile;
    const char* logStart;
    std::vector<DestFieldDef> fields;
};
const WizardInstance& wizardInstance(WizardKind kind);
// The destination name: the table's name in capitals (GLO:IMPDEST, the layouts' key).
std::string destinationName(WizardKind kind);

// The kept and the per-start options of step 1.
struct WizardOptions {
    bool skipFirst = false;          // Glo_skiprec
    std::string fileName;            // not kept
    bool quotes = true;              // Glo_commas
    bool oemToAnsi = false;          // IMPEX_OEMtoANSI
    std::string separator = "SEMICOLON"; // not kept
    std::string dateFormat = "mm/dd/yy"; // Glo_daytype
    int64_t maxImport = 0;           // not kept
    int endOfRecord = 0;             // 0 CRLF, 1 CR, 2 LF; not kept
    int userCheckDupes = 0;          // Glo_usercheckdupes
    int dupeAction = 1;              // Glo_dupeaction
    int dupeFile = 1;                // Glo_dupefile
    std::string dupeFileName = "DUPES.TXT"; // Glo_dupefilename

    // "IMPEX.INI" in the working folder, section "IMPORTER"; a missing key takes its default.
    void load();
    bool save() const;
};
inline constexpr const char* kImpexIni = "IMPEX.INI";

struct Separator {
    int code;
    const char* name;
    char character;
};
const std::vector<Separator>& separators();
const std::vector<std::string>& dateFormats();
// The end-of-record option text of an End of Record choice.
std::string endOfRecordOption(int choice);

struct SourceField {
    int seq;
    std::string desc; // the sample's text, first 60 characters
};

struct DestField {
    int seq;
    std::string desc;     // name in capitals, 30 characters; "9999" when not offered
    int sourceSeq = 0;    // linked source field, 0 when none
    std::string sourceDesc;
    std::string override_;
    bool hidden() const { return desc == "9999"; }
};

struct LayoutInfo {
    int32_t sysid = 0;
    std::string destination;
    std::string sourceFile;
    std::string type;
    std::string description;
};

class WizardSession {
public:
    WizardSession(data::DataContext& ctx, WizardKind kind);
    ~WizardSession();

    const WizardInstance& instance() const { return instance_; }
    WizardKind kind() const { return kind_; }
    data::DataContext& ctx() const { return ctx_; }
    WizardOptions& options() { return options_; }

    // Start, after the start question: Yes (emptyOnStart) empties the destination only when
    // the import runs, inside its transaction. Begins the log, loads the options and builds
    // the lists. False with a message when the destination cannot be opened.
    bool begin(bool emptyOnStart);
    // End: writes the options back.
    void end();
    bool emptyOnStart() const { return emptyOnStart_; }

    // "&First": opens the file with the options and reads the first record as the sample.
    // For a file not opened before, the end of record becomes the line end found most in
    // the file (the window shows it).
    bool readFirst();
    // "&Next": the record after the sample; false (and the sample stays) at the end.
    bool readNext();
    bool hasSample() const { return hasSample_; }

    const std::vector<SourceField>& sourceFields() const { return source_; }
    const std::vector<DestField>& destFields() const { return dest_; }
    // The visible destination entries (not "9999").
    std::vector<const DestField*> shownDestFields() const;

    // A source field dropped on a destination field; true when another destination field
    // lost that link (the window beeps).
    bool link(int sourceSeq, int destSeq);
    void unlink(int destSeq);
    void setOverride(int destSeq, const std::string& text);
    void mapByName();

    // Saved layouts of this destination.
    std::vector<LayoutInfo> layouts();
    // Saves the map under a description (nothing for a blank one). A layout of this
    // destination with that description: askOverwrite decides (true: replace its lines).
    bool saveLayout(const std::string& description, bool askOverwrite = true);
    // Applies a layout's lines to the destination list (messages for missing source fields).
    bool retrieveLayout(int32_t sysid);
    // Deletes a layout with its lines, in one transaction.
    bool deleteLayout(int32_t sysid);
    bool updateLayout(const LayoutInfo& layout);

    // "&Start": false with the message "No Fields Selected!" when nothing is linked, or
    // when the transaction cannot begin. prepareRun() and beginRun() on the session's
    // context, one after the other.
    bool startRun();
    // The map of the run from the links and overrides; false with "No Fields Selected!".
    bool prepareRun();
    // Opens the source when it is not open yet, estimates the records and begins the
    // transaction on runCtx (the run's worker's own context; every step runs on that
    // thread until releaseRun). False with a message when the run cannot begin, among them
    // an end of record that the file does not have while it has other line ends.
    bool beginRun(data::DataContext& runCtx);
    // Lets go of the run's destination (its tables on the run's context).
    void releaseRun();
    // NothingTaken: the run read its records but took none; it was rolled back (the
    // emptying too) and one message said why.
    enum class RunState { Idle, Running, Finished, NothingTaken, Cancelled, Failed };
    // Up to `records` records (five per timer event in the window).
    RunState step(int records = 5);
    // "&Abbrechen": the records written so far stay (and the emptying after "Ja"), their
    // lines go into the log, and one message names how many were taken.
    void cancelRun();
    RunState runState() const { return runState_; }
    int64_t handed() const { return handed_; }
    const RunTally& tally() const { return tally_; }
    // Called when the run has read its records or is cancelled, before its one message, so
    // that the progress window shows where the run stands while the message waits.
    void setBeforeEndMessage(std::function<void()> f) { beforeEndMessage_ = std::move(f); }
    // Progress in percent, from the estimate of records (the file size by the second record's length).
    int progress() const { return progress_; }

private:
    bool openSource();
    void buildSourceList();
    void buildDestList();
    bool writeRecord();
    void skipRecord(const std::string& line, bool nul = false);
    void failRun(const std::string& text, bool showMessage);
    // The end of a run that read its records: commits the rows and then their log lines.
    void finishRun();
    DestField* dest(int seq);
    data::Table& layouts_t();

    data::DataContext& ctx_;
    WizardKind kind_;
    const WizardInstance& instance_;
    WizardOptions options_;
    ImportLog log_;
    SourceReader reader_;
    bool emptyOnStart_ = false;
    bool began_ = false;
    bool hasSample_ = false;
    std::string proposedFor_; // the file whose end of record was proposed
    int64_t samplePos_ = 0;
    std::vector<SourceField> source_;
    std::vector<DestField> dest_;

    // The run.
    std::unique_ptr<ImportBatch> batch_;
    std::vector<int> map_;        // by source number: the destination fed, 0 none
    std::vector<bool> overridden_; // by destination number
    RunState runState_ = RunState::Idle;
    bool skipPending_ = false;
    bool skippedFirst_ = false;
    RunTally tally_;
    std::function<void()> beforeEndMessage_;
    int64_t handed_ = 0;
    int64_t readCount_ = 0;
    int64_t estimate_ = 0;
    int progress_ = 0;
    std::string remark_;
    bool severalAgents_ = false; // GLO:DoppelterKunde as the run began
};

} // namespace qav::import

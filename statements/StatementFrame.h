#pragma once
// What every statement shares: the address lines of the letter window, the order text of
// a commission row, the print job's name, the VAT of a commission sum, the letterhead
// (sender lines, logo, watermark, footer) placed by the settings row, the commission
// column sets, the agent header, the hand-over of printed pages to the archive, the
// agents read beside a statement's rows, and the report run of a statement.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/Globals.h"
#include "report/Layout.h"

namespace qav::data {
class DataContext;
}
namespace qav::ui {
class Job;
}
namespace qav::report {
class PageFiles;
class PageSink;
class ReportEngine;
struct ReportRun;
}

namespace qav::statements {

// The body font of the letters, in points.
inline constexpr double BodyFontPoints = 7.5;

// Display pictures of the printed values.
inline constexpr const char* AmountPicture = "@n-12.`2";  // amounts and quantities
inline constexpr const char* UnsignedPicture = "@n12.`2"; // the same, printed without a sign
inline constexpr const char* RatePicture = "@n6.`1";      // rates (followed by "%")
inline constexpr const char* DatePicture = "@d6.";        // dd.mm.yyyy

// ---- address block (src_AdressZeilen)
using AddressLines = std::array<std::string, 5>;
AddressLines src_AdressZeilen(const std::string& firm, const std::string& salutation, const std::string& firstName,
                              const std::string& name, const std::string& street, const std::string& postcode,
                              const std::string& town);

// ---- order text of a commission row (LOC:Auftragsdaten); rows of another type keep
// the previous text.
std::string orderText(const std::string& dsTyp, const std::string& orderNo, const std::string& customerNo,
                      const std::string& customer, const std::string& period, const std::string& previous);

// ---- print job name: prefix, yyyy-mm-dd_hh-mm-ss and "-Report".
std::string jobName(const std::string& prefix, int32_t date, int32_t time);

// ---- VAT on a commission sum: 0 for an agent who is not liable. The VAT is taken from the
// sum rounded to cents as it prints, and the gross is that sum plus the VAT, both in cents,
// so that the three printed lines add up.
struct Vat {
    double amount = 0, gross = 0;
};
Vat vatOn(double commission, double ratePercent, bool liable);

// ---- letterhead
// The letterhead settings of the settings row QAVARCTRL (cleared when there is none).
struct LetterheadSettings {
    int printLogo = 0;
    std::string logoName;
    int logoHeight = 0, logoWidth = 0, logoTop = 0, logoLeft = 0;
    int printWatermark = 0;
    std::string watermarkName;
    int watermarkHeight = 0, watermarkWidth = 0, watermarkTop = 0, watermarkLeft = 0;
    int printSender = 0;
    int senderTop = 0, senderLeft = 0;
    int footerOff = 0; // ARC:PrintFusszeile: non-zero hides the footer
};
// Reads the first settings row; false (settings cleared) when there is none.
bool readLetterheadSettings(data::DataContext& ctx, LetterheadSettings& settings);

// Control names of the letterhead.
inline constexpr const char* LogoControl = "LOGO";
inline constexpr const char* WatermarkControl = "WASSERZEICHEN";
inline constexpr const char* SenderControl = "ABSENDER";   // the six sender lines as a set
inline constexpr const char* FooterControl = "FUSSZEILE";  // the rule and fifteen fields
// Adds the sender lines and logo to the page header and the watermark and footer to the
// page form.
void addLetterhead(report::ReportLayout& layout);
// A rule across a letter's body (from its left edge at 25 mm): it ends where the footer
// rule ends, 10 mm inside the sheet's right edge, within every printer's printable area.
inline constexpr double BodyRuleLength = 175;
// The page number of a list, counted through the run: "Seite " and the number in the page
// footer, which stands above the footer rule, clear of the footer's columns (the bank
// column's IBAN would otherwise run under it).
void addListPageNumber(report::ReportLayout& layout);
// SetzeBriefkopf: the job name as the report's title; logo, watermark and sender lines
// placed or hidden; the footer hidden when the settings say so.
void SetzeBriefkopf(report::ReportEngine& engine, const LetterheadSettings& settings, const std::string& job);
// Sets the firm's sender data as the values the letterhead prints.
void setSenderValues(report::ReportEngine& engine, const Globals& g);
// Sets what every letter prints beside its rows: the sender data, the calculation date
// (LOC:BERECHNUNGSDATUM) and the period (GLO:AbDatum__Date, GLO:BisDatum__Date).
void setLetterValues(report::ReportEngine& engine, const Globals& g, int32_t date);
// The filter of the commission rows of the run's period and settings, for one agent or
// all (agentId 0).
std::string periodTurnoverFilter(const Globals& g, int32_t agentId);

// ---- commission column sets
inline constexpr const char* GrossSet = "SET_ProvBrutto";
inline constexpr const char* NetSet = "SET_ProvNetto";
inline constexpr const char* MarginSet = "SET_ProvDB";
inline constexpr const char* QuantitySet = "SET_Menge";
// SetzeProvisionsspalten: with ProvArt1 or ProvArt3 the set of the basis shows, the other
// two are hidden; otherwise all three are hidden; the quantity set shows with ProvArt2.
void SetzeProvisionsspalten(report::ReportEngine& engine, const std::string& provArt, const std::string& provBasis);

// ---- agent header (BRKOPF)
inline constexpr const char* VatNumberControl = "UIDZEILE"; // the VAT-number line
inline constexpr const char* VatBlockControl = "USTBLOCK";  // the VAT block of the agent footer
struct AgentHeaderOptions {
    bool vatNumberLine = true;
    bool sortLine = false;  // "Sortierung:" (moves the VAT-number line and "Seite:" down)
    double boxHeight = 28;
};
void addAgentHeader(report::Band& band, const AgentHeaderOptions& options);
// The head of every further page of a letter: the addressee's number under its label and
// the page number within the letter, above a rule as long as the letter's others.
void addLetterContinuation(report::Band& band, const std::string& numberLabel, const std::string& numberValue,
                           double ruleLength = BodyRuleLength);
// The frame of a letter per agent: the body font on page header and detail, the
// letterhead, and the group "agent" on the row's agent (VERUM:ID_REL) with room for the
// agent header; every agent's letter starts on a new page numbered from 1, and its
// further pages begin with the agent's number and the page number. Returns that group.
report::Group& addAgentLetterFrame(report::ReportLayout& layout);

// ---- archive hand-over
struct ArchiveValues {
    std::string title;     // archive title
    std::string reportId;  // at most 20 characters
    std::string reportText;
    std::string progName;
    int32_t runDate = 0, runTime = 0;
};
// "Zeitraum: ab " + start + " bis " + end, both in the system's short date form.
std::string periodReportText(const Globals& g);
// Hands the pages to the archive library ("BERATER"); returns its result.
int32_t archivePages(const ArchiveValues& values, const std::vector<std::string>& pageFiles);

// ---- the agents beside the rows
// The agent table, open while this lives; the row's agent is fetched into VER once per
// change of agent (a missing agent leaves the buffer clear).
class StatementAgents {
public:
    explicit StatementAgents(data::DataContext& ctx) : ctx_(ctx) {}
    ~StatementAgents();
    StatementAgents(const StatementAgents&) = delete;
    StatementAgents& operator=(const StatementAgents&) = delete;

    // Opens the agent table; false with the message of a statement that cannot read it.
    bool open(std::string& error);
    // The archive's report id: with a chosen agent the prefix and the agent's number (at
    // most 20 characters), else the statement's own id.
    std::string reportId(int32_t agentId, const std::string& ownId, const std::string& agentPrefix);
    // Whether the row's agent is active: the agent is fetched when it differs from the
    // previous row's. Rows of inactive or missing agents neither print nor count.
    bool rowAgentActive(int32_t agentId);
    // The fetched agent's address as the five lines LOC:AdressZeile1..5.
    void setAddressLines(report::ReportEngine& engine) const;

private:
    bool fetch(int32_t agentId);

    data::DataContext& ctx_;
    bool open_ = false;
    int32_t fetched_ = -1;
    bool active_ = false;
};

// ---- a statement's run
struct StatementRequest {
    int32_t agentId = 0;        // the chosen agent (GLO:BeraterAuswahl); 0 for all
    int32_t date = 0, time = 0; // when the run starts; 0 takes the clock
    // A further test of each row of an active agent, with the row and its agent in their
    // buffers (the query-filtered statement); empty: every row.
    std::function<bool()> rowPasses{};
};

struct StatementOutcome {
    bool completed = false; // false: cancelled, or failed with `error`
    std::string error;
    int rows = 0;  // rows printed
    int pages = 0;
    std::string jobName;
    ArchiveValues archive; // what the archive hand-over passes
};

// Reports progress (rows read, rows to read or -1); returning false cancels the run.
using Progress = std::function<bool(int64_t done, int64_t total)>;

// The job's progress and cancel request as a statement's progress callback.
Progress jobProgress(ui::Job& job);

// Runs `produce` into SVG page files of `pages`; when the run fails with a message, the
// message (with the page writer's reason) is shown as "Bericht" message.
StatementOutcome writeStatementPages(report::PageFiles& pages,
                                     const std::function<StatementOutcome(report::PageSink&)>& produce);

// The end of a statement's run: a read error or pages that cannot be written fail it;
// otherwise the progress shows every row read and the outcome takes the printed rows and
// pages as completed.
void finishStatement(StatementOutcome& outcome, const std::string& readError, report::ReportEngine& engine,
                     int64_t read, const Progress& progress);

// Runs one statement for the request into the sink.
using StatementRunner = std::function<StatementOutcome(data::DataContext&, const Globals&, const StatementRequest&,
                                                       report::PageSink&, const Progress&)>;
// The run as the progress window drives it: the statement on the window's worker thread
// into page files (a failure shown as "Bericht" message); after a completed run, when the
// statement archives and the print-archive switch is on, the pages go to the archive.
report::ReportRun statementReportRun(const std::string& procedure, const std::string& jobPrefix, bool archives,
                                     int32_t agentId, StatementRunner runner);

} // namespace qav::statements

/*
 * Carries a semicolon-separated file into one of three tables inside a single transaction. start()
 * tests the first lines, opens the batch, goes back to the beginning and reads past the heading.
 * step() is then called repeatedly and passes one line at a time through handleLine(), which hands
 * it to the batch, puts a line into the log and counts it in the tally. The run leaves
 * State::Running through finish(), cancel() or fail(), which settle the batch and close the
 * reader. Log lines of rows are held back until the batch is settled, so that the log does not
 * list rows that were rolled back.
 */
#include "import/FixedImport.h"

#include <algorithm>

#include "data/UnconfirmedCommits.h"
#include "data/SharedServices.h"
#include "masterdata/OrganisationSettings.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::import {

namespace {
const char* const kArticleQuestion =
    "Wollen Sie die Artikeldaten importieren? ||Die Felder in der CSV-Datei müssen mit ; getrennt sein.||Ja --> "
    "alle vorhandenen Daten werden gelöscht und neu angelegt|OK --> vorhandene Daten werden aktualisiert, neue "
    "Artikel werden angelegt.||";

// The rows stand in the order of FixedKind, because fixedMember() takes the enumerator's value as
// the index; a new kind needs its row at the same place. The number before the structure text is
// the tested line: 2 means the heading and one line behind it, 3 the heading and two.
const FixedMember kMembers[] = {
    {"ImportArtikelOhneProvision", Destination::ArticleExclusion, "ArtNroProv.LOG", "Import Artikeldaten",
     kArticleQuestion, "Artikeldatei", "*.*", "Abbruch", 2,
     "Die Struktur der Import-Datei ist falsch. ||Nur diese Felder sind erlaubt: |Artikelnummer||Routine wird "
     "abgebrochen",
     "Artikeldaten-Zuordnung", "Laden Artikel ohne Provision"},
    {"ImportArtikelMitProvision", Destination::ArticleRate, "ArtNrmProv.LOG", "Import Artikeldaten",
     kArticleQuestion, "Artikeldatei", "*.*", "Abbruch", 3,
     "Die Struktur der Import-Datei ist falsch. ||Nur diese Felder sind erlaubt: |Artikelnummer, "
     "Provisionswert1, Provisionswert2 und Provisionswert3|||Routine wird abgebrochen",
     "Artikeldaten-Zuordnung", "Laden Artikel mit Provision"},
    {"BeraterKundenZuordnungLaden", Destination::AgentCustomer, "KundeBerater.LOG",
     "Import Berater-Kunden-Zuordnung",
     "Wollen Sie die Berater-Kunden-Zuordnung importieren? ||Die Felder in der CSV-Datei müssen mit ; getrennt "
     "sein.||Ja --> alle vorhandenen Daten werden gelöscht und neu angelegt|OK --> vorhandene Daten werden "
     "aktualisiert, neue Berater-Kunden-Zuordnungen werden angelegt.||",
     "Vertreter-Kundendatei", "*.CSV", "Abbruch", 3,
     "Die Struktur der Import-Datei ist falsch. ||Nur diese Felder sind erlaubt: |Vertreter-Nr.; "
     "Kunden-Nr.|||Routine wird abgebrochen",
     "Berater-Kunden-Zuordnung", "Laden Berater-Kunden-Zuordnungen"},
};

const char* const kAgentStart = "Kunde-/ Berater-Zuordnung gestartet : ";
const char* const kAgentEnd = "Kunde-/ Berater-Zuordnung beendet   : ";
} // namespace

// A rate is read from at most this many characters of its converted text.
constexpr size_t kRateChars = 12;

// There is no range check, so kind must be one of the enumerators. The reference points into a
// static table and stays valid for as long as an import keeps it.
const FixedMember& fixedMember(FixedKind kind) { return kMembers[int(kind)]; }

// Decides on the first byte alone. In UTF-8 "Ä" begins with C3 and passes; "§" begins with C2 and
// fails, as do digits and a leading blank. Empty text fails too, which is how a missing cell is
// caught.
bool beginsWithLetter(std::string_view text)
{
    if (text.empty())
        return false;
    // Unsigned, because a plain char may be signed and the bytes from 0x80 up would then compare
    // as negative numbers.
    auto c = (unsigned char)text[0];
    // Letters of the ASCII range and every letter written with more than one byte (umlauts).
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC3;
}

bool isPlainNumber(std::string_view text)
{
    // Trailing blanks go first, so that a cell holding nothing but blanks counts as empty and not
    // as a number.
    std::string t = clip(text);
    if (t.empty())
        return false;
    double v = 0;
    return parseNumber(t, v);
}

// Members are initialised in the order of their declaration, so member_ must stay declared before
// log_, which takes its file name from it.
FixedImport::FixedImport(data::DataContext& ctx, FixedKind kind)
    : ctx_(ctx), kind_(kind), member_(fixedMember(kind)), log_(member_.logFile)
{
    // Sent once, before start() opens a file, so that the structure check and the run split the
    // lines alike.
    reader_.sendOption("FIELDDELIMITER=1,59");
}

void FixedImport::writeStartLines()
{
    // writeHeading() appends to the file at once, unlike the row lines given to log_.add(), so the
    // start lines remain in the log even when the run is rolled back.
    if (kind_ == FixedKind::AgentCustomer)
        log_.writeHeading(kAgentStart, "@T4");
}

bool FixedImport::start(const std::string& path, bool emptyFirst)
{
    if (!reader_.open(path)) {
        Message(reader_.error() + ": " + path, "Fehler bei Strukturprüfung", Icon::Hand);
        if (kind_ == FixedKind::AgentCustomer)
            DebugTrace("Kann CSV-Datei nicht öffnen " + reader_.error());
        return false;
    }
    if (!checkStructure())
        return false;
    // The run's own copy: the settings form may change the global meanwhile.
    severalAgents_ = masterdata::OrganisationSettings::fromGlobals().severalAgentsPerCustomer;
    // Fetched once, so that all article rows of a run are written with the same remark.
    remark_ = importRemark();
    batch_ = std::make_unique<ImportBatch>(ctx_, member_.destination);
    emptyFirst_ = emptyFirst;
    // The emptying belongs to the transaction, so a later rollback brings the old rows back. When
    // the batch cannot begin it is dropped and state_ is left alone, which keeps step() from
    // handling lines.
    if (!batch_->begin(emptyFirst)) {
        Message("Die Tabelle " + destinationTable(member_.destination) + " kann nicht beschrieben werden.||"
                    + batch_->error(),
                member_.questionTitle, Icon::Hand);
        batch_.reset();
        return false;
    }
    // The first line is a heading line and is never imported.
    reader_.rewind();
    // checkStructure() has left the reader further down the file. This reads the heading again,
    // and both flags below must be taken from it before step() moves the reader on.
    reader_.next();
    headingSeparated_ = reader_.fields().size() > 1;
    headingEnded_ = reader_.endLength() > 0;
    // Set last, since step() and cancel() act only in this state and rely on batch_ being there.
    state_ = State::Running;
    return true;
}

namespace {
std::string quotedText(const std::string& text) { return "„" + text + "“"; }
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }
// A NUL fault is known only by how the reader's message begins, so that wording and this prefix
// must be changed together.
bool nulFault(const std::string& problem) { return problem.rfind("NUL-Zeichen", 0) == 0; }
} // namespace

bool FixedImport::checkStructure()
{
    // Up to the tested line; a shorter file is tested on its last line after the heading,
    // a file of a heading only passes and imports nothing.
    struct Seen {
        int64_t line;
        std::vector<std::string> fields;
        bool nul;
    };
    std::vector<Seen> seen;
    reader_.rewind();
    // The size is tested first, so nothing beyond the tested line is read. With a tested line of
    // 3, a file of two lines gives two entries and the second is tested.
    while (int(seen.size()) < member_.testedLine && reader_.next()) {
        const int n = int(seen.size()) + 1;
        if (kind_ == FixedKind::AgentCustomer && n <= 2) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%02d. ", n);
            DebugTrace(prefix + reader_.field(1) + "/ " + reader_.field(2));
        }
        // Where the reader gives no line number (0), the count of lines read so far takes its
        // place.
        seen.push_back({reader_.lineNumber() ? reader_.lineNumber() : n, reader_.fields(), nulFault(reader_.problem())});
    }
    if (seen.empty()) {
        Message("Die Import-Datei ist leer.||Routine wird abgebrochen", "Dateistruktur", Icon::Hand);
        return false;
    }
    // A line with a NUL byte is no record: the run skips it with its line named, as every
    // import does. The test goes to the last line before it that has none.
    while (seen.size() > 1 && seen.back().nul)
        seen.pop_back();
    if (seen.size() == 1)
        return true;
    // Has no NUL, as such lines were dropped from the end above. The reference holds because seen
    // is not changed any more.
    const Seen& tested = seen.back();
    const std::string at = "Zeile " + std::to_string(tested.line);
    // Counts from 0, while reader_.field() counts from 1. A column the line does not have comes
    // back as empty text, so the tests below need no check of the size.
    auto field = [&](size_t i) { return i < tested.fields.size() ? clip(tested.fields[i]) : std::string(); };
    // The first fault found, naming its line.
    std::string why;
    const Seen* separated = nullptr;
    for (const Seen& line : seen)
        if (!line.nul && line.fields.size() > 1 && !separated)
            separated = &line;
    for (const Seen& line : seen)
        if (why.empty() && separated && !line.nul && line.fields.size() == 1)
            why = "Zeile " + std::to_string(line.line) + " enthält kein ; als Trennzeichen, anders als Zeile "
                  + std::to_string(separated->line) + ".";
    // Reached with one field only if no line without a NUL has a separator, else the loop above
    // would have set why. That is a fault where a second column is needed; for articles without
    // commission it is one only if the heading shows another delimiter.
    if (why.empty() && tested.fields.size() == 1) {
        // No separator at all: a file of another delimiter.
        const std::string& whole = seen.front().fields.empty() ? std::string() : seen.front().fields[0];
        // Tabs are looked for before commas, so a heading that holds both is reported as separated
        // by tabs.
        const char* other = whole.find('\t') != std::string::npos ? "Tabulatoren"
            : whole.find(',') != std::string::npos                  ? "Kommas"
                                                                    : nullptr;
        if (kind_ == FixedKind::ArticlesWithCommission)
            why = at + " enthält kein ; als Trennzeichen: die Provisionswerte fehlen.";
        else if (kind_ == FixedKind::AgentCustomer)
            why = at + " enthält kein ; als Trennzeichen: die Kunden-Nr. fehlt.";
        else if (other)
            why = "Die Kopfzeile (Zeile " + std::to_string(seen.front().line) + ") ist mit " + other
                  + " getrennt, nicht mit ;.";
    }
    if (why.empty()) {
        auto articleOk = [&] { return beginsWithLetter(field(0)) || isPlainNumber(field(0)); };
        const std::string articleWhy =
            at + ": die Artikelnummer " + quotedText(field(0)) + " beginnt nicht mit einem Buchstaben und ist keine Zahl.";
        switch (kind_) {
        case FixedKind::ArticlesWithoutCommission:
            if (!articleOk())
                why = articleWhy;
            break;
        case FixedKind::ArticlesWithCommission: {
            if (!articleOk()) {
                why = articleWhy;
                break;
            }
            double v = 0;
            // Stops at the first value that is no number, so the message names the leftmost one.
            // The limit of kRateChars is the same as in handleLine(), so both judge a value alike.
            for (size_t i = 1; i <= 3 && why.empty(); ++i)
                if (!parseNumber(field(i), v, kRateChars))
                    why = at + ": " + quotedText(field(i)) + " (Provisionswert" + std::to_string(i) + ") ist keine Zahl.";
            break;
        }
        case FixedKind::AgentCustomer:
            // The agent's number must begin with a letter, whereas the customer's may also be a
            // number: "B12;4711" passes and "12;4711" does not.
            if (!beginsWithLetter(field(0)))
                why = at + ": die Vertreter-Nr. " + quotedText(field(0)) + " beginnt nicht mit einem Buchstaben.";
            else if (!beginsWithLetter(field(1)) && !isPlainNumber(field(1)))
                why = at + ": die Kunden-Nr. " + quotedText(field(1))
                      + " beginnt nicht mit einem Buchstaben und ist keine Zahl.";
            break;
        }
    }
    if (why.empty())
        return true;
    Message(std::string(member_.structureText) + "||" + why, "Dateistruktur", Icon::Hand);
    if (kind_ == FixedKind::AgentCustomer)
        DebugTrace("Struktur CSV-Datei ist falsch");
    return false;
}

// Works in small portions so that the caller gets control back between them. Outside
// State::Running the loop does not start and the state is just returned.
FixedImport::State FixedImport::step(int lines)
{
    for (int i = 0; i < lines && state_ == State::Running; ++i) {
        if (!reader_.next()) {
            // next() gives false both at the end of the file and on a read error. Only the former
            // may commit; taking an error for the end would store half a file as a finished
            // import.
            if (reader_.failed())
                fail(reader_.error() + ": " + reader_.path());
            else
                finish();
            break;
        }
        // Counted before the line is handled, so skipped and refused lines are included; the
        // heading is not.
        ++linesDone_;
        // The share of the file read so far.
        const int64_t size = reader_.fileSize();
        const int64_t read = reader_.position() + reader_.length();
        // With 500 bytes before the line, 20 in it and a file of 2000, this gives 520 * 100 / 2000
        // = 26. An empty file gives 0 instead of a division by zero, and the clamp keeps the bar
        // within its range.
        percent_ = size > 0 ? int(std::clamp<int64_t>(read * 100 / size, 0, 100)) : 0;
        // False means that fail() has already rolled back, closed the reader and set the state.
        if (!handleLine())
            break;
    }
    return state_;
}

void FixedImport::skipLine(const std::string& why, bool nul)
{
    const int64_t line = reader_.lineNumber() ? reader_.lineNumber() : linesDone_ + 1;
    log_.add("Datensatz übersprungen : Zeile " + std::to_string(line) + " (" + why + ")");
    tally_.skip(log_.fileName(), nul);
}

bool FixedImport::handleLine()
{
    // The number as the table stores it, in the log too.
    std::string number = storedNumber(reader_.field(1));
    // Comes before the tests of the fields, so the log gives the reader's own reason and not one
    // that merely follows from it.
    if (!reader_.problem().empty()) {
        skipLine(reader_.problem(), nulFault(reader_.problem()));
        return true;
    }
    // A line without the separator: in a file of ";" lines, or where its other columns are
    // needed, it is no record of this file.
    if (reader_.fields().size() == 1 && (headingSeparated_ || kind_ != FixedKind::ArticlesWithoutCommission)) {
        // A single field is a record only for articles without commission under a heading without
        // a separator: "A1" is taken below "Artikelnummer" but skipped below "Artikelnummer;Text".
        skipLine("kein ; als Trennzeichen");
        return true;
    }
    // A key never holds a line end (a quoted cell with a line break).
    const char* keyName = kind_ == FixedKind::AgentCustomer ? "Vertreter-Nr." : "Artikelnummer";
    if (hasLineBreak(reader_.field(1)) || (kind_ == FixedKind::AgentCustomer && hasLineBreak(reader_.field(2)))) {
        skipLine(std::string("Zeilenumbruch in der ") + (hasLineBreak(reader_.field(1)) ? keyName : "Kunden-Nr."));
        return true;
    }
    WriteResult r;
    std::string added, updated, refused;
    switch (kind_) {
    case FixedKind::ArticlesWithoutCommission:
        r = batch_->writeExclusion(number, remark_);
        added = "Datensatz anlegen      : " + number;
        updated = "Datensatz aktualisieren: " + number;
        break;
    case FixedKind::ArticlesWithCommission: {
        RateValues rates;
        const char* names[] = {"Provisionswert1", "Provisionswert2", "Provisionswert3"};
        // Runs parallel to names: index k belongs to column k + 2, as column 1 is the article
        // number. The order of the two lists must match the columns of the file.
        std::optional<double>* targets[] = {&rates.direct, &rates.online, &rates.fixed};
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            std::string text = clip(reader_.field(k + 2));
            // Leaves before writeRate(), so one bad value skips the whole line and no row is
            // written with only some of its rates.
            if (!parseNumber(text, v, kRateChars)) {
                log_.add("Datensatz übersprungen : " + number + " (" + names[k] + " \"" + text
                         + "\" ist keine Zahl)");
                tally_.skip(log_.fileName());
                return true;
            }
            *targets[k] = v;
        }
        r = batch_->writeRate(number, rates, remark_);
        std::string fixedText = " " + clip(reader_.field(4));
        added = "Datensatz anlegen      : " + number + fixedText;
        updated = "Datensatz aktualisieren: " + number + fixedText;
        break;
    }
    case FixedKind::AgentCustomer: {
        const std::string customer = storedNumber(reader_.field(2));
        number = clip(reader_.field(1)); // the agent's number, looked up as read
        int32_t agent = batch_->agentId(number);
        // An id of 0 is taken as an agent that was not found. The note goes into the second log at
        // once and not into the pending lines, so it stays even if the run is rolled back, and the
        // tally is given that log's name.
        if (agent == 0) {
            notFound_.writeNow("Berater " + number + " nicht gefunden");
            notFound_.writeNow("Berater " + number + " nicht gefunden");
            DebugTrace("BeraterNr = leer");
            tally_.skip(notFound_.fileName());
            return true;
        }
        r = batch_->writeAssignment(agent, customer, severalAgents_);
        added = "Kunde " + customer + " zum Berater " + number + " zugeordnet";
        updated = "Kunde " + customer + " zum Berater " + number + " aktualisiert";
        refused = "Kunde " + customer + " zum Berater " + number + " nicht zugeordnet, von der Datenbank abgewiesen: ";
        break;
    }
    }
    switch (r.outcome) {
    case WriteOutcome::Added:
        log_.add(added);
        tally_.take();
        break;
    case WriteOutcome::Updated:
        log_.add(updated);
        tally_.take();
        break;
    case WriteOutcome::Refused:
        // Only the agent import fills refused; the article imports leave it empty and get the
        // general wording. A refused row is counted as skipped and the run goes on, while Failed
        // ends it.
        log_.add(refused.empty() ? "Datensatz abgewiesen   : " + number + " (" + r.reason + ")" : refused + r.reason);
        tally_.skip(log_.fileName());
        break;
    case WriteOutcome::Failed:
        fail(r.reason);
        return false;
    }
    // Failed has returned above and Refused is shut out here, so what is not Added must be
    // Updated.
    if (kind_ == FixedKind::AgentCustomer && r.outcome != WriteOutcome::Refused)
        DebugTrace(r.outcome == WriteOutcome::Added ? added : updated);
    return true;
}

void FixedImport::finish()
{
    percent_ = 100; // the whole file is read
    if (tally_.taken == 0) {
        // Nothing to take: the table stays as it was, emptying and all, and the lines that
        // were skipped stay named in the log.
        batch_->rollback();
        const std::string noRecord = headingEnded_
            ? "Die Datei enthält nach der Überschriftenzeile keinen Datensatz."
            : "Die Datei besteht aus einer einzigen Zeile: ein Zeilenende (CR LF, LF oder CR) nach der "
              "Überschriftenzeile wurde nicht gefunden.";
        if (tally_.skipped > 0) {
            // The pending lines must go out first, so that the closing line written at once stands
            // below the skipped lines it sums up.
            log_.commit();
            log_.writeNow("Import abgebrochen, es wurden keine Daten übernommen: " + tally_.cause(noRecord, log_.fileName()));
        }
        reader_.close();
        // Set before the callback and the message, so that a window asking for the state meanwhile
        // no longer sees a running import.
        state_ = State::NothingTaken;
        if (beforeEndMessage_)
            beforeEndMessage_();
        Message(tally_.nothingTakenText(destinationTable(member_.destination), noRecord, log_.fileName()),
                member_.questionTitle, Icon::Exclamation);
        return;
    }
    // The table is committed before the log. The other way round, a failed commit would leave the
    // log listing rows that were never stored.
    if (!batch_->commit()) {
        fail(batch_->error());
        return;
    }
    // A file without a line after its heading gets no end lines, nor does a log that is
    // incomplete already.
    if (log_.commit() && kind_ == FixedKind::AgentCustomer && linesDone_ > 0)
        log_.writeHeading(kAgentEnd, "@T4");
    reader_.close();
    // The rows are stored; a log that misses lines is no finished import.
    for (const ImportLog* log : {&log_, &notFound_})
        if (!log->ok()) {
            // The run counts as failed although its rows are stored, and fail() is not used here
            // because it would report the table as unchanged. Only the first log with an error is
            // reported.
            failure_ = log->error();
            state_ = State::Failed;
            Message(incompleteLogText(destinationTable(member_.destination), *log), member_.questionTitle, Icon::Hand);
            return;
        }
    state_ = State::Finished;
    if (beforeEndMessage_)
        beforeEndMessage_();
    Message(tally_.endText(log_.fileName()), member_.questionTitle, Icon::Information);
}

void FixedImport::cancel()
{
    // Makes a second cancel, or one after the end, harmless; it also ensures that batch_ exists.
    if (state_ != State::Running)
        return;
    // What was written stays, the emptying after "Ja" with it; the log lists those rows.
    if (!batch_->commit()) {
        fail(batch_->error());
        return;
    }
    // As in finish(), the row lines follow only once the table is committed. An error here is not
    // lost, as ok() is asked for both logs below.
    log_.commit();
    reader_.close();
    state_ = State::Cancelled;
    for (const ImportLog* log : {&log_, &notFound_})
        if (!log->ok()) {
            // Unlike in finish(), the state stays Cancelled; only failure_ and the message tell of
            // the incomplete log.
            failure_ = log->error();
            Message(incompleteLogText(destinationTable(member_.destination), *log), member_.questionTitle, Icon::Hand);
            return;
        }
    if (beforeEndMessage_)
        beforeEndMessage_();
    Message(tally_.cancelText(destinationTable(member_.destination), emptyFirst_, log_.fileName()),
            member_.questionTitle, Icon::Information);
}

// Needs a batch, so it may be called only after start() has created one; step() and cancel() see
// to that through the Running state.
void FixedImport::fail(const std::string& text)
{
    batch_->rollback();
    failure_ = text;
    // Throws away the pending row lines, whose rows the rollback has taken back, and writes the
    // reason in their place.
    log_.abandon(text);
    reader_.close();
    state_ = State::Failed;
    // If the outcome of a commit is not known, the message must not claim that the table is
    // unchanged, so that case has its own text.
    Message(batch_->commitUnknown()
                    ? data::unknownOutcomeText("der Import in die Tabelle " + destinationTable(member_.destination))
                          + "||" + text
                    : "Der Import ist fehlgeschlagen; die Tabelle " + destinationTable(member_.destination)
                          + " ist unverändert.||" + text,
            member_.questionTitle, Icon::Hand);
}

} // namespace qav::import

#include "import/FixedImport.h"

#include <algorithm>

#include "data/Globals.h"
#include "data/SharedServices.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::import {

namespace {
const char* const kArticleQuestion =
    "Wollen Sie die Artikeldaten importieren? ||Die Felder in der CSV-Datei müssen mit ; getrennt sein.||Ja --> "
    "alle vorhandenen Daten werden gelöscht und neu angelegt|OK --> vorhandene Daten werden aktualisiert, neue "
    "Artikel werden angelegt.||";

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

const FixedMember& fixedMember(FixedKind kind) { return kMembers[int(kind)]; }

bool beginsWithLetter(std::string_view text)
{
    if (text.empty())
        return false;
    auto c = (unsigned char)text[0];
    // Letters of the ASCII range and every letter written with more than one byte (umlauts).
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC3;
}

bool isPlainNumber(std::string_view text)
{
    std::string t = clip(text);
    if (t.empty())
        return false;
    double v = 0;
    return parseNumber(t, v);
}

FixedImport::FixedImport(data::DataContext& ctx, FixedKind kind)
    : ctx_(ctx), kind_(kind), member_(fixedMember(kind)), log_(member_.logFile)
{
    reader_.sendOption("FIELDDELIMITER=1,59");
}

void FixedImport::writeStartLines()
{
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
    {
        // The run's own copy: the settings form may change the global meanwhile.
        std::lock_guard lock(globalsMutex());
        severalAgents_ = GLO().DoppelterKunde != 0;
    }
    remark_ = importRemark();
    batch_ = std::make_unique<ImportBatch>(ctx_, member_.destination);
    if (!batch_->begin(emptyFirst)) {
        Message("Die Tabelle " + destinationTable(member_.destination) + " kann nicht beschrieben werden.||"
                    + batch_->error(),
                member_.questionTitle, Icon::Hand);
        batch_.reset();
        return false;
    }
    // The first line is a heading line and is never imported.
    reader_.rewind();
    reader_.next();
    state_ = State::Running;
    return true;
}

bool FixedImport::checkStructure()
{
    // Up to the tested line; a shorter file is tested on its last line after the heading,
    // a file of a heading only passes and imports nothing.
    int lines = 0;
    reader_.rewind();
    std::vector<std::string> tested;
    while (lines < member_.testedLine && reader_.next()) {
        ++lines;
        if (kind_ == FixedKind::AgentCustomer && lines <= 2) {
            char prefix[8];
            std::snprintf(prefix, sizeof prefix, "%02d. ", lines);
            DebugTrace(prefix + reader_.field(1) + "/ " + reader_.field(2));
        }
        tested = reader_.fields();
    }
    if (lines == 0) {
        Message("Die Import-Datei ist leer.||Routine wird abgebrochen", "Dateistruktur", Icon::Hand);
        return false;
    }
    if (lines == 1)
        return true;
    auto field = [&](size_t i) { return i < tested.size() ? clip(tested[i]) : std::string(); };
    bool ok = false;
    switch (kind_) {
    case FixedKind::ArticlesWithoutCommission:
        ok = beginsWithLetter(field(0)) || isPlainNumber(field(0));
        break;
    case FixedKind::ArticlesWithCommission: {
        ok = beginsWithLetter(field(0)) || isPlainNumber(field(0));
        double v = 0;
        for (size_t i = 1; i <= 3; ++i)
            ok = ok && parseNumber(field(i), v, kRateChars);
        break;
    }
    case FixedKind::AgentCustomer:
        ok = beginsWithLetter(field(0)) && (beginsWithLetter(field(1)) || isPlainNumber(field(1)));
        break;
    }
    if (!ok) {
        Message(member_.structureText, "Dateistruktur", Icon::Hand);
        if (kind_ == FixedKind::AgentCustomer)
            DebugTrace("Struktur CSV-Datei ist falsch");
    }
    return ok;
}

FixedImport::State FixedImport::step(int lines)
{
    for (int i = 0; i < lines && state_ == State::Running; ++i) {
        if (!reader_.next()) {
            if (reader_.failed())
                fail(reader_.error() + ": " + reader_.path());
            else
                finish();
            break;
        }
        ++linesDone_;
        // The share of the file read so far.
        const int64_t size = reader_.fileSize();
        const int64_t read = reader_.position() + reader_.length();
        percent_ = size > 0 ? int(std::clamp<int64_t>(read * 100 / size, 0, 100)) : 0;
        if (!handleLine())
            break;
    }
    return state_;
}

bool FixedImport::handleLine()
{
    // The number as the table stores it, in the log too.
    std::string number = storedNumber(reader_.field(1));
    if (!reader_.problem().empty()) {
        log_.add("Datensatz übersprungen : Zeile " + std::to_string(linesDone_ + 1) + " (" + reader_.problem() + ")");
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
        std::optional<double>* targets[] = {&rates.direct, &rates.online, &rates.fixed};
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            std::string text = clip(reader_.field(k + 2));
            if (!parseNumber(text, v, kRateChars)) {
                log_.add("Datensatz übersprungen : " + number + " (" + names[k] + " \"" + text
                         + "\" ist keine Zahl)");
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
        if (agent == 0) {
            notFound_.writeNow("Berater " + number + " nicht gefunden");
            notFound_.writeNow("Berater " + number + " nicht gefunden");
            DebugTrace("BeraterNr = leer");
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
        break;
    case WriteOutcome::Updated:
        log_.add(updated);
        break;
    case WriteOutcome::Refused:
        log_.add(refused.empty() ? "Datensatz abgewiesen   : " + number + " (" + r.reason + ")" : refused + r.reason);
        break;
    case WriteOutcome::Failed:
        fail(r.reason);
        return false;
    }
    if (kind_ == FixedKind::AgentCustomer && r.outcome != WriteOutcome::Refused)
        DebugTrace(r.outcome == WriteOutcome::Added ? added : updated);
    return true;
}

void FixedImport::finish()
{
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
            failure_ = log->error();
            state_ = State::Failed;
            Message(incompleteLogText(destinationTable(member_.destination), *log), member_.questionTitle, Icon::Hand);
            return;
        }
    state_ = State::Finished;
}

void FixedImport::cancel()
{
    if (state_ != State::Running)
        return;
    batch_->rollback();
    log_.abandon();
    reader_.close();
    state_ = State::Cancelled;
}

void FixedImport::fail(const std::string& text)
{
    batch_->rollback();
    failure_ = text;
    log_.abandon(text);
    reader_.close();
    state_ = State::Failed;
    Message("Der Import ist fehlgeschlagen; die Tabelle " + destinationTable(member_.destination)
                + " ist unverändert.||" + text,
            member_.questionTitle, Icon::Hand);
}

} // namespace qav::import

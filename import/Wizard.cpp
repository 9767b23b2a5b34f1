/*
 * Runs a CSV import from the choice of file to the closing message. A session offers the source
 * columns of a sample record, links them by number to the destination fields of its instance,
 * stores such links as layouts, and then writes record by record through an ImportBatch. The calls
 * go begin(), readFirst(), linking, startRun() or prepareRun() with beginRun(), then step() until
 * the state is no longer Running, and end(). Table rows and log lines are committed or dropped at
 * the end of a run, so each way out passes through finishRun(), cancelRun() or failRun().
 */
#include "import/Wizard.h"

#include <algorithm>

#include "data/FileManager.h"
#include "data/UnconfirmedCommits.h"
#include "data/Tables.h"
#include "masterdata/OrganisationSettings.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"

namespace qav::import {

namespace {
// wizardInstance() indexes this array with the WizardKind value, so the entries must stand in the
// order of that enum. The field numbers are fixed too: writeRecord() reads its values by them (2
// is the key, 3 the customer, 3, 4 and 6 the rates) and saved layouts store them as DestfSeq. A
// field marked false gets the text "9999" in buildDestList() instead of its name.
const WizardInstance kInstances[] = {
    {"ImpBeraterKunden", Destination::AgentCustomer, "Import Berater-Kunden-Zuordnung",
     "Wollen Sie die Berater-Kunden-Zuordnung importieren? ||Die Felder in der CSV-Datei müssen mit ; getrennt "
     "sein.||Ja --> alle vorhandenen Daten werden gelöscht und neu angelegt|OK --> vorhandene Daten werden "
     "aktualisiert, neue Berater-Kunden-Zuordnungen werden angelegt.||",
     "KundeBerater.LOG", "Kunde-/ Berater-Zuordnung gestartet : ",
     {{1, "ID", false}, {2, "BeraterNr", true}, {3, "Kunden-Nr.", true}, {4, "Dummy", false}, {5, "TmpDmy", false}}},
    {"ImpArtikelOhneProv", Destination::ArticleExclusion, "Import Artikeldaten (nicht Provisionsberechtigt)",
     "Wollen Sie die Artikeldaten (nicht Provisionsberechtigt)importieren?||Ja --> alle vorhandenen Daten werden "
     "gelöscht und neu angelegt|OK --> vorhandene Daten werden aktualisiert, neue Artikel werden angelegt.||",
     "ArtNroProv.LOG", "Artikel ohne Provision gestartet : ",
     {{1, "ID", false}, {2, "Artikelnummer", true}, {3, "cBemerkung", true}}},
    {"ImpArtikelMitProv", Destination::ArticleRate, "Import Artikeldaten",
     "Wollen Sie die Artikeldaten importieren? ||Ja --> alle vorhandenen Daten werden gelöscht und neu "
     "angelegt|OK --> vorhandene Daten werden aktualisiert, neue Artikel werden angelegt.||",
     "ArtNrmProv.LOG", "Artikel mit Provision gestartet : ",
     {{1, "ID", false},
      {2, "Artikelnummer", true},
      {3, "Provisionsprozentsatz (Direktgeschäft)", true},
      {4, "Provisionsprozentsatz (Onlinegeschäft)", true},
      {5, "cBemerkung", true},
      {6, "Provisionssatz Festwert pro Artikel", false}}},
};

const char* const kSection = "IMPORTER";
std::string cut(std::string_view s, size_t n) { return std::string(cutToChars(s, n)); }
bool blank(std::string_view s) { return clip(s).empty(); }
} // namespace

const WizardInstance& wizardInstance(WizardKind kind) { return kInstances[int(kind)]; }

// Layouts are stored and looked up under this upper-case form, so a change of the table label
// would hide the layouts already saved.
std::string destinationName(WizardKind kind) { return upperAscii(destinationTable(wizardInstance(kind).destination)); }

const std::vector<Separator>& separators()
{
    // The name is what WizardOptions::separator is compared with; openSource() and beginRun() take
    // the character from the matching entry.
    static const std::vector<Separator> list = {
        {1, "PIPE", '|'}, {2, "TAB", '\t'}, {3, "COMMA", ','}, {4, "SEMICOLON", ';'}};
    return list;
}

const std::vector<std::string>& dateFormats()
{
    static const std::vector<std::string> list = {"mm/dd/yy", "mm/dd/yyyy", "dd/mm/yy", "dd/mm/yyyy",
                                                  "dd.mm.yy", "dd.mm.yyyy", "yyyymmdd"};
    return list;
}

std::string endOfRecordOption(int choice)
{
    // The first number is the count of the character codes after it: 2,13,10 is CR and LF. Any
    // choice but 1 and 2 ends up as CRLF.
    switch (choice) {
    case 1: return "ENDOFRECORD= 1,13";
    case 2: return "ENDOFRECORD= 1,10";
    default: return "ENDOFRECORD= 2,13,10";
    }
}

// ---------------------------------------------------------------- options

void WizardOptions::load()
{
    // Only the settings kept in the INI file are read. File name, separator, end of record and the
    // import limit are not among them and keep what the object already holds, which is why begin()
    // starts from a fresh WizardOptions.
    IniFile ini(kImpexIni);
    ini.load();
    auto number = [&](const char* key, int def) {
        std::string v = ini.get(kSection, key);
        if (v.empty())
            return def;
        // std::stoi throws on text without a leading number and on a value too large for int; both
        // give the default. Trailing text is ignored, so "1x" reads as 1.
        try {
            return std::stoi(v);
        } catch (...) {
            return def;
        }
    };
    skipFirst = number("Glo_skiprec", 0) != 0;
    quotes = number("Glo_commas", 1) != 0;
    oemToAnsi = number("IMPEX_OEMtoANSI", 0) != 0;
    // has() is asked rather than testing for an empty text, so a key that is present but empty
    // stays empty and does not turn into the default.
    dateFormat = ini.has(kSection, "Glo_daytype") ? ini.get(kSection, "Glo_daytype") : "mm/dd/yy";
    userCheckDupes = number("Glo_usercheckdupes", 0);
    dupeAction = number("Glo_dupeaction", 1);
    dupeFile = number("Glo_dupefile", 1);
    dupeFileName = ini.has(kSection, "Glo_dupefilename") ? ini.get(kSection, "Glo_dupefilename") : "DUPES.TXT";
    // A stored 0 is turned into 3, and the next save() writes the 3 back.
    if (dupeAction == 0)
        dupeAction = 3;
}

bool WizardOptions::save() const
{
    // The file is loaded before the keys are set, so that they are changed on top of its present
    // content.
    IniFile ini(kImpexIni);
    ini.load();
    ini.set(kSection, "Glo_skiprec", std::to_string(int(skipFirst)));
    ini.set(kSection, "Glo_commas", std::to_string(int(quotes)));
    ini.set(kSection, "IMPEX_OEMtoANSI", std::to_string(int(oemToAnsi)));
    ini.set(kSection, "Glo_daytype", dateFormat);
    ini.set(kSection, "Glo_usercheckdupes", std::to_string(userCheckDupes));
    ini.set(kSection, "Glo_dupeaction", std::to_string(dupeAction));
    ini.set(kSection, "Glo_dupefile", std::to_string(dupeFile));
    ini.set(kSection, "Glo_dupefilename", dupeFileName);
    return ini.save();
}

// ---------------------------------------------------------------- session

WizardSession::WizardSession(data::DataContext& ctx, WizardKind kind)
    : ctx_(ctx), kind_(kind), instance_(wizardInstance(kind)), log_(instance_.logFile)
{
}

// Destroying a session in the middle of a run commits the rows written so far and shows the cancel
// message; it does not roll them back. The cancel has to happen here, while batch_, log_ and
// reader_ still exist.
WizardSession::~WizardSession()
{
    if (runState_ == RunState::Running)
        cancelRun();
}

bool WizardSession::begin(bool emptyOnStart)
{
    // Only remembered here. The emptying itself is done by the batch in beginRun(), inside the
    // import's transaction, so leaving the wizard before a run deletes nothing.
    emptyOnStart_ = emptyOnStart;
    log_.reset();
    log_.writeHeading(instance_.logStart, "@T4");
    data::Table* t = ctx_.table(destinationTable(instance_.destination));
    // A trial open, closed again at once: a table that cannot be opened is reported before the
    // user spends time on the mapping.
    if (t->access().open() != data::LevelBenign) {
        Message("Could not open file :" + (t->fileError().empty() ? t->errorText() : t->fileError()));
        return false;
    }
    t->access().close();
    options_ = WizardOptions();
    options_.load();
    source_ = {{1, "Click on FIRST button"}};
    buildDestList();
    // Set last, so that end() does not write options to the INI file for a session whose begin()
    // failed before loading them.
    began_ = true;
    return true;
}

void WizardSession::end()
{
    // The run is ended before the reader is closed, and the options are saved once: began_ is
    // cleared below, so a second end() does not write them again.
    if (runState_ == RunState::Running)
        cancelRun();
    reader_.close();
    if (began_)
        options_.save();
    began_ = false;
}

void WizardSession::buildDestList()
{
    dest_.clear();
    for (const auto& f : instance_.fields) {
        DestField d;
        d.seq = f.seq;
        // The text is cut after upper-casing, and mapByName() treats the source text the same way.
        // "Provisionsprozentsatz (Direktgeschäft)" becomes "PROVISIONSPROZENTSATZ (DIREKTG", which
        // still differs from the online rate's "PROVISIONSPROZENTSATZ (ONLINEG" within the 30
        // characters.
        d.desc = f.offered ? cut(upper(f.text), 30) : std::string("9999");
        dest_.push_back(d);
    }
}

std::vector<const DestField*> WizardSession::shownDestFields() const
{
    // The pointers lead into dest_ and are valid only until buildDestList() fills it anew.
    std::vector<const DestField*> out;
    for (const auto& d : dest_)
        if (!d.hidden())
            out.push_back(&d);
    return out;
}

DestField* WizardSession::dest(int seq)
{
    // Looks for the field number, not the position; nullptr when the instance has no such field.
    for (auto& d : dest_)
        if (d.seq == seq)
            return &d;
    return nullptr;
}

bool WizardSession::openSource()
{
    if (blank(options_.fileName)) {
        Beep();
        return false;
    }
    // The options are sent only after a successful open. A failure has already been shown to the
    // user when false comes back, so callers add no message of their own.
    if (!reader_.open(options_.fileName)) {
        Message(std::string(reader_.missing() ? "Error opening: " : "Error: ") + clip(options_.fileName) + "|Error: "
                    + clip(reader_.error()),
                "Error opening file!", Icon::Exclamation, BtnAbort);
        return false;
    }
    reader_.sendOption(endOfRecordOption(options_.endOfRecord));
    // A separator name that is not in the list leaves the comma in place.
    char sep = ',';
    for (const auto& s : separators())
        if (options_.separator == s.name)
            sep = s.character;
    reader_.setSeparator(sep);
    reader_.setQuotes(options_.quotes);
    reader_.setOemToAnsi(options_.oemToAnsi);
    return true;
}

namespace {
// The End of Record choice (0 CRLF, 1 CR, 2 LF) of the line ends a file has most; -1 for none.
int endOfRecordFound(const SourceReader::LineEnds& e)
{
    if (!e.any())
        return -1;
    // A tie goes to CRLF first, then to LF. With 5 LF, 2 CR and no CRLF the result is 2; with 3
    // CRLF and 3 LF it is 0.
    if (e.crlf >= e.lf && e.crlf >= e.cr)
        return 0;
    return e.lf >= e.cr ? 2 : 1;
}
const char* const kEndOfRecordNames[] = {"CRLF", "CR", "LF"};
} // namespace

bool WizardSession::readFirst()
{
    if (!openSource())
        return false;
    // The line end is proposed once per file name. When the same file is read again, the choice
    // the user has made since then stands. openSource() has already sent the former choice, so the
    // found one must be sent again before the first record is read.
    if (options_.fileName != proposedFor_) {
        proposedFor_ = options_.fileName;
        if (int found = endOfRecordFound(reader_.lineEnds()); found >= 0) {
            options_.endOfRecord = found;
            reader_.sendOption(endOfRecordOption(found));
        }
    }
    // Two cases give no record: a read error, reported with the reader's text, and a file without
    // any record.
    if (!reader_.readAt(0)) {
        if (reader_.failed())
            Message("Error: " + clip(options_.fileName) + "|Error: " + clip(reader_.error()), "Error opening file!",
                    Icon::Exclamation, BtnAbort);
        else
            Message("1) Error on Get(ImpFile) Die Datei enthält keinen Datensatz.");
        return false;
    }
    samplePos_ = 0;
    hasSample_ = true;
    buildSourceList();
    return true;
}

bool WizardSession::readNext()
{
    if (!hasSample_) {
        Beep();
        return false;
    }
    // The reader is first put back on the sample record, since it may have moved in the meantime.
    // If no record follows, it is put back once more, so that its fields match the source list
    // still shown.
    reader_.readAt(samplePos_);
    if (!reader_.next()) {
        Beep();
        reader_.readAt(samplePos_);
        return false;
    }
    samplePos_ = reader_.position();
    buildSourceList();
    return true;
}

void WizardSession::buildSourceList()
{
    source_.clear();
    const auto& f = reader_.fields();
    int last = 0;
    // Searches backwards for the last field with content, so only blank fields at the end are
    // dropped. A record "4711;;Test;" gives the entries 1 to 3, with an empty 2, and the numbers
    // still match the columns.
    for (int i = int(f.size()); i >= 1; --i)
        if (!blank(f[size_t(i - 1)])) {
            last = i;
            break;
        }
    for (int i = 1; i <= last; ++i)
        source_.push_back({i, cut(f[size_t(i - 1)], 60)});
}

bool WizardSession::link(int sourceSeq, int destSeq)
{
    std::string text;
    for (const auto& s : source_)
        if (s.seq == sourceSeq)
            text = s.desc;
    bool moved = false;
    // A source field feeds one destination at most, because map_ holds a single destination per
    // source. If source 4 is linked to field 2 and then to field 3, field 2 is cleared and the
    // result is true, which tells the caller that a link moved.
    for (auto& d : dest_)
        if (d.sourceSeq == sourceSeq && d.seq != destSeq) {
            d.sourceSeq = 0;
            d.sourceDesc.clear();
            moved = true;
            break;
        }
    if (DestField* d = dest(destSeq)) {
        d->sourceSeq = sourceSeq;
        d->sourceDesc = cut(clip(text), 30);
    }
    return moved;
}

void WizardSession::unlink(int destSeq)
{
    if (DestField* d = dest(destSeq)) {
        d->sourceSeq = 0;
        d->sourceDesc.clear();
    }
}

void WizardSession::setOverride(int destSeq, const std::string& text)
{
    // A blank text takes the override away again. The link of the field is not touched by either,
    // so it counts again once the override is gone.
    if (DestField* d = dest(destSeq))
        d->override_ = cut(text, 60);
}

void WizardSession::mapByName()
{
    // Compares the texts of the current sample record with the field names, so it finds something
    // only while the sample is the line with the column names. Fields without a match keep the
    // link they had; if two columns carry the same name, the later one wins.
    for (const auto& s : source_) {
        std::string key = clip(cut(upper(s.desc), 30));
        for (auto& d : dest_)
            if (clip(d.desc) == key) {
                d.sourceSeq = s.seq;
                d.sourceDesc = cut(clip(s.desc), 30);
                break;
            }
    }
}

// ---------------------------------------------------------------- layouts

std::vector<LayoutInfo> WizardSession::layouts()
{
    std::vector<LayoutInfo> out;
    auto& L = ctx_.IMPL;
    if (L.access().open() != data::LevelBenign)
        return out;
    // The stored name has 20 characters, so the comparison uses the cut form, as saveLayout() does
    // when writing. The label "QAVArtikelAusschluss" just fits with its 20.
    const std::string mine = cut(destinationName(kind_), 20);
    L.setFirst(L.k_Filename);
    for (L.next(); L.errorCode() == data::NoError; L.next())
        if (clip(L.Filename.str()) == mine)
            out.push_back({int32_t(L.Sysid), clip(L.Filename.str()), clip(L.SourceFile.str()), clip(L.Type.str()),
                           L.DESCRIPTION.str()});
    L.access().close();
    return out;
}

bool WizardSession::saveLayout(const std::string& description, bool askOverwrite)
{
    if (blank(description))
        return false;
    // Only this destination's layouts count: another wizard's layout of the same
    // description is never overwritten.
    int32_t match = 0;
    // layouts() opens, walks through and closes IMPL itself, so it is called before this method
    // opens the table. With several layouts of the same description the last one listed is taken.
    for (const auto& l : layouts())
        if (clip(l.description) == clip(description))
            match = l.sysid;
    bool overwrite = false;
    if (match && askOverwrite)
        overwrite = Message("Eine Layout-Beschreibung mit diesem Namen gibt es bereits. Soll das Layout "
                            "überschrieben (Ja) oder neu angelegt werden (Nein)?",
                            "Layout speichern", Icon::Exclamation, BtnYes | BtnNo)
                    == BtnYes;
    auto& L = ctx_.IMPL;
    auto& S = ctx_.SUBIM;
    if (L.access().open() != data::LevelBenign || S.access().open() != data::LevelBenign)
        return false;
    int32_t sysid = match;
    bool ok = true;
    // Overwriting keeps the layout's Sysid and its row in IMPL as they are and replaces only the
    // field lines in SUBIM. Otherwise a new IMPL row is added, and its Sysid is used for the lines
    // below.
    if (overwrite) {
        S.setFilter("Sysid = ?", {Value(int64_t(sysid))});
        for (S.setFirst(S.k_sysid), S.next(); S.errorCode() == data::NoError; S.setFirst(S.k_sysid), S.next())
            S.access().deleteRecord(false);
        S.setFilter({});
    } else {
        L.clear();
        if (L.access().primeRecord() != data::LevelBenign) {
            L.access().close();
            S.access().close();
            return false;
        }
        L.DESCRIPTION = description;
        L.Filename = cut(destinationName(kind_), 20);
        L.SourceFile = upper(options_.fileName);
        L.Type = "ASCII";
        ok = L.access().insert() == data::LevelBenign;
        sysid = int32_t(L.Sysid);
    }
    // Unlinked fields get a line too, with SourceSeq 0. Retrieving the layout later thereby
    // removes a link the user has made on such a field, instead of leaving it.
    for (const auto& d : dest_) {
        if (!ok)
            break;
        S.clear();
        S.Sysid = sysid;
        S.DestfSeq = d.seq;
        S.SourceSeq = d.sourceSeq;
        S.Override = d.override_;
        ok = S.access().insert() == data::LevelBenign;
    }
    L.access().close();
    S.access().close();
    return ok;
}

bool WizardSession::retrieveLayout(int32_t sysid)
{
    auto& S = ctx_.SUBIM;
    if (S.access().open() != data::LevelBenign)
        return false;
    for (auto& d : dest_) {
        S.clear();
        S.DestfSeq = d.seq;
        S.Sysid = sysid;
        // A field for which the layout has no line keeps its present link and override.
        if (S.access().tryFetch(S.k_DestfSeq) != data::LevelBenign)
            continue;
        d.sourceSeq = int(S.SourceSeq);
        d.override_ = clip(S.Override.str());
        d.sourceDesc.clear();
        if (d.sourceSeq == 0)
            continue;
        // The number is checked against the current sample record, so the source file should be
        // read before a layout is retrieved. A number the sample does not have is reported and the
        // link dropped; the override of that field stays.
        auto it = std::find_if(source_.begin(), source_.end(), [&](const SourceField& s) { return s.seq == d.sourceSeq; });
        if (it != source_.end()) {
            d.sourceDesc = cut(clip(it->desc), 30);
        } else {
            Message("No. " + std::to_string(d.sourceSeq)
                        + ": While retrieving a saved layout an unsuccessful attemptto find this field No. in the "
                          "Source File was made.",
                    "Source File Field Not Found!", Icon::Exclamation);
            d.sourceSeq = 0;
        }
    }
    S.access().close();
    return true;
}

bool WizardSession::deleteLayout(int32_t sysid)
{
    auto& L = ctx_.IMPL;
    auto& S = ctx_.SUBIM;
    if (L.access().open() != data::LevelBenign || S.access().open() != data::LevelBenign)
        return false;
    L.clear();
    L.Sysid = sysid;
    // The layout row goes first; if it is not found or cannot be deleted, its field lines remain
    // untouched.
    bool ok = L.access().tryFetch(L.k_sysid) == data::LevelBenign && L.access().deleteRecord(false) == data::LevelBenign;
    // Its field lines go with it.
    if (ok) {
        S.setFilter("Sysid = ?", {Value(int64_t(sysid))});
        // Each deletion changes the set being walked, so the loop goes back to the first remaining
        // line every time. The test of ok ends it when a deletion fails; otherwise the same line
        // would come up again and again.
        for (S.setFirst(S.k_sysid), S.next(); ok && S.errorCode() == data::NoError; S.setFirst(S.k_sysid), S.next())
            ok = S.access().deleteRecord(false) == data::LevelBenign;
        S.setFilter({});
    }
    L.access().close();
    S.access().close();
    return ok;
}

bool WizardSession::updateLayout(const LayoutInfo& layout)
{
    auto& L = ctx_.IMPL;
    if (L.access().open() != data::LevelBenign)
        return false;
    L.clear();
    L.Sysid = layout.sysid;
    bool ok = L.access().tryFetch(L.k_sysid) == data::LevelBenign;
    if (ok) {
        // Stored in upper case because layouts() compares it with the upper-case destination name.
        // A layout given another destination disappears from this wizard's list.
        L.Filename = upperAscii(layout.destination);
        L.SourceFile = layout.sourceFile;
        L.Type = layout.type;
        L.DESCRIPTION = layout.description;
        ok = L.access().update() == data::LevelBenign;
    }
    L.access().close();
    return ok;
}

// ---------------------------------------------------------------- the run

bool WizardSession::startRun() { return prepareRun() && beginRun(ctx_); }

bool WizardSession::prepareRun()
{
    // Only links count here: a mapping made of overrides alone is turned away.
    bool linked = std::any_of(dest_.begin(), dest_.end(), [](const DestField& d) { return d.sourceSeq != 0; });
    if (!linked) {
        Message("Before starting the import you must \"Drag\" over theSource File fields you want to import and "
                "\"Drop\" them on to the relevant field.",
                "No Fields Selected!");
        return false;
    }
    // Turns the links around for the run: map_ leads from source number to destination number, so
    // source 3 linked to field 2 gives map_[3] = 2, and 0 means not linked. A field with an
    // override is left out of map_ and marked in overridden_. Both are fixed from here on, so
    // prepareRun() must come before beginRun().
    map_.assign(256, 0);
    overridden_.assign(256, false);
    for (const auto& d : dest_) {
        if (!blank(d.override_))
            overridden_[size_t(std::clamp(d.seq, 0, 255))] = true;
        else if (d.sourceSeq > 0 && d.sourceSeq < 256)
            map_[size_t(d.sourceSeq)] = d.seq;
    }
    return true;
}

bool WizardSession::beginRun(data::DataContext& runCtx)
{
    // Separator and quotes as they stand now; the file stays as "&First" opened it.
    if (!reader_.isOpen() && !openSource())
        return false;
    for (const auto& s : separators())
        if (options_.separator == s.name)
            reader_.setSeparator(s.character);
    reader_.setQuotes(options_.quotes);
    // An end of record the file does not have would make the whole file one record, and
    // line ends of another kind beside it would join lines into one record.
    {
        const SourceReader::LineEnds e = reader_.lineEnds();
        const std::string& eor = reader_.endOfRecord();
        const bool crlf = eor == "\r\n", cr = eor == "\r", lf = eor == "\n";
        // LF and CR also occur within CRLF, so a CRLF file counts as having them. With 90 LF and
        // 10 CRLF, the choice LF passes, since each line has an LF, while the choice CRLF is
        // refused as mixed because of the 90 others. A file without any line end is let through as
        // a single record.
        const bool has = crlf ? e.crlf > 0 : cr ? e.cr + e.crlf > 0 : lf ? e.lf + e.crlf > 0 : true;
        const bool mixed = crlf ? e.cr + e.lf > 0 : cr ? e.lf > 0 : lf ? e.cr > 0 : false;
        if (e.any() && (!has || mixed)) {
            const int found = endOfRecordFound(e);
            std::string text = "Die Zeilenenden der Datei wurden nicht verstanden: ";
            if (!has)
                text += std::string("das gewählte Satzende (End of Record) kommt in der Datei nicht vor, ihre Zeilen ")
                        + "enden mit " + kEndOfRecordNames[found] + ".||Bitte das Satzende " + kEndOfRecordNames[found]
                        + " wählen und mit \"&First\" neu lesen.";
            else
                text += "sie enden gemischt (CRLF: " + std::to_string(e.crlf) + ", LF: " + std::to_string(e.lf)
                        + ", CR: " + std::to_string(e.cr) + "); Zeilen mit einem anderen Ende als dem gewählten "
                        "würden zu einem Datensatz zusammengezogen.||Bitte die Datei mit einheitlichen "
                        "Zeilenenden speichern.";
            Message(text, instance_.questionTitle, Icon::Exclamation);
            return false;
        }
    }
    // The estimate: the file's size by the second record's length.
    reader_.rewind();
    // Serves the progress display only. A file of 10000 bytes whose second record is 50 long is
    // taken as 200 records; with fewer than two records the estimate stays 0 and step() leaves the
    // progress alone. The reader is rewound afterwards so that the run starts at the first record.
    estimate_ = 0;
    if (reader_.next() && reader_.next() && reader_.length() > 0)
        estimate_ = reader_.fileSize() / reader_.length();
    reader_.rewind();
    batch_ = std::make_unique<ImportBatch>(runCtx, instance_.destination);
    // From here on the transaction is open and, if asked for, the table emptied within it. On
    // failure the state is not set to Running, so step() would do nothing.
    if (!batch_->begin(emptyOnStart_)) {
        Message("Could not open file :" + batch_->error());
        batch_.reset();
        return false;
    }
    // Taken once per run, so all rows carry the same date even if the run passes midnight.
    remark_ = importRemark();
    // The run's own copy, taken once: the settings form may change the global meanwhile.
    severalAgents_ = masterdata::OrganisationSettings::fromGlobals().severalAgentsPerCustomer;
    skipPending_ = options_.skipFirst;
    skippedFirst_ = false;
    tally_ = RunTally();
    handed_ = readCount_ = 0;
    progress_ = 0;
    runState_ = RunState::Running;
    return true;
}

void WizardSession::releaseRun()
{
    // The cancel commits, and it must come first: the destructor of ImportBatch rolls back what
    // was not committed. The batch is then dropped, which ends its use of the context given to
    // beginRun().
    if (runState_ == RunState::Running)
        cancelRun();
    batch_.reset();
}

WizardSession::RunState WizardSession::step(int records)
{
    // Handles at most the given number of records and returns, so the caller can refresh its
    // display or cancel between calls. Each way of ending a run changes runState_, which also
    // stops this loop.
    for (int i = 0; i < records && runState_ == RunState::Running; ++i) {
        if (!reader_.next()) {
            // next() gives false both at the end of the file and on a read error. Only the first
            // finishes the import; an error undoes it, or a half-read file would be stored as
            // complete.
            if (reader_.failed()) {
                failRun(reader_.error() + ": " + options_.fileName, true);
                break;
            }
            finishRun();
            break;
        }
        ++readCount_;
        // With an estimate of 200, the 50th record gives 25. The estimate may be too low, hence
        // the cap at 100.
        if (progress_ < 100 && estimate_ > 0)
            progress_ = int(std::min<int64_t>(100, readCount_ * 100 / estimate_));
        // The skipped record counts in readCount_ but not in handed_. The log therefore numbers
        // the first data record as Satz 2, and the limit of maxImport is not used up by the
        // heading.
        if (skipPending_) {
            // Only the first record is skipped; the option stays as the user set it.
            skipPending_ = false;
            skippedFirst_ = true;
            continue;
        }
        if (!writeRecord())
            break;
        // Records that writeRecord() left out count towards maxImport as well, since it returns
        // true for them.
        ++handed_;
        if (options_.maxImport > 0 && handed_ >= options_.maxImport)
            finishRun();
    }
    return runState_;
}

void WizardSession::finishRun()
{
    progress_ = 100; // the run has read what it reads
    // Must be tested before the commit: after an emptying, a file without one usable record would
    // otherwise leave an empty table behind.
    if (tally_.taken == 0) {
        // Nothing to take: the table stays as it was, emptying and all; the records that
        // were skipped stay named in the log.
        batch_->rollback();
        const std::string noRecord = skippedFirst_ ? "Die Datei enthält keinen Datensatz außer dem übersprungenen ersten."
                                                   : "Die Datei enthält keinen Datensatz.";
        if (tally_.skipped > 0) {
            log_.commit();
            log_.writeNow("Import abgebrochen, es wurden keine Daten übernommen: "
                          + tally_.cause(noRecord, log_.fileName()));
        }
        runState_ = RunState::NothingTaken;
        if (beforeEndMessage_)
            beforeEndMessage_();
        Message(tally_.nothingTakenText(destinationTable(instance_.destination), noRecord, log_.fileName()),
                instance_.questionTitle, Icon::Exclamation);
        return;
    }
    // The table is committed before the log. If that fails, failRun() abandons the log lines, so
    // the log does not list rows as taken that were rolled back.
    if (!batch_->commit()) {
        failRun(batch_->error(), true);
        return;
    }
    // The rows are stored; a log that misses lines is no finished import.
    if (!log_.commit()) {
        runState_ = RunState::Failed;
        Message(incompleteLogText(destinationTable(instance_.destination), log_), instance_.questionTitle, Icon::Hand);
        return;
    }
    runState_ = RunState::Finished;
    if (beforeEndMessage_)
        beforeEndMessage_();
    Message(tally_.endText(log_.fileName()), instance_.questionTitle, Icon::Information);
}

void WizardSession::cancelRun()
{
    // Makes a second call harmless, for example from the destructor after end().
    if (runState_ != RunState::Running)
        return;
    // What was written stays, the emptying after "Ja" with it; the log lists those rows.
    if (!batch_->commit()) {
        failRun(batch_->error(), true);
        return;
    }
    // Set before the log is committed: the rows are stored by now, so the run stays Cancelled even
    // when the log turns out incomplete.
    runState_ = RunState::Cancelled;
    if (!log_.commit()) {
        Message(incompleteLogText(destinationTable(instance_.destination), log_), instance_.questionTitle, Icon::Hand);
        return;
    }
    if (beforeEndMessage_)
        beforeEndMessage_();
    Message(tally_.cancelText(destinationTable(instance_.destination), emptyOnStart_, log_.fileName()),
            instance_.questionTitle, Icon::Information);
}

void WizardSession::failRun(const std::string& text, bool showMessage)
{
    // Undoes the rows and the emptying together and gives up the collected log lines. Callers pass
    // showMessage as false when they explain the cause in a message of their own.
    batch_->rollback();
    log_.abandon(text);
    runState_ = RunState::Failed;
    if (showMessage)
        Message(batch_->commitUnknown()
                    ? data::unknownOutcomeText("der Import in die Tabelle " + destinationTable(instance_.destination))
                          + "||" + text
                    : "Der Import ist fehlgeschlagen; die Tabelle " + destinationTable(instance_.destination)
                          + " ist unverändert.||" + text,
                instance_.questionTitle, Icon::Hand);
}

// One record: mapped fields (a blank text leaves its field empty), then overrides, which
// win; then the instance's own checks, fields and log line.
void WizardSession::skipRecord(const std::string& line, bool nul)
{
    log_.add(line);
    tally_.skip(log_.fileName(), nul);
}

bool WizardSession::writeRecord()
{
    // Returns false only when the run has ended, so step() must not go on; a skipped record
    // returns true. The checks up to the switch come before any write, so a record they turn away
    // leaves nothing in the table.
    if (!reader_.problem().empty()) {
        // rfind with position 0 tests whether the text begins with "NUL-Zeichen"; the tally is
        // told about such records separately.
        skipRecord("Datensatz übersprungen: Satz " + std::to_string(readCount_) + " (" + reader_.problem() + ")",
                   reader_.problem().rfind("NUL-Zeichen", 0) == 0);
        return true;
    }
    // A record of one field where later fields are linked: a file of another separator.
    if (reader_.fields().size() == 1
        && std::any_of(map_.begin() + std::min<ptrdiff_t>(2, ptrdiff_t(map_.size())), map_.end(), [](int d) { return d != 0; })) {
        skipRecord("Datensatz übersprungen: Satz " + std::to_string(readCount_) + " (kein Trennzeichen "
                   + options_.separator + " im Datensatz)");
        return true;
    }
    // Indexed by field number, with slot 0 unused. A number outside the range gets the static
    // dummy, which is emptied on each call, so reading it gives no value and writing to it has no
    // effect.
    std::vector<std::optional<std::string>> value(dest_.size() + 2);
    auto slot = [&](int seq) -> std::optional<std::string>& {
        static std::optional<std::string> none;
        none.reset();
        return seq >= 1 && size_t(seq) < value.size() ? value[size_t(seq)] : none;
    };
    int highestSource = std::min<int>(kMaxFields, int(map_.size()) - 1);
    for (int s = 1; s <= highestSource; ++s)
        if (int d = map_[size_t(s)]; d && !blank(reader_.field(s)))
            slot(d) = clip(reader_.field(s));
    // Runs after the linked fields so that the override stands, also where the record's own cell
    // is blank.
    for (const auto& d : dest_)
        if (d.seq < int(overridden_.size()) && overridden_[size_t(d.seq)])
            slot(d.seq) = clip(d.override_);
    auto text = [&](int seq) { return slot(seq).value_or(std::string()); };
    // Fields filled in this run (linked or overridden): written on update too.
    auto filled = [&](int seq) {
        for (const auto& d : dest_)
            if (d.seq == seq)
                return d.sourceSeq != 0 || !blank(d.override_);
        return false;
    };

    // A key never holds a line end (a quoted cell with a line break).
    const int keySeqs[] = {2, instance_.destination == Destination::AgentCustomer ? 3 : 2};
    for (int seq : keySeqs)
        if (text(seq).find_first_of("\r\n") != std::string::npos) {
            skipRecord("Datensatz übersprungen: Satz " + std::to_string(readCount_) + " (Zeilenumbruch im Schlüsselfeld "
                       + clip(dest(seq)->desc) + ")");
            return true;
        }
    WriteResult r;
    std::string line;
    switch (instance_.destination) {
    case Destination::ArticleExclusion: {
        // Brought into the stored form before it is used, so the log names the number as the table
        // has it: one of 35 characters appears with its first 30.
        std::string number = storedNumber(text(2));
        line = "Datensatz anlegen/ aktualisieren: " + number;
        r = batch_->writeExclusion(number, remark_);
        break;
    }
    case Destination::ArticleRate: {
        std::string number = storedNumber(text(2));
        RateValues rates;
        const std::pair<int, std::optional<double>*> rateFields[] = {{3, &rates.direct}, {4, &rates.online}, {6, &rates.fixed}};
        for (auto [seq, target] : rateFields) {
            // A rate that is neither linked nor overridden stays unset, and writeRate() then keeps
            // the stored value. Setting it to 0 here would wipe rates the file says nothing about.
            if (!filled(seq))
                continue;
            double v = 0;
            // One unreadable rate skips the whole record, including its valid rates, and the
            // import goes on.
            if (!parseNumber(text(seq), v)) {
                skipRecord("Datensatz übersprungen: " + number + " (\"" + text(seq) + "\" ist keine Zahl)");
                return true;
            }
            *target = v;
        }
        // Rates that are not set are logged as 0, even where the row keeps another stored value.
        line = "Datensatz anlegen/ aktualisieren: " + number + "/ " + numberText(rates.direct.value_or(0)) + "/ "
               + numberText(rates.online.value_or(0));
        r = batch_->writeRate(number, rates, remark_);
        break;
    }
    case Destination::AgentCustomer: {
        std::string customer = storedNumber(text(3));
        // Unlike an unreadable rate, a missing customer or an unknown agent ends the import and
        // undoes all of it, because failRun() rolls back the rows already written.
        if (customer.empty()) {
            failRun("Kundennummer fehlt", false);
            Message("Das Schlüsselfeld Kundennummer muss in der CSV-Datei einen Wert enthalten.|Bitte Importdatei "
                    "und Mapping prüfen.",
                    "Abbruch");
            return false;
        }
        // The agent number is the text of the column mapped to the agent (or its override).
        std::string agentNumber = text(2);
        int32_t agent = batch_->agentId(agentNumber);
        if (agent == 0) {
            failRun("Berater " + agentNumber + " nicht gefunden", false);
            Message("Das Schlüsselfeld Beraternummer muss in der CSV-Datei einen Wert enthalten bzw. in "
                    "Beratertabelle enthalten sein.|Bitte Importdatei und Mapping prüfen.",
                    "Abbruch");
            return false;
        }
        // Written before the log line is put together, since the line's wording depends on the
        // outcome.
        r = batch_->writeAssignment(agent, customer, severalAgents_);
        line = "Kunde " + customer + " zum Berater " + agentNumber
               + (r.outcome == WriteOutcome::Updated   ? " aktualisiert"
                  : r.outcome == WriteOutcome::Refused ? " nicht zugeordnet, von der Datenbank abgewiesen: " + r.reason
                                                       : " zugeordnet");
        break;
    }
    }
    switch (r.outcome) {
    case WriteOutcome::Added:
    case WriteOutcome::Updated:
        log_.add(line);
        tally_.take();
        return true;
    case WriteOutcome::Refused:
        // The line of an assignment already contains the reason for the refusal; for articles it
        // is added here.
        skipRecord(instance_.destination == Destination::AgentCustomer ? line : line + " - abgewiesen: " + r.reason);
        return true;
    case WriteOutcome::Failed:
        // The batch cannot go on after this outcome, so the run ends here, and false keeps step()
        // from counting the record.
        failRun(r.reason, true);
        return false;
    }
    return true;
}

} // namespace qav::import

// Files as Windows ERPs, Excel and editors write them, through the three fixed imports and
// the three wizard instances, with "Ja" and without: every file either imports each of its
// records byte-right (no line end in any stored key) with one message of what was taken,
// or leaves the table's rows as they were with one message that names the cause.
#include "tests/import/ImportFixture.h"
#include "tests/import/TextBytes.h"

#include <algorithm>

#include "import/FixedImport.h"
#include "import/Wizard.h"
#include "runtime/FixedText.h"

using namespace qav;
using namespace qav::import;
using qav::import::test::ImportTest;
using qav::import::test::cp1252;
using qav::import::test::utf16;

namespace {

// ---------------------------------------------------------------- writing the files

enum class Coding { Cp1252, Utf8, Utf8Bom, Utf16LE, Utf16BE, Utf8WithOneCp1252Line };
enum class Ends { CR, LF, CRLF, Mixed };
// How the lines' fields stand: as plain ";" fields, with a quoted note column holding a
// line break (as Excel writes a cell with Alt+Enter), with such a break in the second
// record's key, or separated by commas or TABs.
enum class Shape { Plain, QuotedBreakInNote, QuotedBreakInKey, Comma, Tab };

struct FileCase {
    const char* name;
    Coding coding;
    Ends ends;
    Shape shape;
};

const FileCase kFiles[] = {
    {"cp1252_cr", Coding::Cp1252, Ends::CR, Shape::Plain},
    {"cp1252_lf", Coding::Cp1252, Ends::LF, Shape::Plain},
    {"cp1252_crlf", Coding::Cp1252, Ends::CRLF, Shape::Plain},
    {"cp1252_mixed", Coding::Cp1252, Ends::Mixed, Shape::Plain},
    {"utf8", Coding::Utf8, Ends::CRLF, Shape::Plain},
    {"utf8_bom", Coding::Utf8Bom, Ends::CRLF, Shape::Plain},
    {"utf16le_bom", Coding::Utf16LE, Ends::CRLF, Shape::Plain},
    {"utf16be_bom", Coding::Utf16BE, Ends::CRLF, Shape::Plain},
    {"utf8_one_cp1252_line", Coding::Utf8WithOneCp1252Line, Ends::LF, Shape::Plain},
    {"quoted_break_in_note", Coding::Cp1252, Ends::CRLF, Shape::QuotedBreakInNote},
    {"quoted_break_in_key", Coding::Cp1252, Ends::CRLF, Shape::QuotedBreakInKey},
    {"comma", Coding::Cp1252, Ends::CRLF, Shape::Comma},
    {"tab", Coding::Utf8, Ends::CRLF, Shape::Tab},
};

// The names whose bytes must arrive as written.
const std::vector<std::string> kNames = {"Müller & Söhne", "Straße-1", "BE1002", "Preis€5"};

enum class Target { FixedAgents, FixedRates, FixedExclusions, WizardAgents, WizardRates, WizardExclusions };
const char* targetName(Target t)
{
    const char* names[] = {"fixed_agents", "fixed_rates", "fixed_exclusions",
                           "wizard_agents", "wizard_rates", "wizard_exclusions"};
    return names[int(t)];
}
bool isWizard(Target t) { return t >= Target::WizardAgents; }
Destination destinationOf(Target t)
{
    switch (t) {
    case Target::FixedAgents:
    case Target::WizardAgents: return Destination::AgentCustomer;
    case Target::FixedRates:
    case Target::WizardRates: return Destination::ArticleRate;
    default: return Destination::ArticleExclusion;
    }
}

// The file's lines (UTF-8, before coding): a heading and one line per name.
std::vector<std::string> fileLines(Target t, Shape shape)
{
    const Destination d = destinationOf(t);
    const char sep = shape == Shape::Comma ? ',' : shape == Shape::Tab ? '\t' : ';';
    auto join = [&](std::vector<std::string> fields) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i)
            line += (i ? std::string(1, sep) : std::string()) + fields[i];
        return line;
    };
    // An exclusion file of another delimiter has a remark column beside the number.
    const bool remark = sep != ';';
    std::vector<std::string> lines;
    lines.push_back(d == Destination::AgentCustomer ? join({"Vertreter", "Kunde"})
                    : d == Destination::ArticleRate ? join({"Artikel", "P1", "P2", "Fest"})
                    : remark                        ? join({"Artikelnummer", "Bemerkung"})
                                                    : "Artikelnummer");
    for (size_t i = 0; i < kNames.size(); ++i) {
        std::string key = kNames[i];
        if (shape == Shape::QuotedBreakInKey && i == 1)
            key = "\"Q\r\n2\"";
        const std::string rate = shape == Shape::Comma ? "\"1.234,56\"" : std::to_string(2 * i + 1) + ",5";
        lines.push_back(d == Destination::AgentCustomer ? join({i % 2 ? "V2" : "V1", key})
                        : d == Destination::ArticleRate ? join({key, rate, "2", "0"})
                        : remark                        ? join({key, "x"})
                                                        : key);
    }
    if (shape == Shape::QuotedBreakInNote) {
        lines[0] += ";Notiz";
        for (size_t i = 1; i < lines.size(); ++i)
            lines[i] += i == 2 ? ";\"Zeile 1\r\nZeile 2\"" : ";\"-\"";
    }
    return lines;
}

std::string fileBytes(const std::vector<std::string>& lines, const FileCase& f)
{
    const char* mixed[] = {"\r\n", "\n", "\r"};
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string end = f.ends == Ends::CR ? "\r" : f.ends == Ends::LF ? "\n" : f.ends == Ends::CRLF ? "\r\n"
                                                                                                   : mixed[i % 3];
        std::string line = lines[i] + end;
        text += f.coding == Coding::Utf8WithOneCp1252Line && i == 2 ? cp1252(line) : line;
    }
    switch (f.coding) {
    case Coding::Cp1252: return cp1252(text);
    case Coding::Utf8Bom: return "\xEF\xBB\xBF" + text;
    case Coding::Utf16LE: return utf16(text, true);
    case Coding::Utf16BE: return utf16(text, false);
    default: return text;
    }
}

// ---------------------------------------------------------------- what each run must give

enum class Outcome { AllTaken, KeyRecordRefused, NothingChanged };

Outcome expected(Target t, const FileCase& f)
{
    if (f.shape == Shape::Comma || f.shape == Shape::Tab)
        return Outcome::NothingChanged;
    if (f.shape == Shape::QuotedBreakInKey)
        return Outcome::KeyRecordRefused;
    // The wizard reads records up to the end of record chosen; lines that end otherwise
    // beside it would be joined, so it refuses the file.
    if (isWizard(t) && f.ends == Ends::Mixed)
        return Outcome::NothingChanged;
    return Outcome::AllTaken;
}

// The words of the one message that names the cause.
std::string expectedCause(Target t, const FileCase& f)
{
    if (isWizard(t))
        return f.ends == Ends::Mixed ? "Zeilenenden der Datei wurden nicht verstanden" : "übersprungen";
    if (t == Target::FixedExclusions)
        return "Kopfzeile (Zeile 1) ist mit Kommas getrennt";
    return "Zeile 3 enthält kein ; als Trennzeichen";
}

struct Table {
    const char* name;
    const char* key;
};
Table tableOf(Destination d)
{
    switch (d) {
    case Destination::AgentCustomer: return {"QAVVertreterKunde", "cKundenNr"};
    case Destination::ArticleRate: return {"QAVArtikelProvision", "cArtikelNr"};
    default: return {"QAVArtikelAusschluss", "cArtikelNr"};
    }
}

class ImportFilesTest : public ImportTest {
protected:
    void SetUp() override
    {
        agent(10, "V1");
        agent(20, "V2");
        GLO().DoppelterKunde = 0;
    }
    // The rows a run starts from.
    void seed(Destination d) const
    {
        for (const char* t : {"QAVVertreterKunde", "QAVArtikelProvision", "QAVArtikelAusschluss"})
            tenant.exec(std::string("DELETE FROM ") + t);
        for (int i = 1; i <= 3; ++i) {
            const std::string id = std::to_string(i), key = "'ALT" + id + "'";
            if (d == Destination::AgentCustomer)
                tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (" + id + ", 10, " + key + ")");
            else if (d == Destination::ArticleRate)
                tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz) VALUES (" + id + ", " + key
                            + ", 9)");
            else
                tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (" + id + ", " + key + ")");
        }
    }
    // The stored keys, sorted, each in hex so that a byte out of place shows.
    std::vector<std::string> keys(Destination d) const
    {
        const Table t = tableOf(d);
        std::string all = value(std::string("SELECT group_concat(hex(") + t.key + "), '|') FROM (SELECT " + t.key
                                + " FROM " + t.name + " ORDER BY " + t.key + ")");
        std::vector<std::string> out;
        for (size_t at = 0; !all.empty();) {
            size_t bar = all.find('|', at);
            out.push_back(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        return out;
    }
    static std::vector<std::string> hexKeys(std::vector<std::string> names)
    {
        std::vector<std::string> out;
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            std::string h;
            for (unsigned char c : n) {
                char b[3];
                std::snprintf(b, sizeof b, "%02X", c);
                h += b;
            }
            out.push_back(h);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void runFixed(Target t, const std::string& path, bool ja)
    {
        const FixedKind kind = t == Target::FixedAgents ? FixedKind::AgentCustomer
            : t == Target::FixedRates                 ? FixedKind::ArticlesWithCommission
                                                      : FixedKind::ArticlesWithoutCommission;
        FixedImport run(ctx, kind);
        run.deleteLog();
        run.writeStartLines();
        if (run.start(path, ja))
            while (run.step() == FixedImport::State::Running) {
            }
    }
    void runWizard(Target t, const std::string& path, bool ja, const std::string& separator)
    {
        const WizardKind kind = t == Target::WizardAgents ? WizardKind::AgentCustomer
            : t == Target::WizardRates                  ? WizardKind::ArticleRate
                                                        : WizardKind::ArticleExclusion;
        WizardSession w(ctx, kind);
        ASSERT_TRUE(w.begin(ja));
        w.options().fileName = path;
        w.options().separator = separator;
        w.options().skipFirst = true;
        ASSERT_TRUE(w.readFirst());
        if (kind == WizardKind::AgentCustomer) {
            w.link(1, 2);
            w.link(2, 3);
        } else {
            w.link(1, 2);
            if (kind == WizardKind::ArticleRate) {
                w.link(2, 3);
                w.link(3, 4);
            }
        }
        if (w.startRun())
            while (w.step() == WizardSession::RunState::Running) {
            }
        w.end();
    }
};

TEST_F(ImportFilesTest, EachFileImportsEveryRecordByteRightOrChangesNothingWithTheCause)
{
    const Target targets[] = {Target::FixedAgents,  Target::FixedRates,  Target::FixedExclusions,
                              Target::WizardAgents, Target::WizardRates, Target::WizardExclusions};
    for (Target t : targets)
        for (const FileCase& f : kFiles) {
            const bool delimiterCase = f.shape == Shape::Comma || f.shape == Shape::Tab;
            const Destination d = destinationOf(t);
            // The other delimiters are the rates import's case (and a comma file the fixed
            // exclusion import's); a wizard is told its separator, so it meets them only
            // with its "SEMICOLON".
            if (delimiterCase && d != Destination::ArticleRate && !(f.shape == Shape::Comma && t == Target::FixedExclusions))
                continue;
            for (bool ja : {true, false}) {
                SCOPED_TRACE(std::string(targetName(t)) + " / " + f.name + (ja ? " / Ja" : " / OK"));
                seed(d);
                const std::vector<std::string> before = keys(d);
                const std::string path = file(std::string(f.name) + ".csv", fileBytes(fileLines(t, f.shape), f));
                messages.recorder.clear();
                if (isWizard(t))
                    runWizard(t, path, ja, "SEMICOLON");
                else
                    runFixed(t, path, ja);

                const std::vector<std::string> after = keys(d);
                const std::vector<std::string> shown = messages.recorder.texts();
                ASSERT_EQ(shown.size(), 1u) << "one message, and only one";
                const Outcome outcome = expected(t, f);
                if (outcome == Outcome::NothingChanged) {
                    EXPECT_EQ(after, before) << "the table's rows as they were";
                    EXPECT_NE(shown[0].find(expectedCause(t, f)), std::string::npos) << shown[0];
                    continue;
                }
                std::vector<std::string> names = kNames;
                if (outcome == Outcome::KeyRecordRefused)
                    names.erase(names.begin() + 1);
                if (!ja)
                    names.insert(names.end(), {"ALT1", "ALT2", "ALT3"});
                EXPECT_EQ(after, hexKeys(names)) << "every record byte-right, nothing else";
                const Table tb = tableOf(d);
                EXPECT_EQ(count(tb.name, std::string(tb.key) + " LIKE '%' || char(13) || '%' OR " + tb.key
                                             + " LIKE '%' || char(10) || '%'"),
                          0);
                const std::string taken = outcome == Outcome::AllTaken ? "4 Datensätze übernommen, 0 übersprungen"
                                                                       : "3 Datensätze übernommen, 1 übersprungen";
                EXPECT_NE(shown[0].find("Import beendet: " + taken), std::string::npos) << shown[0];
                if (d == Destination::ArticleRate) {
                    EXPECT_EQ(value("SELECT sum(ProvSatz) FROM QAVArtikelProvision WHERE cArtikelNr NOT LIKE 'ALT%'"),
                              outcome == Outcome::AllTaken ? "18.0" : "14.5");
                }
            }
        }
}

// The wizard told the file's separator reads the other delimiters as any other file.
TEST_F(ImportFilesTest, TheWizardToldTheSeparatorReadsCommaAndTabFiles)
{
    for (auto [shape, separator] : {std::pair{Shape::Comma, "COMMA"}, std::pair{Shape::Tab, "TAB"}}) {
        SCOPED_TRACE(separator);
        seed(Destination::ArticleRate);
        const FileCase f{"other", Coding::Cp1252, Ends::CRLF, shape};
        messages.recorder.clear();
        runWizard(Target::WizardRates, file("other.csv", fileBytes(fileLines(Target::WizardRates, shape), f)), true,
                  separator);
        EXPECT_EQ(keys(Destination::ArticleRate), hexKeys(kNames));
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_NE(messages.recorder.texts()[0].find("Import beendet: 4 Datensätze übernommen"), std::string::npos);
    }
}

// A run that takes no record changes nothing, the emptying after "Ja" included, and says
// why in its one message; the records it skipped stay named in the log.
TEST_F(ImportFilesTest, ARunThatTakesNoRecordKeepsTheRowsAndNamesTheCause)
{
    struct Case {
        Target target;
        std::string bytes;
        const char* cause;
    };
    const Case cases[] = {
        {Target::FixedAgents, "Vertreter;Kunde\r\nV7;K1\r\nV8;K2\r\nV9;K3\r\n",
         "Alle 3 Datensätze wurden übersprungen (siehe Import.LOG)."},
        {Target::FixedAgents, "Vertreter;Kunde\r\n", "Die Datei enthält nach der Überschriftenzeile keinen Datensatz."},
        {Target::FixedAgents, "Vertreter;Kunde",
         "Die Datei besteht aus einer einzigen Zeile: ein Zeilenende (CR LF, LF oder CR) nach der Überschriftenzeile "
         "wurde nicht gefunden."},
        {Target::FixedRates, "Artikel;P1;P2;P3\nA1;x;2;3\n\"Q\n2\";1;2;3\n",
         "Alle 2 Datensätze wurden übersprungen (siehe ArtNrmProv.LOG)."},
        {Target::WizardExclusions, std::string("Artikel\r\nA\0001\r\nB\0002\r\n", 19),
         "Die Kodierung der Datei wurde nicht erkannt: alle 2 Datensätze enthalten NUL-Zeichen (siehe ArtNroProv.LOG)."},
        {Target::WizardAgents, "Vertreter;Kunde\r\n", "Die Datei enthält keinen Datensatz außer dem übersprungenen ersten."},
        {Target::WizardRates, "Artikel;P1;P2\r\nA1;x;1\r\n", "Der eine Datensatz wurde übersprungen (siehe ArtNrmProv.LOG)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(targetName(c.target)) + ": " + c.cause);
        const Destination d = destinationOf(c.target);
        seed(d);
        const std::vector<std::string> before = keys(d);
        messages.recorder.clear();
        const std::string path = file("nichts.csv", c.bytes);
        if (isWizard(c.target))
            runWizard(c.target, path, true, "SEMICOLON");
        else
            runFixed(c.target, path, true);
        EXPECT_EQ(keys(d), before);
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_EQ(messages.recorder.texts()[0], "Es wurden keine Daten übernommen; die Tabelle "
                                                    + std::string(tableOf(d).name) + " ist unverändert.||" + c.cause);
    }
    // The skipped records stay in the log, with the line that nothing was taken.
    auto log = lines("ArtNrmProv.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[log.size() - 2].find("\"x\" ist keine Zahl"), std::string::npos);
    EXPECT_EQ(log.back().rfind("Import abgebrochen, es wurden keine Daten übernommen: Der eine Datensatz", 0), 0u);
}

} // namespace

/*
 * Turns a data set's result into ";"-separated text, writes it to a file and reads such text back
 * into records. ExportCsv checks the result and settles the target first, then has dataSetCsv
 * build the whole text in memory before a file is touched. parseCsv is the counterpart of the
 * Exact form. The two must agree on these points: an unquoted empty field means NULL, a quoted one
 * is a value even when empty, and a doubled quote inside quotes stands for one.
 */
#include "sqltools/DataSetCsv.h"

#include <cctype>

#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "sqltools/FormulaGuard.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/Windows1252.h"

namespace qav::sqltools {

namespace {

const char* const kBom = "\xEF\xBB\xBF";

std::string quoted(std::string_view v)
{
    return enclosed(v, '"', '"');
}

bool startsWithLetter(std::string_view v)
{
    if (v.empty())
        return false;
    // The cast matters twice: isalpha is undefined for negative values, and a signed char would
    // never reach 0xC0.
    unsigned char c = (unsigned char)v.front();
    // Letters beyond ASCII (umlauts) begin with a UTF-8 lead byte.
    return std::isalpha(c) || c >= 0xC0;
}

} // namespace

std::string csvDisplayField(std::string_view v)
{
    // These four characters would break the line apart if left bare, so they force quotes whatever
    // the first character is. Examples: Max becomes "Max", 1;2 becomes "1;2", while 12 and the
    // flags N and Y stay bare.
    bool special = v.find_first_of(";\"\r\n") != std::string_view::npos;
    if (special || (startsWithLetter(v) && v != "N" && v != "Y"))
        return quoted(v);
    return std::string(v);
}

std::string dataSetCsv(OdbcDataSetClass& ds, CsvForm form, const std::function<void(int)>& progress,
                       Unencodable* lacking)
{
    std::string out;
    std::string title;
    const auto columns = ds.columns();
    // Columns count from 1 here, but the description vector from 0, hence c - 1; the second
    // condition keeps the index inside the vector.
    for (int c = 1; c <= ds.RESULTSETCOLCOUNT && size_t(c) <= columns.size(); ++c) {
        const std::string name = clip(columns[size_t(c - 1)].NAME);
        title += (c > 1 ? ";" : "") + (form == CsvForm::Display ? spreadsheetText(name) : name);
        if (lacking && form == CsvForm::Display)
            lacking->note(clip(columns[size_t(c - 1)].NAME));
    }
    out += title + "\r\n";
    for (int r = 1; r <= ds.RESULTSETROWCOUNT; ++r) {
        ds.SetCurrentRow(r);
        // With 250 rows the callback runs twice, at 100 and 200.
        if (progress && r % 100 == 0)
            progress(r);
        std::string line;
        for (int c = 1; c <= ds.RESULTSETCOLCOUNT; ++c) {
            if (c > 1)
                line += ';';
            if (form == CsvForm::Display) {
                const std::string cell = ds.GetCell(r, c);
                if (lacking)
                    lacking->note(cell);
                // The file is for a spreadsheet: a text it would run is marked as text.
                const bool number = size_t(c) <= columns.size() && isNumericSqlType(columns[size_t(c - 1)].SQLTYPE);
                line += csvDisplayField(number ? cell : spreadsheetText(cell));
            } else {
                // NULL adds nothing between the separators, an empty text adds "". A row of NULL,
                // an empty text and a"b gives ;"";"a""b".
                const auto& v = ds.value(r, c);
                if (v)
                    line += quoted(*v);
            }
        }
        out += line + "\r\n";
    }
    return form == CsvForm::Display ? toWindows1252(out) : kBom + out;
}

bool ExportCsv(OdbcDataSetClass& ds, const std::string& fileName, const std::function<std::string()>& askFile,
               CsvForm form, const CsvProgress& progress)
{
    if (ds.RESULTSETROWCOUNT == 0) {
        if (fileName.empty())
            Message("Keine Daten zum Kopieren vorhanden", "Kopieren", Icon::Exclamation, BtnOk);
        return false;
    }
    // Checked before the user is asked for a file, since a partial file would look like a whole
    // one.
    if (ds.lastIncomplete()) {
        Message("Das Ergebnis wurde nicht vollständig gelesen (der Fehler wurde gemeldet): es wurde keine Datei "
                "geschrieben.",
                "CSV-Export", Icon::Hand);
        return false;
    }
    std::string target = fileName;
    if (target.empty()) {
        target = askFile ? askFile() : std::string();
        if (target.empty())
            return false;
    }
    // Opened only once the target is settled, so a cancelled file choice shows no progress.
    if (progress.open)
        progress.open(ds.RESULTSETROWCOUNT);
    // Stays at zero in the Exact form, which notes nothing, so the closing message is limited to
    // the Display form.
    Unencodable lacking;
    std::string content = dataSetCsv(ds, form, progress.step, &lacking);
    if (progress.close)
        progress.close();
    std::string error;
    if (!writeFileAtomically(nativePath(target), content, &error)) {
        Message("Fehler beim Erstellen der Datei: " + error, "CSV-Export", Icon::Hand);
        return false;
    }
    if (lacking.count)
        Message("Die Datei " + target + " ist geschrieben. " + lacking.text(), "CSV-Export", Icon::Exclamation);
    return true;
}

bool parseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error)
{
    if (text.substr(0, 3) == kBom)
        text.remove_prefix(3);
    CsvRecord record;
    // No value means that nothing of the field has been read yet; an empty string means that an
    // opening quote was seen.
    std::optional<std::string> field;
    bool inQuotes = false, wasQuoted = false, any = false;
    auto endField = [&] {
        if (wasQuoted)
            record.push_back(field.value_or(std::string()));
        else
            record.push_back(field && !field->empty() ? field : std::nullopt);
        field.reset();
        wasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    *field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                *field += c;
            }
            continue;
        }
        // Set by the first character of a record and reset at its line end, so a final line break
        // adds no extra record.
        any = true;
        // A quote opens a quoted field only at the field's start; later in an unquoted field it is
        // an ordinary character.
        if (c == '"' && !field) {
            inQuotes = wasQuoted = true;
            field = std::string();
        } else if (c == ';') {
            endField();
        } else if (c == '\r' || c == '\n') {
            // CR LF counts as one line end; a lone CR or LF ends the record too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endField();
            records.push_back(std::move(record));
            record.clear();
            any = false;
        } else {
            if (!field)
                field = std::string();
            *field += c;
        }
    }
    // Records finished before the open quote remain in the caller's vector, so the result must be
    // checked before they are used.
    if (inQuotes) {
        error = "ein Anführungszeichen wird nicht geschlossen";
        return false;
    }
    // Takes in a last record that has no line break behind it.
    if (any) {
        endField();
        records.push_back(std::move(record));
    }
    return true;
}

} // namespace qav::sqltools

#pragma once
// The data set's result as a ";"-separated file: a title line with the column names,
// then one line per row, CR LF, written all at once.
//
// Display form (the "CSV-Datei erstellen" button): the values as the list shows them,
// in Windows-1252; a value that begins with a letter (but "N" and "Y"), or that holds a
// ";", a quote or a line break, is put in quotes with its quotes doubled. The file is for
// a spreadsheet: a text value (and a column name) that it would run as a formula is
// written behind "'" (spreadsheetText); the values of numeric columns stay as they are.
// Exact form (the diagnostic export): the values as read, in UTF-8 behind a byte-order
// mark; NULL is an empty field, every other value is quoted, so that the import gives
// back exactly what was exported.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qav::sqltools {

class OdbcDataSetClass;

enum class CsvForm { Display, Exact };

// One field of the display form.
std::string csvDisplayField(std::string_view value);

// The file's content for the data set's current result; `lacking`, when given, notes the
// characters of the display form that Windows-1252 lacks (written as "?").
struct Unencodable;
std::string dataSetCsv(OdbcDataSetClass& dataSet, CsvForm form, const std::function<void(int row)>& progress = {},
                       Unencodable* lacking = nullptr);

// The progress of an export: opened with the number of rows once the file is chosen,
// told the row reached every 100 rows, closed at the end.
struct CsvProgress {
    std::function<void(int rows)> open;
    std::function<void(int row)> step;
    std::function<void()> close;
};

// ExportCsv: nothing when the result has no rows (with the message "Keine Daten zum
// Kopieren vorhanden" when no file name was given); without a file name the user is
// asked for one (askFile returns "" when cancelled). Messages on file errors, and once
// when characters were written as "?" (their count and the first value). True when the
// file was written.
bool ExportCsv(OdbcDataSetClass& dataSet, const std::string& fileName,
               const std::function<std::string()>& askFile = {}, CsvForm form = CsvForm::Display,
               const CsvProgress& progress = {});

// A CSV text split into records of fields; nothing marks a NULL (an unquoted empty field).
// False with error set when a quote is left open.
using CsvRecord = std::vector<std::optional<std::string>>;
bool parseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);

} // namespace qav::sqltools

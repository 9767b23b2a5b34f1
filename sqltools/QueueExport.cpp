/*
 * Turns lists of labelled text columns into the lines of an export file and writes them. Two
 * functions first bring a data set's column descriptions or its filled cells into a QueueView;
 * queueExportLines() lays out any such view, separated or in fixed columns. QueueExport() settles
 * the file name and format, converts the lines to Windows-1252 and writes them in one go, so
 * nothing is written when no name is chosen.
 */
#include "sqltools/QueueExport.h"

#include <cmath>
#include <cstdlib>

#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/NumberText.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/Windows1252.h"

namespace qav::sqltools {

QueueView resultColumnsQueue(const OdbcDataSetClass& ds)
{
    QueueView q;
    // The order must match the values pushed below. The flag marks texts, which are quoted in the
    // separated format and measured by their characters in the fixed one.
    q.columns = {{"NAME", true}, {"KEY", true}, {"TYPE", false}, {"SIZE", false}, {"DECIMALS", false}, {"NULLABLE", false}};
    for (const auto& c : ds.columns())
        q.rows.push_back({c.NAME, c.KEY, std::to_string(c.SQLTYPE), std::to_string(c.SIZE), std::to_string(c.DECIMALS),
                          std::to_string(c.NULLABLE)});
    return q;
}

QueueView resultCellsQueue(const OdbcDataSetClass& ds)
{
    QueueView q;
    q.columns = {{"ROW", false}, {"COLUMN", false}, {"LENGTH", false}, {"VALUE", true}};
    // Rows and columns count from 1. NULL and empty cells get no entry, so gaps in the numbers
    // stand for them; LENGTH counts bytes.
    for (int r = 1; r <= ds.RESULTSETROWCOUNT; ++r)
        for (int c = 1; c <= ds.RESULTSETCOLCOUNT; ++c)
            if (const auto& v = ds.value(r, c); v && !v->empty())
                q.rows.push_back({std::to_string(r), std::to_string(c), std::to_string(v->size()), *v});
    return q;
}

namespace {

// The width a value takes in the fixed-column format.
size_t valueWidth(const std::string& value, bool text)
{
    std::string v = clip(value);
    if (text)
        return charCount(v);
    double number = parseNumber(v);
    // The digits before the decimal point: for 1234 the logarithm is about 3.09, cut to 3, plus 1
    // gives 4.
    if (number >= 1)
        return size_t(std::trunc(std::log10(number))) + 1;
    // Zero, fractions and negative numbers: their text, so nothing of them is cut.
    return charCount(v);
}

} // namespace

std::vector<std::string> queueExportLines(const QueueView& q, int format, bool numbered, const std::string& separator,
                                          const std::string& quote)
{
    // Just the first byte of a given separator or quote is used.
    std::string sep = separator.empty() ? ";" : separator.substr(0, 1);
    std::string quo = quote.empty() ? "\"" : quote.substr(0, 1);
    std::vector<std::string> lines;
    if (format == 1) {
        std::string title = numbered ? "REGISTRO;" : "";
        for (size_t c = 0; c < q.columns.size(); ++c)
            title += (c ? sep : "") + clip(q.columns[c].label);
        lines.push_back(clip(title));
        for (size_t r = 0; r < q.rows.size(); ++r) {
            std::string line = numbered ? std::to_string(r + 1) + ";" : "";
            for (size_t c = 0; c < q.columns.size(); ++c) {
                // A row shorter than the column list gives empty values, so each line has every
                // column.
                std::string v = c < q.rows[r].size() ? clip(q.rows[r][c]) : std::string();
                line += (c ? sep : "") + (q.columns[c].text ? quo + v + quo : v);
            }
            lines.push_back(clip(line));
        }
    } else if (format == 2) {
        // Widths come from the values alone, so a label longer than its column's values does not
        // widen it.
        std::vector<size_t> width(q.columns.size(), 0);
        for (const auto& row : q.rows)
            for (size_t c = 0; c < q.columns.size() && c < row.size(); ++c)
                width[c] = std::max(width[c], valueWidth(row[c], q.columns[c].text));
        lines.push_back("Colunas - início : fim");
        // Positions count from 1 and include both ends: widths 4 and 3 are listed as "1 : 4" and
        // "5 : 7".
        size_t first = 1;
        for (size_t c = 0; c < q.columns.size(); ++c) {
            lines.push_back(clip(q.columns[c].label) + " - " + std::to_string(first) + " : "
                            + std::to_string(first + width[c] - 1));
            first += width[c];
        }
        lines.push_back("");
        lines.push_back("Dados");
        for (const auto& row : q.rows) {
            std::string line;
            for (size_t c = 0; c < q.columns.size(); ++c) {
                // Cutting comes before padding: were v longer than the column, the unsigned
                // subtraction below would wrap to a huge count.
                std::string v(cutToChars(c < row.size() ? clip(row[c]) : std::string(), width[c]));
                line += v + std::string(width[c] - charCount(v), ' ');
            }
            lines.push_back(clip(line));
        }
    }
    return lines;
}

long QueueExport(const QueueView& q, int format, bool numbered, const std::string& fileName,
                 const std::string& separator, const std::string& quote, const QueueFileChooser& askFile)
{
    std::string target = fileName;
    if (target.empty()) {
        // Separated is the preset; the chooser gets format by reference and may change it. An
        // empty name, as when there is no chooser, ends the export without a message.
        format = 1;
        target = askFile ? askFile(format) : std::string();
        if (target.empty())
            return 0;
    }
    std::string content;
    for (const auto& line : queueExportLines(q, format, numbered, separator, quote))
        content += toWindows1252(line) + "\r\n";
    std::string error;
    if (!writeFileAtomically(nativePath(target), content, &error)) {
        // The cause on a line of its own: which file, and why.
        Message("Erro na criação do arquivo " + target + "|" + error, "Gravar Queue", Icon::Hand);
        return 0;
    }
    return 1;
}

} // namespace qav::sqltools

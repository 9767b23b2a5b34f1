#pragma once
// The queue viewer's export: any list of rows with labelled columns written to a text
// file, either separated (";" by default, texts in quotes) or in fixed columns.
#include <functional>
#include <string>
#include <vector>

namespace qav::sqltools {

class OdbcDataSetClass;

struct QueueColumn {
    std::string label;
    bool text = true; // a text field; numbers are written without quotes
};

struct QueueView {
    std::vector<QueueColumn> columns;
    std::vector<std::vector<std::string>> rows;
};

// The data set's column list and cell list as the viewer shows them.
QueueView resultColumnsQueue(const OdbcDataSetClass& dataSet);
QueueView resultCellsQueue(const OdbcDataSetClass& dataSet);

// The file's lines: format 1 separated (numbered adds "REGISTRO;" and the entry number),
// format 2 fixed columns; any other format gives no lines.
std::vector<std::string> queueExportLines(const QueueView& queue, int format, bool numbered,
                                          const std::string& separator = {}, const std::string& quote = {});

// Writes the file (asking for it through askFile when no name is given; the format then
// follows the filter the user chose: 1 or 2). 0 when no file was written.
using QueueFileChooser = std::function<std::string(int& format)>;
long QueueExport(const QueueView& queue, int format, bool numbered, const std::string& fileName,
                 const std::string& separator = {}, const std::string& quote = {},
                 const QueueFileChooser& askFile = {});

} // namespace qav::sqltools

#pragma once
// "Report der Tabelle Scripte": one line per stored SQL script (ID, Bezeichnung, Tabelle)
// in the order of its number, each followed by its whole text when asked for.
#include <functional>

#include "report/Layout.h"

namespace qav::data {
class DataContext;
}
namespace qav::report {
class PageSink;
}

namespace qav::sqltools {

// GLO:PRINTMEMO: the check box "mit Memo-Feld", kept while the program runs.
bool& printMemo();

report::ReportLayout scriptReportLayout();
// Prints every script of the store GLO:SCRIPT names; false when cancelled (progress
// returns false) or the store cannot be read.
bool printScripts(data::DataContext& ctx, bool withMemo, report::PageSink& sink,
                  const std::function<bool(int64_t done, int64_t total)>& progress = {});

} // namespace qav::sqltools

#pragma once
// The saved queries a demo tenant ships in its working folder's "SQL_QBE.TPS": the three
// commission queries the accounting and evaluation exports look up by description.
#include <string>

namespace qav::demo {

// Adds the queries, or replaces those of the same description, in "<workDir>/SQL_QBE.TPS".
// Throws std::runtime_error when the file cannot be written.
void writeDemoSavedQueries(const std::string& workDir);

} // namespace qav::demo

#include "import/ImportLog.h"

#include <fstream>

#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"

namespace qav::import {

std::string dashLine() { return std::string(58, '-') + " "; }

void ImportLog::reset() const { DeleteDiskFile(file_); }

void ImportLog::writeHeading(const std::string& text, const std::string& timePicture) const
{
    writeNow(text + formatPicture(Value(int64_t(today())), "@D17") + " "
             + formatPicture(Value(int64_t(clockNow())), timePicture));
    writeNow(dashLine());
}

void ImportLog::writeNow(const std::string& line) const { AppendToFile(line, file_); }

void ImportLog::commit()
{
    if (pending_.empty())
        return;
    // One append for all lines: each line without trailing blanks, ended by CR LF.
    std::string block;
    for (const auto& line : pending_)
        block += clip(line) + "\r\n";
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << block;
    pending_.clear();
}

void ImportLog::abandon(const std::string& reason)
{
    pending_.clear();
    writeNow("Import abgebrochen, es wurden keine Daten übernommen" + (reason.empty() ? std::string() : ": " + reason));
}

} // namespace qav::import

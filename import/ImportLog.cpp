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

namespace {
constexpr size_t kPendingBlock = 1024 * 1024;
}

void ImportLog::add(const std::string& line)
{
    // Each line without trailing blanks, ended by CR LF.
    pending_ += clip(line);
    pending_ += "\r\n";
    ++pendingLines_;
    if (pending_.size() < kPendingBlock)
        return;
    if (!spill_)
        spill_ = std::tmpfile();
    if (spill_ && std::fwrite(pending_.data(), 1, pending_.size(), spill_) == pending_.size())
        pending_.clear();
}

void ImportLog::commit()
{
    if (pendingLines_ == 0)
        return;
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    if (spill_) {
        std::rewind(spill_);
        std::string block(kPendingBlock, '\0');
        size_t n;
        while ((n = std::fread(block.data(), 1, block.size(), spill_)) > 0)
            out.write(block.data(), std::streamsize(n));
    }
    out << pending_;
    dropPending();
}

void ImportLog::dropPending()
{
    if (spill_)
        std::fclose(spill_);
    spill_ = nullptr;
    pending_.clear();
    pending_.shrink_to_fit();
    pendingLines_ = 0;
}

void ImportLog::abandon(const std::string& reason)
{
    dropPending();
    writeNow("Import abgebrochen, es wurden keine Daten übernommen" + (reason.empty() ? std::string() : ": " + reason));
}

} // namespace qav::import

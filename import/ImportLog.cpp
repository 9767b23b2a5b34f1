#include "import/ImportLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"

namespace qav::import {

std::string dashLine() { return std::string(58, '-') + " "; }

std::string incompleteLogText(const std::string& table, const ImportLog& log)
{
    return "Die Daten sind in der Tabelle " + table + " gespeichert, ihr Protokoll ist aber unvollständig.||"
           + log.error();
}

void ImportLog::reset() const { DeleteDiskFile(file_); }

void ImportLog::writeHeading(const std::string& text, const std::string& timePicture)
{
    writeNow(text + formatPicture(Value(int64_t(today())), "@D17") + " "
             + formatPicture(Value(int64_t(clockNow())), timePicture));
    writeNow(dashLine());
}

void ImportLog::failed(int errorNumber)
{
    if (error_.empty())
        error_ = "Das Protokoll " + file_ + " kann nicht geschrieben werden: "
                 + (errorNumber ? fileErrorText(errorNumber) : "unbekannter Fehler");
}

void ImportLog::writeNow(const std::string& line)
{
    errno = 0;
    if (AppendToFile(line, file_) != 0)
        failed(errno);
}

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
    if (!spill_)
        return; // the lines stay in memory
    // Written at its place without the stream's buffer: a block that does not go out whole
    // stays in memory, and what went out of it is written over by the next one.
    if (::pwrite(::fileno(spill_), pending_.data(), pending_.size(), spilled_) == ssize_t(pending_.size())) {
        spilled_ += (long long)pending_.size();
        pending_.clear();
    }
}

bool ImportLog::commit()
{
    if (pendingLines_ == 0)
        return ok();
    int error = 0;
    const int out = ::open(nativePath(file_).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    struct stat before {};
    if (out < 0 || ::fstat(out, &before) != 0) {
        error = errno;
    } else {
        // Straight to the file, without a buffer that a later close would still try to write.
        auto put = [&](const char* data, size_t n) {
            while (!error && n > 0) {
                const ssize_t w = ::write(out, data, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    error = w < 0 ? errno : ENOSPC;
                else {
                    data += w;
                    n -= size_t(w);
                }
            }
        };
        if (spill_) {
            std::string block(kPendingBlock, '\0');
            for (off_t at = 0; !error && at < spilled_;) {
                ssize_t n = ::pread(::fileno(spill_), block.data(), std::min<off_t>(off_t(block.size()), spilled_ - at), at);
                if (n <= 0) {
                    error = n < 0 ? errno : EIO; // the spilled lines cannot be read back
                    break;
                }
                put(block.data(), size_t(n));
                at += n;
            }
        }
        put(pending_.data(), pending_.size());
        // Lines that went out only in part are taken back: the log keeps what it had and
        // never ends in half a line, which the next import's lines would follow.
        if (error)
            (void)!::ftruncate(out, before.st_size);
    }
    if (out >= 0 && ::close(out) != 0 && !error) {
        error = errno;
        (void)!::truncate(nativePath(file_).c_str(), before.st_size);
    }
    if (error)
        failed(error);
    dropPending();
    return ok();
}

void ImportLog::dropPending()
{
    if (spill_)
        std::fclose(spill_);
    spill_ = nullptr;
    spilled_ = 0;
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

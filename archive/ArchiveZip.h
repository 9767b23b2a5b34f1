#pragma once
// The zip of an archived report, through libzip: every file stored under its name
// without folder, its bytes as they are.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qav::archive {

// Makes the zip at zipPath from (file on disk, name in the zip) pairs, replacing any
// file of that name. False, with error set and no zip left behind, on any failure.
bool writeZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries,
              std::string& error);

// What an archive may unpack to: the program's own limits, which the archiving keeps to as
// well (a report beyond them is refused before anything is stored), so that every archive
// the program stores opens again. The library's own archives hold text pages of some
// kilobytes each, and a year of a large office's statements (some 22,000 pages for 2,000
// agents) stays far below them; anything far beyond is refused before a byte is written.
struct ZipLimits {
    long long entries = 1000000;          // files in the archive: the pages and REPORT.INI
    long long entryBytes = 32LL << 20;    // one unpacked file
    long long totalBytes = 16LL << 30;    // all files unpacked
    long long ratio = 200;                // unpacked : packed, for a file above 1 MB and for
    long long wholeRatioFrom = 64LL << 20; // the whole archive once it unpacks to more than this
};

// A count or size as the refusals write it: periods between thousands (536.870.912).
std::string countText(long long n);

// Extracts the entry `name` of the zip into the folder as a file of that name. The name
// must be a plain file name (no folder): nothing outside the folder is ever written. An
// entry that unpacks to more bytes than its directory says is cut off and refused.
bool extractFromZip(const std::string& zipPath, const std::string& name, const std::string& folder,
                    std::string& error);
// The same for several entries, the zip opened once; stops at the first that fails.
bool extractFromZip(const std::string& zipPath, const std::vector<std::string>& names, const std::string& folder,
                    std::string& error);

// A zip's directory, its entries found by name as extractFromZip finds them: the part
// after the last "/", letters A-Z without regard to case; of equal names the first counts.
class ZipDirectory {
public:
    struct Entry {
        std::string name;   // as stored
        long long size = 0; // unpacked bytes, as the directory says
    };
    // Reads the directory and checks every entry against the limits, without unpacking.
    // False, with error naming the first entry or figure that is too large, when one is
    // exceeded or the zip cannot be read; the directory is then empty.
    bool read(const std::string& zipPath, const ZipLimits& limits, std::string& error);
    // After a failed read: whether a limit refused the archive (not a zip that cannot be read).
    bool tooLarge() const { return tooLarge_; }
    const Entry* find(const std::string& name) const;
    size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> byName_;
    bool tooLarge_ = false;
};

// The names of the zip's entries, in stored order; empty when it cannot be read.
std::vector<std::string> zipEntryNames(const std::string& zipPath);

} // namespace qav::archive

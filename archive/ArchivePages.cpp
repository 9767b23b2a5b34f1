/*
 * Turns an archive's zip into an ordered list of page files on disk. The zip's directory is read
 * first, then REPORT.INI alone is unpacked, its page list is checked position by position against
 * that directory, and the pages follow in a single extraction at the end. Each early return sets
 * refusal and leaves files empty, so an empty refusal is the sign of success.
 */
#include "archive/ArchivePages.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "report/TempFolder.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/Value.h"

namespace qav::archive {

namespace {
const std::string refused = "Das Archiv wird nicht entpackt.|";
} // namespace

UnpackedPages unpackArchivePages(const std::string& zipPath, const std::string& folder, const ZipLimits& limits)
{
    UnpackedPages out;
    out.caption = "Report.INI Error";
    std::string error;
    ZipDirectory directory;
    if (!directory.read(zipPath, limits, error)) {
        // Refused by its directory, before anything is unpacked.
        out.refusal = refused + error;
        if (directory.tooLarge())
            out.caption = tooLargeCaption;
        return out;
    }
    out.description = folder + "/REPORT.INI";
    // A description that is missing reads as no pages.
    extractFromZip(zipPath, "REPORT.INI", folder, error);
    IniFile description(out.description);
    description.load();
    const double pageCount = parseNumber(description.get("Report", "PageCount", "0"));
    // Written as a negation so that a NaN would be refused as well. A count of 0.5 is refused too,
    // while 2.7 passes and is cut to 2 below.
    if (!(pageCount >= 1)) {
        out.refusal = "PageCount is ZERO!";
        return out;
    }
    // One entry is set aside for REPORT.INI: a limit of 100 entries lets 99 pages through. The
    // comparison is made as double before the cast to long, which could not hold a huge count.
    if (pageCount > double(limits.entries - 1)) {
        out.refusal = refused + "Die Beschreibung nennt " + formatNumber(pageCount) + " Seiten (höchstens "
                      + countText(limits.entries - 1) + ").";
        out.caption = tooLargeCaption;
        return out;
    }
    // The page list read once: position -> name (the first line of a position counts).
    std::unordered_map<std::string, std::string> listed;
    for (auto& [key, value] : description.entries("Pages"))
        listed.emplace(key, value);
    const long count = long(pageCount);
    std::vector<std::string> names;
    std::vector<std::string> toUnpack;
    std::unordered_set<std::string> seen;
    long long bytes = 0;
    for (long n = 1; n <= count; ++n) {
        auto it = listed.find(std::to_string(n));
        const std::string name = it == listed.end() ? std::string() : clip(it->second);
        // Only a plain file name is used: no folder from the archive is followed.
        if (!report::isPlainFileName(name)) {
            out.refusal = "Invalid Page File Name|\"" + name + "\"|PageCtr=" + std::to_string(n);
            return out;
        }
        const ZipDirectory::Entry* entry = directory.find(name);
        if (!entry) {
            out.refusal = refused + "Die Seite " + std::to_string(n) + " nennt die Datei \"" + name
                          + "\", die das Archiv nicht enthält.";
            return out;
        }
        // Added for each position, even when the file was named before: two positions naming a
        // file of 10 bytes add 20.
        bytes += entry->size;
        if (bytes > limits.totalBytes) {
            out.refusal = refused + "Die entpackten Seiten haben mehr als " + countText(limits.totalBytes)
                          + " Bytes.";
            out.caption = tooLargeCaption;
            return out;
        }
        if (seen.insert(name).second)
            toUnpack.push_back(name);
        names.push_back(name);
    }
    // One page file per page: never more positions than the archive holds pages.
    const size_t pageEntries = directory.size() - (directory.find("REPORT.INI") ? 1 : 0);
    // A zip of REPORT.INI and three pages has size 4 and leaves 3, so four positions are refused
    // even if they repeat a file.
    if (size_t(count) > pageEntries) {
        out.refusal = refused + "Die Beschreibung nennt " + std::to_string(count) + " Seiten, das Archiv enthält "
                      + std::to_string(pageEntries) + ".";
        return out;
    }
    if (!extractFromZip(zipPath, toUnpack, folder, error)) {
        // Clears away pages written before the failure; removing a name that was never written has
        // no effect.
        for (const std::string& name : toUnpack)
            std::remove((folder + "/" + name).c_str());
        out.refusal = refused + error;
        return out;
    }
    out.files.reserve(names.size());
    for (const std::string& name : names)
        out.files.push_back(folder + "/" + name);
    return out;
}

} // namespace qav::archive

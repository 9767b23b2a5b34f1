/*
 * Writes zip archives from files on disk, unpacks chosen entries into a folder, and checks an
 * archive's directory against size limits without unpacking anything. Writing and extracting
 * report failure as false plus a German message in error. Entries are looked up through lookupKey
 * both in extraction and in ZipDirectory, so the two agree on which entry a name means. Each
 * function opens the archive by path and closes it again before returning; only ZipDirectory keeps
 * results, its entry list and the name index into it, and these are refilled by every read.
 */
#include "archive/ArchiveZip.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <zip.h>

#include "report/TempFolder.h"
#include "runtime/FileUtil.h"
#include "runtime/Picture.h"

namespace qav::archive {

std::string countText(long long n)
{
    const std::string text = formatPicture(Value(int64_t(n)), "@n-26.");
    // The picture pads on the left, so leading blanks are cut. For text of blanks alone
    // find_first_not_of gives npos, which min turns into the text's size: the result is empty
    // instead of substr throwing.
    return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

namespace {
// The cause of a zip step that failed: a failure of the system (a full disk, a folder that
// cannot be written) as every other file failure is named, the library's own text else.
std::string zipError(zip_t* z)
{
    if (!z)
        return "unbekannter Fehler";
    zip_error_t* e = zip_get_error(z);
    if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
        return fileErrorText(zip_error_code_system(e));
    return zip_strerror(z);
}
} // namespace

// Each pair is the file on disk and its name in the archive. libzip reads the files only in
// zip_close, so they must stay in place and unchanged until this function returns.
bool writeZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries,
              std::string& error)
{
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        // A failed zip_open leaves no archive to ask for its error, only the code; the error
        // object built from it owns its text and is released after the message is copied.
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = std::string("Zip-Archiv nicht angelegt: ") + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    for (auto& [file, name] : entries) {
        // Start 0 and length -1 take the whole file. Of two entries with the same name the later
        // replaces the earlier.
        zip_source_t* source = zip_source_file(z, file.c_str(), 0, -1);
        if (!source || zip_file_add(z, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            error = "Datei " + file + " nicht ins Zip-Archiv aufgenommen: " + zipError(z);
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // belongs to this function.
            if (source)
                zip_source_free(source);
            zip_discard(z);
            std::remove(zipPath.c_str());
            return false;
        }
    }
    if (zip_close(z) != 0) {
        error = "Zip-Archiv " + zipPath + " nicht geschrieben: " + zipError(z);
        // A zip_close that fails leaves the archive open, so its error can still be read above and
        // it must be discarded here.
        zip_discard(z);
        std::remove(zipPath.c_str());
        return false;
    }
    return true;
}

namespace {

// The key an entry is found by: its name without folder, A-Z folded.
std::string lookupKey(std::string_view name)
{
    // "pages/A001.TXT" gives "a001.txt". Letters outside A-Z keep their case, and entries of equal
    // name in different folders share one key.
    const size_t slash = name.rfind('/');
    std::string key(slash == std::string_view::npos ? name : name.substr(slash + 1));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// Unpacks the entry at index into target, never more bytes than the directory says.
bool extractEntry(zip_t* z, zip_uint64_t index, const std::string& target)
{
    zip_stat_t st;
    zip_stat_init(&st);
    zip_file_t* in = zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
                         ? nullptr
                         : zip_fopen_index(z, index, 0);
    if (!in)
        return false;
    std::FILE* out = std::fopen(target.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[32000];
    zip_uint64_t written = 0;
    while (ok) {
        zip_int64_t n = zip_fread(in, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Never more than the directory promised (which the caller has checked).
        written += zip_uint64_t(n);
        // Tested before the block is written: with a directory size of 100, a first block of 120
        // bytes ends the loop with nothing written.
        if (written > st.size) {
            ok = false;
            break;
        }
        ok = std::fwrite(buffer, 1, size_t(n), out) == size_t(n);
    }
    // Buffered bytes may reach the disk only here, so a full disk can show first as a failed
    // fclose.
    if (out && std::fclose(out) != 0)
        ok = false;
    zip_fclose(in);
    if (!ok)
        std::remove(target.c_str());
    return ok;
}

} // namespace

bool extractFromZip(const std::string& zipPath, const std::string& name, const std::string& folder,
                    std::string& error)
{
    return extractFromZip(zipPath, std::vector<std::string>{name}, folder, error);
}

bool extractFromZip(const std::string& zipPath, const std::vector<std::string>& names, const std::string& folder,
                    std::string& error)
{
    // All names are tested before the archive is opened, because each is appended to folder as a
    // path: one bad name and nothing is unpacked.
    for (const std::string& name : names)
        if (!report::isPlainFileName(name)) {
            error = "Ungültiger Dateiname im Archiv: " + name;
            return false;
        }
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        error = "Zip-Archiv nicht lesbar: " + zipPath;
        return false;
    }
    std::unordered_map<std::string, zip_uint64_t> indexOf;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* entry = zip_get_name(z, zip_uint64_t(i), 0))
            indexOf.emplace(lookupKey(entry), zip_uint64_t(i));
    bool ok = true;
    for (const std::string& name : names) {
        auto it = indexOf.find(lookupKey(name));
        if (it == indexOf.end()) {
            error = "Datei " + name + " fehlt im Archiv";
            ok = false;
            break;
        }
        if (!extractEntry(z, it->second, folder + "/" + name)) {
            // Files unpacked before the failing one stay in folder.
            error = "Datei " + name + " nicht entpackt";
            ok = false;
            break;
        }
    }
    zip_discard(z);
    return ok;
}

// On success entries_ holds all entries in archive order. On failure both containers are empty,
// and tooLarge() style state in tooLarge_ tells a limit exceeded from an archive that could not be
// read.
bool ZipDirectory::read(const std::string& zipPath, const ZipLimits& limits, std::string& error)
{
    entries_.clear();
    byName_.clear();
    tooLarge_ = false;
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        error = "Zip-Archiv nicht lesbar: " + zipPath;
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    bool ok = true;
    if (n > limits.entries) {
        error = "Das Archiv enthält " + countText(n) + " Dateien (höchstens " + countText(limits.entries)
                + ").";
        ok = false;
        tooLarge_ = true;
    }
    long long total = 0;
    for (zip_int64_t i = 0; ok && i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
            || !(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            error = "Zip-Archiv nicht lesbar: " + zipPath;
            ok = false;
            break;
        }
        const std::string name = st.name;
        // Sizes are unsigned in libzip; both the size and the running total stop at LLONG_MAX
        // instead of overflowing. With total at LLONG_MAX - 5, a size of 10 gives LLONG_MAX, so
        // the limit test below still sees a large number.
        const long long size = st.size > zip_uint64_t(LLONG_MAX) ? LLONG_MAX : (long long)st.size;
        total = size > LLONG_MAX - total ? LLONG_MAX : total + size;
        if (size > limits.entryBytes) {
            error = "Die entpackte Datei " + name + " des Archivs hat " + countText(size) + " Bytes (höchstens "
                    + countText(limits.entryBytes) + ").";
            ok = false;
        } else if (size > (1LL << 20) && size / std::max<long long>(1, (long long)st.comp_size) > limits.ratio) {
            error = "Die Datei " + name + " im Archiv wächst beim Entpacken auf mehr als das "
                    + std::to_string(limits.ratio) + "-fache.";
            ok = false;
        } else if (total > limits.totalBytes) {
            error = "Das entpackte Archiv hat mehr als " + countText(limits.totalBytes) + " Bytes.";
            ok = false;
        } else {
            entries_.push_back(Entry{name, size});
            // The index is stored, not a pointer, since entries_ may move as it grows. Of entries
            // with the same key all are listed, but find gives the first.
            byName_.emplace(lookupKey(name), entries_.size() - 1);
        }
        // Set only by the limit tests: an unreadable entry leaves the loop by break before this
        // line.
        tooLarge_ = !ok;
    }
    zip_discard(z);
    // Many small files of nothing grow beyond the archive's size as a whole as one large one would.
    std::error_code sizeError;
    const long long packed = (long long)std::filesystem::file_size(zipPath, sizeError);
    if (ok && !sizeError && total > limits.wholeRatioFrom && total / std::max<long long>(1, packed) > limits.ratio) {
        error = "Das Archiv wächst beim Entpacken von " + countText(packed) + " auf " + countText(total)
                + " Bytes, mehr als das " + std::to_string(limits.ratio) + "-fache.";
        ok = false;
        tooLarge_ = true;
    }
    if (!ok) {
        entries_.clear();
        byName_.clear();
    }
    return ok;
}

const ZipDirectory::Entry* ZipDirectory::find(const std::string& name) const
{
    // The pointer refers into entries_ and is valid only until the next read; null means no entry
    // has that key.
    auto it = byName_.find(lookupKey(name));
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> zipEntryNames(const std::string& zipPath)
{
    std::vector<std::string> names;
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!z)
        return names;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(z, zip_uint64_t(i), 0))
            names.emplace_back(name);
    zip_discard(z);
    return names;
}

} // namespace qav::archive

#include "archive/ArchiveZip.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <zip.h>

#include "report/TempFolder.h"

namespace qav::archive {

namespace {
std::string zipError(zip_t* z)
{
    return z ? zip_strerror(z) : "unbekannter Fehler";
}
} // namespace

bool writeZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries,
              std::string& error)
{
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = std::string("Zip-Archiv nicht angelegt: ") + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    for (auto& [file, name] : entries) {
        zip_source_t* source = zip_source_file(z, file.c_str(), 0, -1);
        if (!source || zip_file_add(z, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            error = "Datei " + file + " nicht ins Zip-Archiv aufgenommen: " + zipError(z);
            if (source)
                zip_source_free(source);
            zip_discard(z);
            std::remove(zipPath.c_str());
            return false;
        }
    }
    if (zip_close(z) != 0) {
        error = "Zip-Archiv nicht geschrieben: " + zipError(z);
        zip_discard(z);
        std::remove(zipPath.c_str());
        return false;
    }
    return true;
}

bool zipWithinLimits(const std::string& zipPath, const ZipLimits& limits, std::string& error)
{
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        error = "Zip-Archiv nicht lesbar: " + zipPath;
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    bool ok = true;
    if (n > limits.entries) {
        error = "Das Archiv enthält " + std::to_string(n) + " Dateien (höchstens " + std::to_string(limits.entries)
                + ").";
        ok = false;
    }
    long long total = 0;
    for (zip_int64_t i = 0; ok && i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
            || !(st.valid & ZIP_STAT_COMP_SIZE)) {
            error = "Zip-Archiv nicht lesbar: " + zipPath;
            ok = false;
            break;
        }
        const std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : std::to_string(i + 1);
        const long long size = st.size > zip_uint64_t(LLONG_MAX) ? LLONG_MAX : (long long)st.size;
        total = size > LLONG_MAX - total ? LLONG_MAX : total + size;
        if (size > limits.entryBytes) {
            error = "Die Datei " + name + " im Archiv hat entpackt " + std::to_string(size) + " Bytes (höchstens "
                    + std::to_string(limits.entryBytes) + ").";
            ok = false;
        } else if (size > (1LL << 20) && size / std::max<long long>(1, (long long)st.comp_size) > limits.ratio) {
            error = "Die Datei " + name + " im Archiv wächst beim Entpacken auf mehr als das "
                    + std::to_string(limits.ratio) + "-fache.";
            ok = false;
        } else if (total > limits.totalBytes) {
            error = "Das Archiv hat entpackt mehr als " + std::to_string(limits.totalBytes) + " Bytes.";
            ok = false;
        }
    }
    zip_discard(z);
    return ok;
}

bool extractFromZip(const std::string& zipPath, const std::string& name, const std::string& folder,
                    std::string& error)
{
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
    zip_int64_t index = zip_name_locate(z, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_file_t* in = index < 0 || zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
                         ? nullptr
                         : zip_fopen_index(z, zip_uint64_t(index), 0);
    if (!in) {
        error = "Datei " + name + " fehlt im Archiv";
        zip_discard(z);
        return false;
    }
    const std::string target = folder + "/" + name;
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
        if (written > st.size) {
            ok = false;
            break;
        }
        ok = std::fwrite(buffer, 1, size_t(n), out) == size_t(n);
    }
    if (out && std::fclose(out) != 0)
        ok = false;
    zip_fclose(in);
    zip_discard(z);
    if (!ok) {
        error = "Datei " + name + " nicht entpackt";
        std::remove(target.c_str());
    }
    return ok;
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

// An archive of N MB (default 200) stored into and fetched from a SQLite tenant through the
// archive library's exports, and its size asked: each step in a child process of its own,
// which prints its resident memory before the step and its peak during it (VmHWM, reset
// before the step). Baseline in the same run: a step that only connects, so the program's
// own memory shows beside the archive's. An archive that moves in blocks keeps every
// step's rise within a few MB, whatever N is.
//
//   archive_bench [--mb N] [--dir FOLDER] [--keep]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "archive/ArchiveFunctions.h"
#include "archive/ArchiveTables.h"
#include "archive/Kivofunc.h"
#include "bench/BenchArgs.h"
#include "bench/BenchFolder.h"
#include "data/Ddl.h"

using namespace qav;
namespace fs = std::filesystem;

namespace {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// The peak resident size starts again from the present one.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The tenant's main file with the two archive tables, and the schema files every
// connection attaches.
std::string makeTenant(const std::string& folder)
{
    const std::string path = folder + "/tenant.db";
    for (const char* schema : {"/tenant.Verkauf.db", "/tenant.Rechnung.db", "/tenant.Kunde.db"})
        std::ofstream(folder + schema, std::ios::app);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    for (const auto& decl : {archive::titleTableDecl("QAVKIVOTitel"), archive::archiveTableDecl("QAVKIVOArchiv")})
        for (auto& statement : data::sqliteCreateStatements(decl))
            sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return "DRIVER=SQLite3;Database=" + path + ";Timeout=5000;";
}

// A zip-sized file of bytes that differ from block to block, written a block at a time.
void writeArchive(const std::string& path, long long bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint32_t x = 7;
    for (long long left = bytes; left > 0;) {
        for (auto& b : block) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        const long long n = std::min<long long>(left, (long long)block.size());
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
}

// The name and blanks up to `width` characters (a UTF-8 character may take several bytes).
std::string padded(const char* name, size_t width)
{
    std::string s(name);
    size_t characters = 0;
    for (unsigned char c : s)
        characters += (c & 0xC0) != 0x80;
    if (characters < width)
        s.append(width - characters, ' ');
    return s;
}

// Runs one step in a child process that has connected first; prints what it measured.
bool measure(const char* name, const std::string& connectString, const std::function<bool()>& step)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        SRC_CONNECT2DATABASE(connectString.c_str());
        const long before = statusKiB("VmRSS");
        resetPeak();
        const bool ok = step();
        const long peak = statusKiB("VmHWM");
        std::printf("%s vorher %7.1f MB   Spitze %7.1f MB   Zuwachs %7.1f MB%s\n", padded(name, 28).c_str(),
                    before / 1024.0,
                    peak / 1024.0, (peak - before) / 1024.0, ok ? "" : "   FEHLGESCHLAGEN");
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "archive_bench",
                          "Speichert und holt ein Archiv von N MB und misst den Speicher jedes Schritts");
    const long long mb = args.integer("--mb", 200, 1, 4000, "Größe des Archivs in MB");
    const std::string dir = args.text("--dir", "", "Ordner für Mandant und Dateien");
    const bool keep = args.flag("--keep", "Ordner behalten");
    args.finish();

    bench::BenchFolder folder(dir, "archive_bench", keep);
    setenv("TMPDIR", folder.path().c_str(), 1);
    const std::string connectString = makeTenant(folder.path());
    const std::string zip = folder.path() + "/archive.zip", ini = folder.path() + "/archive.ini";
    const long long bytes = mb * 1000 * 1000;
    writeArchive(zip, bytes);
    std::ofstream(ini) << "[Report]\r\nReportCode=BENCH\r\nTitle=Archiv\r\nRunDate=80000\r\nRunTime=100\r\n"
                          "PageCount=1\r\n";
    std::printf("Archiv: %lld MB (%lld Bytes)\n", mb, bytes);

    bool ok = measure("nur verbunden (Basislinie)", connectString, [] { return true; });
    ok &= measure("speichern (PUTARCHIVEFILE)", connectString,
                  [&] { return PUTARCHIVEFILE(zip.c_str(), ini.c_str()) == 0; });
    ok &= measure("Größe (GETARCHIVEDETAILS)", connectString, [&] {
        uint32_t size = 0;
        return GETARCHIVEDETAILS(1, nullptr, nullptr, nullptr, nullptr, &size) == 0 && size == uint64_t(bytes);
    });
    ok &= measure("holen (GETARCHIVEFILE)", connectString, [&] {
        if (GETARCHIVEFILE(1, nullptr) != 0)
            return false;
        const std::string fetched = archive::archiveFileName();
        std::error_code ec;
        const bool whole = (long long)fs::file_size(fetched, ec) == bytes;
        fs::remove_all(fs::path(fetched).parent_path(), ec);
        return whole;
    });
    if (!folder.release())
        std::printf("Ordner: %s\n", folder.path().c_str());
    return ok ? 0 : 1;
}

// qavdemo: writes a demo tenant and, unless told otherwise, the tenant record and INI
// entry that make the program start on it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "demo/DemoTenant.h"
#include "runtime/NumberText.h"

namespace {

// Goes to stdout for --help and to stderr after a usage error. The defaults named in this text are
// set elsewhere, in DemoOptions and at the start of main, and have to be changed together with it.
const char* const kUsage =
    "Usage: qavdemo [options]\n"
    "  --out DIR             folder of the tenant database (default: demo-tenant)\n"
    "  --force               replace a tenant that is in that folder already\n"
    "  --workdir DIR         working folder of the program for MandantSQL.TPS and\n"
    "                        QAVAddOn.INI (default: the current folder)\n"
    "  --seed N              seed of the data (default: 1)\n"
    "  --size S              small, medium, large or a number of invoice positions\n"
    "                        (default: small)\n"
    "  --generation G        ERP schema generation 1.6 or 1.5 (default: 1.6)\n"
    "  --year N              year the documents are spread over (default: 2026)\n"
    "  --no-tenant-file      write neither the tenant record nor the INI entry\n"
    "  --verbose             also list the ERP columns written beyond the declarations\n";

// Accepts a text only if strtoll consumes it to the end: "12" and "-5" pass, "12x" does not.
// Ranges are left to the caller. The empty text needs its own test, because strtoll would stop at
// its terminating zero and it would pass as 0.
bool parseNumber(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

// Returns the exit code so that main can report and leave in one statement. 2 stands for a wrong
// command line, 1 for a failure while generating.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "qavdemo: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    qav::demo::DemoOptions options;
    options.outDir = "demo-tenant";
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--no-tenant-file") {
            options.writeTenantFile = false;
            continue;
        }
        if (arg == "--force") {
            options.force = true;
            continue;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        // Options without a value have been dealt with above; whatever gets here takes the next
        // argument, so one must exist before it is read.
        if (i + 1 >= argc)
            return usageError("missing value for " + arg);
        const std::string value = argv[++i];
        long long number = 0;
        if (arg == "--out") {
            options.outDir = value;
        } else if (arg == "--workdir") {
            options.workDir = value;
        } else if (arg == "--seed") {
            // A negative number would wrap to a huge seed in the unsigned conversion below.
            if (!parseNumber(value, number) || number < 0)
                return usageError("bad seed " + value);
            options.seed = static_cast<uint64_t>(number);
        } else if (arg == "--size") {
            // Names are tried first, and 0 means the value is not one of them: "500" gives 0 here
            // and is then parsed as 500 positions. The upper limit also keeps the conversion to
            // int in range.
            int positions = qav::demo::positionsForSize(value);
            if (positions == 0) {
                if (!parseNumber(value, number) || number < 1 || number > 10000000)
                    return usageError("bad size " + value);
                positions = int(number);
            }
            options.positions = positions;
        } else if (arg == "--generation") {
            // Passed on as it stands; createDemoTenant judges the generation, and its
            // std::invalid_argument ends as a usage error below.
            options.generation = value;
        } else if (arg == "--year") {
            if (!parseNumber(value, number))
                return usageError("bad year " + value);
            options.year = int(number);
        } else {
            return usageError("unknown option " + arg);
        }
    }

    try {
        const qav::demo::DemoResult r = qav::demo::createDemoTenant(options);
        std::printf("Demo tenant: %s\n", r.databasePath.c_str());
        std::printf("Connection:  %s\n", r.connectString.c_str());
        if (r.tenantNumber)
            std::printf("Tenant number %lld selected in QAVAddOn.INI\n", static_cast<long long>(r.tenantNumber));
        std::printf("\n%-40s %10s\n", "Table", "Rows");
        long long total = 0;
        // The map sorts by byte value, so capitals come before small letters: "Verkauf.tAuftrag"
        // is listed ahead of "tkunde".
        for (const auto& [table, rows] : r.rowCounts) {
            std::printf("%-40s %10lld\n", table.c_str(), static_cast<long long>(rows));
            total += rows;
        }
        std::printf("%-40s %10lld\n\n", "(all tables)", total);
        if (verbose) {
            std::printf("ERP columns beyond the declarations:\n");
            for (const std::string& column : r.addedColumns)
                std::printf("  %s\n", column.c_str());
            std::printf("\n");
        }
        std::printf("Generated in %s s\n", qav::formatFixed(r.seconds, 2).c_str());
        return 0;
    } catch (const std::invalid_argument& e) {
        // This handler has to stand before the one for std::exception, which would otherwise catch
        // bad options too and return 1 without the usage text.
        return usageError(e.what());
    } catch (const std::exception& e) {
        // TenantExists arrives here as well, so a refused overwrite exits with 1.
        std::fprintf(stderr, "qavdemo: %s\n", e.what());
        return 1;
    }
}

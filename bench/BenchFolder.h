#pragma once
// What the benchmarks that build a demo tenant share: the folder the tenant is made in
// (the one given with --dir, or a temporary one removed at the end unless --keep) and the
// options of a generation 1.5 demo tenant in it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "demo/DemoTenant.h"

namespace qav::bench {

class BenchFolder {
public:
    // `given` empty: a new folder /tmp/<prefix>_XXXXXX.
    BenchFolder(std::string given, const std::string& prefix, bool keep)
        : path_(std::move(given)), temporary_(path_.empty()), keep_(keep)
    {
        if (temporary_) {
            std::string pattern = "/tmp/" + prefix + "_XXXXXX";
            path_ = mkdtemp(pattern.data());
        }
    }
    const std::string& path() const { return path_; }
    // Removes the folder when it is temporary and not to be kept; false when it stays.
    bool release()
    {
        if (!temporary_ || keep_)
            return false;
        std::filesystem::remove_all(path_);
        return true;
    }

private:
    std::string path_;
    bool temporary_;
    bool keep_;
};

// A generation 1.5 demo tenant of `positions` order positions in `folder`, no tenant file.
inline demo::DemoOptions demo15Options(const std::string& folder, int positions)
{
    demo::DemoOptions options;
    options.outDir = folder + "/tenant";
    options.workDir = folder;
    options.generation = "1.5";
    options.positions = positions;
    options.writeTenantFile = false;
    return options;
}

} // namespace qav::bench

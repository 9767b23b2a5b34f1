/*
 * Keeps two process-wide values behind functions: an atomic agent number, and the host name, whose
 * mutex keeps a reader from copying the string while a refresh replaces it.
 */
#include "masterdata/SalesState.h"

#include <mutex>
#include <unistd.h>

namespace qav::masterdata {

namespace {
std::mutex nameMutex;
std::string& nameBuffer()
{
    static std::string name;
    return name;
}
} // namespace

std::atomic<int32_t>& beraterAuswahl()
{
    static std::atomic<int32_t> value{0};
    return value;
}

void refreshComputerName()
{
    char buffer[256] = {};
    // The zero last byte ends a cut-off name; a failed call stores an empty one.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        buffer[0] = 0;
    std::lock_guard lock(nameMutex);
    nameBuffer() = buffer;
}

std::string computerName()
{
    std::lock_guard lock(nameMutex);
    return nameBuffer();
}

} // namespace qav::masterdata

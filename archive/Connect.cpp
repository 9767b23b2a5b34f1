// Exports of the report archive library that the main program calls.
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex archiveMutex;
std::string archiveOwner; // the tenant's connection string: owner of the archive tables
} // namespace

extern "C" {

// Keeps the connection string as the owner of the archive tables.
__attribute__((visibility("default"))) void SRC_CONNECT2DATABASE(const char* connectString)
{
    std::lock_guard lock(archiveMutex);
    archiveOwner = connectString ? std::string(connectString, strnlen(connectString, 255)) : std::string();
}
}

/*
 * Provides the process's one Globals instance and the mutex that goes with it, both created at the
 * first call, and finds five of its text members by label, ignoring ASCII case.
 */
#include "data/Globals.h"

#include "runtime/FixedText.h"

namespace qav {

Globals& GLO()
{
    static Globals globals;
    return globals;
}

std::mutex& globalsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string Globals::textByName(std::string_view name) const
{
    if (equalNoCaseAscii(name, "GLO:SQL_QBE"))
        return SQL_QBE;
    if (equalNoCaseAscii(name, "GLO:SCRIPT"))
        return SCRIPT;
    if (equalNoCaseAscii(name, "GLO:ConnectString"))
        return ConnectString;
    if (equalNoCaseAscii(name, "GLO:MemoryOwner"))
        return MemoryOwner;
    if (equalNoCaseAscii(name, "GLO:ExePath"))
        return ExePath;
    return {};
}

} // namespace qav

#include "data/Globals.h"

#include "data/TableDecl.h"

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
    using data::equalsNoCase;
    if (equalsNoCase(name, "GLO:SQL_QBE"))
        return SQL_QBE;
    if (equalsNoCase(name, "GLO:SCRIPT"))
        return SCRIPT;
    if (equalsNoCase(name, "GLO:ConnectString"))
        return ConnectString;
    if (equalsNoCase(name, "GLO:MemoryOwner"))
        return MemoryOwner;
    if (equalsNoCase(name, "GLO:ExePath"))
        return ExePath;
    return {};
}

} // namespace qav

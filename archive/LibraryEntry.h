#pragma once
// The first step of each export. Built as libkivofunc.so the library has its own copy of the
// layers below it: a calling program's message service, result window and time-outs are taken
// in here, so that the library shows and waits as the program does. Built into a program
// (archivecore), the library shares the program's layers and has nothing to take.
#include "data/ProgramServices.h"

namespace qav::archive {

inline void enterLibrary()
{
#ifdef KIVO_OWN_RUNTIME
    data::borrowProgramServices();
#endif
}

} // namespace qav::archive

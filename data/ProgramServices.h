#pragma once
// A library that carries its own copy of these layers (the report archive library) keeps its
// own message service, structure-result window and time-outs, which the calling program never
// sets. The program lends its own to such a library through its application object: the
// library shows its messages and "Actions performed" in the program's windows and waits as
// long as the program's settings say, as a part of the program would.
namespace qav::data {

// Called by the program once its message service and result window are installed (and again
// after its time-outs change): makes them available to libraries in the process.
void lendProgramServices();

// Called by such a library at each of its entry points: takes the program's services into the
// library's copy when the program lent them (nothing otherwise: a plain C caller keeps the
// library's own).
void borrowProgramServices();

} // namespace qav::data

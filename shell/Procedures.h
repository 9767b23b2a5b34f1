#pragma once
// The one table that wires the procedures the menu starts to the code that builds them.
// Each subsystem adds its own entries here when its windows exist; the menu shows the
// others disabled.

namespace qav::shell {

class MainFrame;

void registerProcedures(MainFrame& frame);

} // namespace qav::shell

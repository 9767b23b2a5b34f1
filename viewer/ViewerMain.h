#pragma once
// The archive viewer's start: the tenant number from the command tail, the tenant's
// connection from the tenant file, the archive library's connection, the archive window.
#include <string>
#include <string_view>

#include "viewer/ViewerTables.h"

namespace qav::viewer {

// The tenant number of a command tail: a plain decimal number between blanks; -1 for
// anything else (which selects no tenant).
int64_t tenantNumberOf(std::string_view tail);

// The connection string of the tenant with that number in the tenant file
// "MandantSQL.TPS" of the current folder, built as the main program builds it (the
// password read as the tenant file keeps it). Empty when the file holds no such tenant
// or names no driver. A missing or unreadable file, and a tenant without a database, are
// reported and give an empty string; `told` is then set (nothing is to be connected).
std::string ReadTenantConnection(std::string_view tail, bool* told = nullptr);

// The connection data for a connection string: the string and the archive tables' names.
ViewerConnection viewerConnection(const std::string& connectString);

// The query builder's German display texts: set them and let the builder read them, as
// the main program does at start.
void installQueryWizardTexts();

// The whole program after the application object exists: returns the exit code.
int ViewerMain(std::string_view tail);

// The viewer program once its application object exists: the main program's dialogs and
// settings, the end on SIGTERM and SIGHUP, ViewerMain on the whole command tail, the
// shut-down. Returns the exit code.
int runViewerProgram(int argc, char** argv);

} // namespace qav::viewer

#pragma once
// The report archive library's two tables: KIVOTitle (one row per report code) and
// KIVOArchive (one row per archived run, the zipped pages in a BLOB). The library declares
// them itself; they are not part of the program's table catalogue. Their SQL names and
// owner are the library's process-wide variables, set by SRC_CONNECT2DATABASE.
#include <string>
#include <string_view>

#include "data/StructureUpdate.h"
#include "data/TableDecl.h"

namespace qav::archive {

// The library's variables: GLO:ArchiveConnection, GLO:TitleTableName, GLO:ArchiveTableName.
struct ArchiveGlobals {
    std::string connection;       // the tenant's ODBC connection string, whole
    std::string titleTableName;   // "dbo.QAVKIVOTitel" ("QAVKIVOTitel" on Firebird)
    std::string archiveTableName; // "dbo.QAVKIVOArchiv" ("QAVKIVOArchiv" on Firebird)
};
// A copy of the variables (empty before the first SRC_CONNECT2DATABASE).
ArchiveGlobals archiveGlobals();
void setArchiveGlobals(ArchiveGlobals globals);

// The two tables' SQL names for a connection string: without "dbo." when it names
// Firebird (its driver, in any case), with it for every other database kind.
struct ArchiveTableNames {
    std::string title;
    std::string archive;
};
ArchiveTableNames archiveTableNames(std::string_view connectString);

// The declarations under the given SQL names (prefixes KIVOTITLE and KIVOARCHIVE).
data::TableDecl titleTableDecl(const std::string& sqlName);
data::TableDecl archiveTableDecl(const std::string& sqlName);

// The structure update over the two tables on GLO:ArchiveConnection: a table that does not
// open is logged ("KIVOTitle aktualisiert am ..." / "KIVOArchive aktualisiert am ...") and
// created, all of it beside the GUI thread; when one was made, the result window
// "Actions performed" is shown. When connecting reports a database error it shows the
// message and ends the process. Another program's lock is said once
// (data::StructureLockedText when it stops the test, data::StructureRepairLockedText when
// it stops the making) and what it stopped is neither logged nor shown as made.
data::StructureUpdateReport ArchiveStructureUpdate();
// Whether the last ArchiveStructureUpdate of the process met another program's lock or
// could not make a missing table (the viewer, which then could not open its tables
// either, ends after that one message).
bool archiveTablesUnavailable();
// Whether the last ArchiveStructureUpdate said that another program locks the database and
// no store has reached the database since: a store refused by that lock returns its code
// without saying it a second time (one refusal, one message).
bool archiveLockSaid();
// A store that reached the database (or met anything but a lock) ends that.
void archiveLockOver();

// The engine's settings of the library: the two SYSID columns NOT NULL, no identity
// columns, no fix-ups, "DEVART" names SQLite, only the table lines are logged.
data::StructureUpdateSettings archiveStructureSettings();

} // namespace qav::archive

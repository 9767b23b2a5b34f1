#pragma once
// Deleting archive data: one archived run, or one title with all its runs. The record
// procedures ask the user (for a title; a run goes at once), run the deletion (one
// database transaction each) and offer to try again after a failure; they answer
// Completed when the row is gone.
#include "ui/Window.h"

namespace qav::viewer {

class ArchiveData;

// Deletes the title in the title table's record buffer with all its runs, after the
// user's confirmation.
ui::Response UpdateKIVOTitle(ArchiveData& data);
// Deletes the run in the archive table's record buffer at once, without a question.
ui::Response UpdateKIVOArchive(ArchiveData& data);

// The deletions themselves: 0 when deleted and committed; 1 on a failure, which was
// rolled back (nothing of the call remains) and reported to the user.
int DeleteTitleCascade(ArchiveData& data);
int DeleteArchiveEntry(ArchiveData& data);

} // namespace qav::viewer

// The screens' own figures for a benchmark: when QUORVAN_TIMES names a file,
// each turn that runs a pass writes there how long its backup copy took and
// how long its pass took (the first record to the table closed and synced),
// as the replace command's JSON tells them: {"backup_seconds":B,"pass_seconds":P}.
// Each turn's line is written beside the file and renamed over it; a file a
// table of the folder keeps (a table, a memo file, an index, a backup) is
// never the one written.
#pragma once

#include <string>

#include "app/job/guarded_files.hpp"

namespace app {

// Takes the file QUORVAN_TIMES names now, if any, in place of one taken
// before: a name that is no regular file, that is a file some table of the
// current folder keeps, or beside which no file can be made gives the reason
// (and no figures are written), else "".
std::string open_times_file();

// Whether a file was taken, and so the figures are wanted.
bool times_wanted();

// Puts the figures of the turn just done in place of those of the one before,
// unless the file is one of `guarded` (the files of the turn's table and its
// folder): then the reason, and nothing is written. A write that fails loses
// the figures and is not told.
std::string write_times(const GuardedFiles& guarded, double backup_seconds, double pass_seconds);

}  // namespace app

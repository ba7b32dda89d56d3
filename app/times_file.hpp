// The screens' own figures for a benchmark: when QUORVAN_TIMES names a file,
// each turn that runs a pass writes there how long its backup copy took and
// how long its pass took (the first record to the table closed and synced),
// as the replace command's JSON tells them: {"backup_seconds":B,"pass_seconds":P}.
#pragma once

#include <string>

namespace app {

// Opens the file QUORVAN_TIMES names now, if any, in place of one opened
// before; a name that is no regular file or cannot be opened gives the reason
// (and no figures are written), else "".
std::string open_times_file();

// Writes the figures of the turn just done over those of the one before.
void write_times(double backup_seconds, double pass_seconds);

}  // namespace app

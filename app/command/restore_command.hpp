// quorvan restore TABLE: puts the backup NAME.$$$ back as the table, the undo
// of a pass. The table is held for exclusive use while the backup's bytes go
// into it through the descriptor that holds the lock; the backup is kept.
#pragma once

#include <string>

namespace app {

// Runs the command; `argc`/`argv` are what follows "restore". The exit
// statuses are the replace command's.
int restore_command(int argc, char** argv);

// The command's help.
std::string restore_help_text();

}  // namespace app

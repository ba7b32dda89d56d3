// quorvan replace [OPTIONS] TABLE FIELD SEARCH REPLACEMENT: the replace job
// from a script, on the engine the screens use: the same exclusive open with
// its attempts (no question), the same backup, matching, literal expressions
// and code pages. Texts are taken exactly as given.
#pragma once

namespace app {

// The exit statuses of the command line.
inline constexpr int exit_done = 0;          // done, even with nothing changed
inline constexpr int exit_write_fault = 1;   // a fault while writing; the message says how the table stands
inline constexpr int exit_refused = 2;       // bad usage or refused input
inline constexpr int exit_backup_exists = 3; // NAME.$$$ exists, --overwrite-backup was not given, and a record would change
inline constexpr int exit_table_held = 4;    // another program holds the table
inline constexpr int exit_indexed = 5;       // --if-indexed=refuse, and an index would be stale

// Runs the command; `argc`/`argv` are what follows "replace".
int replace_command(int argc, char** argv);

}  // namespace app

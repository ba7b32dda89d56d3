// The replace command over several tables: how each table ended, the worst
// of their exit statuses, the total line and the --json object of them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct TableOutcome {
  enum class State { done, failed, skipped, not_done };
  std::string table;  // as the command was given it
  State state = State::done;
  int status = 0;       // done or failed: the table's own exit status
  std::string why;      // skipped: the reason; failed: the message
  bool dry_run = false;
  std::uint64_t visited = 0, changed = 0;
  std::string json;     // done, with --json: the object one table's pass gives, without its newline
};

// The kind of a failure in the JSON, after its exit status.
const char* failure_kind(int status);

// The worse of two exit statuses: a stop signal (128 + it) over a fault (1)
// over refused input (2) over a held table (4) over an older backup (3)
// over a stale index (5) over done (0).
int worse_status(int a, int b);

// "3 tables: 120 records visited, 31 changed; 1 skipped (C.DBF: no field
// NAME); 1 failed (B.DBF: its backup exists, exit 3); 1 not done (D.DBF)".
std::string tables_total_line(const std::vector<TableOutcome>& tables);

// --json: {"tables":[...],"total":{...},"exit":STATUS} and a newline; each
// table's entry is its own object, or {"table":T,"error":{...},"exit":N},
// {"table":T,"skipped":WHY} or {"table":T,"not_done":WHY}.
std::string tables_json(const std::vector<TableOutcome>& tables, int status);

}  // namespace app

// What the replace command says of several tables at the end.
#include "app/command/tables_summary.hpp"

#include <signal.h>

#include "app/command/command_line.hpp"
#include "app/job/summary.hpp"
#include "app/job/text_out.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

namespace {

// How bad a status is, for worse_status.
int weight(int status) {
  // The codes' own numbers don't rank them: a stale index is 5, yet only done weighs less. The
  // signal test comes first because 128 plus a signal number has no case below and would fall to
  // the default. A status with no name here, 128 itself included, weighs 6: over a fault, under a
  // signal.
  if (status > 128) return 7;
  switch (status) {
    case exit_done: return 0;
    case exit_indexed: return 1;
    case exit_backup_exists: return 2;
    case exit_table_held: return 3;
    case exit_refused: return 4;
    case exit_write_fault: return 5;
    default: return 6;
  }
}

// A failure in a few words, for the total line.
std::string failure_said(int status) {
  switch (status) {
    case exit_write_fault: return "a fault";
    case exit_refused: return "refused";
    case exit_backup_exists: return "its backup exists";
    case exit_table_held: return "held by another program";
    case exit_indexed: return "an index would be stale";
    default: return status > 128 ? "stopped by a signal" : "failed";
  }
}

std::size_t count_of(const std::vector<TableOutcome>& tables, TableOutcome::State state) {
  std::size_t n = 0;
  for (const TableOutcome& t : tables) n += t.state == state;
  return n;
}

// "; 1 failed (B.DBF: its backup exists, exit 3)": the tables in `state`, each with `said`.
template <class Said>
std::string part(const std::vector<TableOutcome>& tables, TableOutcome::State state, const char* word, Said said) {
  const std::size_t n = count_of(tables, state);
  // With nothing in this state the whole clause goes, its leading "; " included, so a run without
  // skips or failures ends after the changed count.
  if (n == 0) return {};
  std::string out = "; " + std::to_string(n) + " " + word + " (";
  bool first = true;
  for (const TableOutcome& t : tables) {
    if (t.state != state) continue;
    // The "; " goes before every table but the first. What `said` returns follows the name
    // directly, so it brings its own ": "; an empty string leaves the bare name, as in "1 not done
    // (D.DBF)".
    out += (first ? "" : "; ") + shown_name(t.table) + said(t);
    first = false;
  }
  return out + ")";
}

}  // namespace

// Gives fixed words for programs to match, apart from the phrases failure_said() puts in the total
// line. tables_json() writes them as error.kind.
const char* failure_kind(int status) {
  switch (status) {
    case exit_write_fault: return "fault";
    case exit_refused: return "refused";
    case exit_backup_exists: return "backup_exists";
    case exit_table_held: return "held";
    case exit_indexed: return "indexed";
    case 128 + SIGINT: case 128 + SIGTERM: case 128 + SIGHUP: case 128 + SIGQUIT: return "stopped";
    default: return "failed";
  }
}

// On equal weights `a` stays, so folding a list from the left keeps the first of two signals: 130
// then 143 gives 130. For 3 and 4 the weights are 2 and 3, which gives 4; for 4 and 5 they are 3
// and 1, which keeps 4.
int worse_status(int a, int b) { return weight(b) > weight(a) ? b : a; }

std::string tables_total_line(const std::vector<TableOutcome>& tables) {
  std::uint64_t visited = 0, changed = 0;
  bool dry_run = false;
  for (const TableOutcome& t : tables) {
    visited += t.visited;
    changed += t.changed;
    // One table marked as a dry run is enough to word the whole line "would change".
    dry_run = dry_run || t.dry_run;
  }
  using State = TableOutcome::State;
  return std::to_string(tables.size()) + " tables: " + grouped(visited) + " records visited, " +
         grouped(changed) + (dry_run ? " would change" : " changed") +
         part(tables, State::skipped, "skipped", [](const TableOutcome& t) { return ": " + t.why; }) +
         part(tables, State::failed, "failed",
              [](const TableOutcome& t) {
                // The total line names the failure by its status alone; the longer message in
                // `why` goes to the JSON.
                return ": " + failure_said(t.status) + ", exit " + std::to_string(t.status);
              }) +
         part(tables, State::not_done, "not done", [](const TableOutcome&) { return std::string(); });
}

// `status` is written as the caller gives it, not worked out from the tables. The totals add up
// visited and changed over every entry, whatever its state.
std::string tables_json(const std::vector<TableOutcome>& tables, int status) {
  const rt::CodePage utf8("UTF-8");
  std::string list;
  std::uint64_t visited = 0, changed = 0;
  for (const TableOutcome& t : tables) {
    visited += t.visited;
    changed += t.changed;
    list += list.empty() ? "" : ",";
    const std::string table = json_name_member("table", t.table);
    switch (t.state) {
      // Pasted in unquoted and unescaped, so `json` must already hold one complete object; a
      // newline at its end would land inside the array.
      case TableOutcome::State::done: list += t.json; break;
      case TableOutcome::State::failed:
        list += "{" + table + ",\"error\":{\"kind\":" + json_text(failure_kind(t.status), utf8) +
                ",\"message\":" + json_text(t.why, utf8) + "},\"exit\":" + std::to_string(t.status) + "}";
        break;
      case TableOutcome::State::skipped: list += "{" + table + ",\"skipped\":" + json_text(t.why, utf8) + "}"; break;
      case TableOutcome::State::not_done:
        list += "{" + table + ",\"not_done\":" + json_text("a stop signal ended the command before it", utf8) + "}";
        break;
    }
  }
  using State = TableOutcome::State;
  return "{\"tables\":[" + list + "],\"total\":{\"tables\":" + std::to_string(tables.size()) +
         ",\"visited\":" + std::to_string(visited) + ",\"changed\":" + std::to_string(changed) +
         ",\"done\":" + std::to_string(count_of(tables, State::done)) +
         ",\"failed\":" + std::to_string(count_of(tables, State::failed)) +
         ",\"skipped\":" + std::to_string(count_of(tables, State::skipped)) +
         ",\"not_done\":" + std::to_string(count_of(tables, State::not_done)) + "},\"exit\":" +
         std::to_string(status) + "}\n";
}

}  // namespace app

// What the replace command prints under --json: the one JSON object of a
// pass, or of a failure (the texts in it as app/job/text_out.hpp writes them).
#pragma once

#include <string>
#include <string_view>

#include "app/job/pass_engine.hpp"
#include "app/job/summary.hpp"
#include "app/job/text_out.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

// The --json object of a failure, with a newline:
// {"error":{"kind":KIND,"message":MESSAGE},"exit":STATUS}.
std::string json_failure(std::string_view kind, std::string_view message, int status);

// How long the command took, in seconds: the whole of it (the start to the
// summary), its backup copy (0 for a dry run), and its pass (the first record
// to the table closed and on the disk).
struct CommandSeconds {
  double whole = 0;
  double backup = 0;
  double pass = 0;
};

// The --json object, with a newline: table, field, visited, changed,
// changed_deleted, backup (null for none), dry_run, seconds, backup_seconds,
// pass_seconds, and for a dry run the first changes as examples. A name or a
// value not valid in its charset gets its _hex member (json_member).
std::string json_summary(const PassTally& tally, const PassContext& context, std::string_view field, bool dry_run,
                         const CommandSeconds& seconds, const rt::CodePage& page);

}  // namespace app

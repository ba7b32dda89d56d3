// What the replace command reads and prints: texts of the command line taken
// from the locale's charset, table bytes shown as UTF-8 with control bytes
// escaped, and the one JSON object of --json.
#pragma once

#include <string>
#include <string_view>

#include "app/pass_engine.hpp"
#include "app/summary.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

// A text as the locale spells it (a command-line argument), as UTF-8. A
// UTF-8 or plain-ASCII locale passes it on as it is.
std::string as_utf8(std::string_view text);

// Table bytes for a line of text: each character as UTF-8, a control byte or
// a byte the code page does not define as \xNN, a backslash or a double quote
// after a backslash.
std::string shown_text(std::string_view bytes, const rt::CodePage& page);

// A file name (bytes as the locale spells them) for a line of text: its
// characters as UTF-8, a control byte or a byte the locale does not define
// as \xNN.
std::string shown_name(std::string_view name);

// The --json object of a failure, with a newline:
// {"error":{"kind":KIND,"message":MESSAGE},"exit":STATUS}.
std::string json_failure(std::string_view kind, std::string_view message, int status);
// Table bytes as a JSON string, quotes included: a character as itself (a
// control as \u00NN), a byte the page does not define as the text \xNN.
std::string json_text(std::string_view bytes, const rt::CodePage& page);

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
// pass_seconds, and for a dry run the first changes as examples.
std::string json_summary(const PassTally& tally, const PassContext& context, std::string_view field, bool dry_run,
                         const CommandSeconds& seconds, const rt::CodePage& page);

}  // namespace app

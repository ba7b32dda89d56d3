// The replace command's command line: its options and operands as parsed,
// each value checked, and the refusal that ends a command, with its message
// and exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/job/matchers.hpp"

namespace app {

struct ReplaceOptions {
  std::string filter;
  bool literal = false;
  bool dry_run = false;
  bool overwrite_backup = false;
  std::string backup;  // --backup=numbered: every set kept, this pass's under a new number
  bool json = false;
  bool help = false;  // -h, --help: the usage, and nothing done
  std::string codepage;
  std::string if_indexed = "warn";  // or refuse: an index that would be stale ends the command
  bool reindex = false;
  MatchWays ways;            // -i, -w, -E
  std::string changes;       // --changes=FILE: every changed record
  std::string examples = "10";  // --examples=N or all
  std::optional<double> wait;   // --wait=SECONDS: how long to try for a held table
  std::string pairs;         // --pairs=FILE: the pairs in place of SEARCH REPLACEMENT ("-": standard input)
  bool skip_missing = false;  // --skip-missing: of several tables, one that lacks a named field is passed over
  std::vector<std::string> tables;    // TABLE...: every operand before the last three (the last one with --pairs)
  std::vector<std::string> operands;  // FIELD SEARCH REPLACEMENT, or FIELD with --pairs
};

// A refusal: its message (after "quorvan: ") and the exit status.
struct Refusal {
  int status;
  std::string message;
  bool stdout_guarded = false;  // standard output is a guarded file: nothing goes there
};

// "usage: quorvan replace [OPTIONS] ...", the line each refusal of usage ends with.
inline constexpr const char* replace_usage =
    "usage: quorvan replace [OPTIONS] [--] TABLE FIELD SEARCH REPLACEMENT, or --pairs=FILE TABLE FIELD "
    "(quorvan replace --help tells more)";

// The options and operands of `quorvan replace ARGS`, or the Refusal of bad
// usage (exit status 2).
ReplaceOptions parse_replace_options(int argc, char** argv);

// Whether --json is among the options, however the rest of them reads: a
// command refused for its usage still answers in JSON.
bool asks_for_json(int argc, char** argv);

}  // namespace app

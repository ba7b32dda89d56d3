// What --help says, kept in one place: the screens' keys, the environment,
// the command lines and their options, and the exit statuses. The README and the
// manual page name each of them (a test holds them to it).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace app {

struct KeyRow {
  std::string_view screen;
  std::string_view keys;
};
struct Variable {
  std::string_view name;
  std::string_view meaning;
};
struct ExitStatus {
  int code;
  std::string_view meaning;
};
struct CommandOption {
  std::string_view spelling;  // "-f, --filter=EXPR"
  std::string_view meaning;
};

std::span<const KeyRow> key_rows();
std::span<const Variable> environment_variables();
std::span<const CommandOption> screen_options();
std::span<const CommandOption> replace_options();
std::span<const ExitStatus> screen_exit_statuses();
std::span<const ExitStatus> replace_exit_statuses();

// The whole --help text, after the title line.
std::string help_text();
// What quorvan replace --help prints: the command's usage, options and exit statuses.
std::string replace_help_text();

}  // namespace app

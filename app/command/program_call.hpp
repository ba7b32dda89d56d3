// What the program's command line asks for: the screens (in a folder), the
// replace command, help on the program or on that command, or the version.
// Reading it only; main.cpp does what it asks.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace app {

struct ProgramCall {
  enum class Action { screens, replace, restore, help, replace_help, restore_help, version, refused };
  Action action = Action::screens;
  std::optional<std::string> folder;  // screens: the folder to start in; none: the current one
  int replace_args = 0;               // replace, restore: where the command's own arguments start in argv
  std::string refusal;                // refused: the message after "quorvan: " (exit status 2)
};

// `args` is the whole argv, the program's name first.
//   quorvan [-h | --help | --version] [--] [FOLDER]
//   quorvan replace ARGS...           (read by the replace command itself)
//   quorvan restore ARGS...           (read by the restore command itself)
//   quorvan help [replace | restore]
// A word that begins with '-' is an option until "--"; after it, a FOLDER.
ProgramCall read_program_call(std::span<const char* const> args);

}  // namespace app

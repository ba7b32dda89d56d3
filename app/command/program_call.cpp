// The program's command line, before the screens or the replace command take
// over: the command words, the options of the screens and their one operand.
#include "app/command/program_call.hpp"

#include <string_view>
#include <vector>

#include "runtime/lang/printable.hpp"

namespace app {

namespace {

// Sets only the action and the message; the other fields keep their defaults.
ProgramCall refused(std::string message) {
  return {.action = ProgramCall::Action::refused, .refusal = std::move(message)};
}

ProgramCall unknown_argument(std::string_view arg) {
  return refused("unknown argument '" + rt::printable(arg) +
                 "' (usage: quorvan [FOLDER], quorvan replace ..., or quorvan --help)");
}

// quorvan help [COMMAND]
ProgramCall read_help(std::span<const char* const> words) {
  if (words.empty()) return {.action = ProgramCall::Action::help};
  if (words.size() == 1 && std::string_view(words[0]) == "replace")
    return {.action = ProgramCall::Action::replace_help};
  if (words.size() == 1 && std::string_view(words[0]) == "restore")
    return {.action = ProgramCall::Action::restore_help};
  return refused("no help on '" + rt::printable(words[0]) +
                 "': quorvan help tells of the program, quorvan help replace of the replace command, "
                 "quorvan help restore of the restore command");
}

}  // namespace

// A command word counts only straight after the program's name, so "quorvan -- replace" asks for
// the screens in a folder called replace. The size tests come first because args may hold fewer
// than two words.
ProgramCall read_program_call(std::span<const char* const> args) {
  if (args.size() >= 2 && std::string_view(args[1]) == "replace")
    return {.action = ProgramCall::Action::replace, .replace_args = 2};
  if (args.size() >= 2 && std::string_view(args[1]) == "restore")
    return {.action = ProgramCall::Action::restore, .replace_args = 2};
  if (args.size() >= 2 && std::string_view(args[1]) == "help") return read_help(args.subspan(2));

  std::vector<std::string_view> operands;
  bool options_end = false;
  // The first help, version or unknown option ends the reading: "--help --bad" gives help, "--bad
  // --help" a refusal.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty word is an operand, and testing for it first keeps arg[0] in range. A lone "-" is
    // not an operand here and ends up refused.
    if (options_end || arg.empty() || arg[0] != '-') operands.push_back(arg);
    else if (arg == "--") options_end = true;
    else if (arg == "-h" || arg == "--help") return {.action = ProgramCall::Action::help};
    else if (arg == "--version") return {.action = ProgramCall::Action::version};
    else return unknown_argument(arg);
  }
  // Counted after the loop, so "a b --help" still gives help; otherwise the second operand is the
  // one named.
  if (operands.size() > 1) return unknown_argument(operands[1]);
  ProgramCall call;
  // The folder is copied into its own string; with no operand it stays unset, which differs from
  // an empty name.
  if (!operands.empty()) call.folder.emplace(operands[0]);
  return call;
}

}  // namespace app

// The program's command line: which words start the screens, the replace
// command, help or the version, and which are refused.
#include "app/command/program_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Action = app::ProgramCall::Action;

app::ProgramCall read(std::vector<const char*> words) {
  // The reader expects the program's own name at index 0, as in argv, so the words under test
  // start at index 1.
  words.insert(words.begin(), "quorvan");
  return app::read_program_call(words);
}

TEST(ProgramCall, EachLineAsksForWhatItSays) {
  struct Case {
    std::vector<const char*> words;
    Action action;
    // Compared only when the action is screens. nullopt means no folder was given, while "" is an
    // empty word that was.
    std::optional<std::string> folder;
  };
  // After -- a word is a folder even if it looks like an option, so --help there opens the
  // screens. Elsewhere --help wins after a folder, but not after an unknown option, which is
  // refused first.
  const Case cases[] = {
      {{}, Action::screens, std::nullopt},
      {{"data"}, Action::screens, "data"},
      {{""}, Action::screens, ""},  // told later that there is no such folder
      {{"--", "-data"}, Action::screens, "-data"},
      {{"--", "--help"}, Action::screens, "--help"},
      {{"-"}, Action::refused, std::nullopt},
      {{"-h"}, Action::help, std::nullopt},
      {{"--help"}, Action::help, std::nullopt},
      {{"data", "--help"}, Action::help, std::nullopt},
      {{"help"}, Action::help, std::nullopt},
      {{"help", "replace"}, Action::replace_help, std::nullopt},
      {{"help", "bogus"}, Action::refused, std::nullopt},
      {{"help", "replace", "more"}, Action::refused, std::nullopt},
      {{"--version"}, Action::version, std::nullopt},
      {{"replace"}, Action::replace, std::nullopt},
      {{"replace", "--help"}, Action::replace, std::nullopt},  // the command reads its own options
      {{"-x"}, Action::refused, std::nullopt},
      {{"--bogus", "--help"}, Action::refused, std::nullopt},
      {{"data", "more"}, Action::refused, std::nullopt},
      {{"--", "data", "more"}, Action::refused, std::nullopt},
      {{"./replace"}, Action::screens, "./replace"},  // a folder named like a command
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* w : c.words) line += std::string(" '") + w + "'";
    SCOPED_TRACE("quorvan" + line);
    const app::ProgramCall call = read(c.words);
    EXPECT_EQ(call.action, c.action) << call.refusal;
    if (c.action == Action::screens) {
      EXPECT_EQ(call.folder, c.folder);
    }
    if (c.action == Action::replace) {
      // A position, not a count: the program's name is 0 and replace is 1, so the command's own
      // words start at 2. With replace alone that is one past the end.
      EXPECT_EQ(call.replace_args, 2);
    }
    // Checked both ways: a refused line must say why, and any other must leave the text empty.
    EXPECT_EQ(call.refusal.empty(), c.action != Action::refused);
  }
}

TEST(ProgramCall, ARefusalNamesTheWordRefusedWrittenOut) {
  // The escape and bell bytes must come out as the visible text \x1B and \x07, so that showing the
  // refusal cannot send control codes to the terminal. The printable characters between them stay
  // as they are.
  EXPECT_EQ(read({"data", "x\x1b]0;t\x07"}).refusal,
            "unknown argument 'x\\x1B]0;t\\x07' (usage: quorvan [FOLDER], quorvan replace ..., or quorvan --help)");
  EXPECT_NE(read({"help", "bogus"}).refusal.find("'bogus'"), std::string::npos);
}

}  // namespace

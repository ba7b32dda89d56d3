// Long options shortened while they name one option only, as GNU programs
// take them: the whole option is read; one that names several is refused
// with their names, nothing done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

TEST(ShortOptions, AnOptionShortenedIsReadWholeAndOneThatNamesSeveralIsRefused) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    int status;
    const char* says;  // in stdout or stderr
    bool written;
  } cases[] = {
      {"--dry for --dry-run", {"--dry"}, 0, "would change", false},
      {"--ex=1 and --fil with a value after it", {"--dry", "--ex=1", "--fil", "RECNO() = 2"}, 0,
       "1 record visited", false},
      {"--js gives the JSON", {"--dry", "--js"}, 0, "\"visited\"", false},
      {"--re could be --reindex or --regex", {"--re"}, 2, "--re could be any of --reindex, --regex", false},
      {"a whole option as it is", {"--dry-run"}, 0, "would change", false},
      {"--over for --overwrite-backup: a real pass", {"--over"}, 0, "1 changed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dbftest::ScratchDir dir;
    dbftest::TableBuilder b;
    b.field("NOTES", 'C', 20).record({"Elm Road"}).record({"1 Main Street"});
    const std::string table = dir.write("T.DBF", b.bytes());
    std::vector<std::string> args = c.options;
    for (const char* operand : {"T.DBF", "NOTES", "Street", "St."}) args.emplace_back(operand);
    args[args.size() - 4] = table;
    const apptest::Ran r = apptest::run_command(app::replace_command, args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ(dbftest::read_file(table) != b.bytes(), c.written);
  }
}

}  // namespace

// A dry run of the replace command on a table it may not write: it opens the
// table to read only, counts and shows what would change, and leaves the table
// and its folder as they were. As root the command runs as the user nobody,
// for whom the permission bits count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"
#include "tests/support/unprivileged.hpp"

namespace {

TEST(DryRunTest, AReadOnlyTableInAReadOnlyFolderIsCountedAndLeftAlone) {
  dbftest::ScratchDir dir;
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', 20).record({"1 Main Street"}).record({"Elm Road"});
  const std::string table = dir.write("T.DBF", b.bytes());
  ASSERT_EQ(::chmod(table.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const testing_support::Unprivileged run = testing_support::run_unprivileged(dir.path(), [&](std::string& say) {
    const apptest::Ran r = apptest::run_command(app::replace_command, {"--dry-run", table, "NOTES", "Street", "St."});
    say = r.out + r.err;
    return r.status;
  });
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.code, 0) << run.said;
  EXPECT_NE(run.said.find("1 would change"), std::string::npos) << run.said;
  EXPECT_EQ(dbftest::read_file(table), b.bytes());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"});
}

}  // namespace

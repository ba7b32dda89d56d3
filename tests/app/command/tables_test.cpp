// The replace command over several tables: every table looked at before any
// is changed (one that lacks the field refuses the command, or with
// --skip-missing is passed over and listed), a table's failure said without
// stopping the tables after it, the worst status, and a table named twice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/command/tables_summary.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

std::string read(const std::string& path) { return dbftest::read_file(path); }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A.DBF and B.DBF have NAME; C.DBF has only CODE. Each record says "Street".
struct Folder {
  dbftest::ScratchDir dir;
  std::string table(const std::string& name, const std::string& field) {
    return dir.write(name, dbftest::TableBuilder().field(field, 'C', 10).record({"Street"}).record({"Mill"}).bytes());
  }
  std::string a = table("A.DBF", "NAME"), b = table("B.DBF", "NAME"), c = table("C.DBF", "CODE");
};

TEST(CommandTables, ATableWithoutTheFieldRefusesAllOfThemBeforeAnyIsChanged) {
  Folder f;
  const std::string a_before = read(f.a), b_before = read(f.b);
  const Ran r = replace({f.a, f.b, f.c, "NAME", "Street", "St."});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(f.c + " has no field NAME"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(f.a + " has"), std::string::npos) << r.err;
  EXPECT_EQ(read(f.a), a_before);
  EXPECT_EQ(read(f.b), b_before);
  EXPECT_FALSE(exists(f.dir.file("A.$$$")));
  EXPECT_FALSE(exists(f.dir.file("B.$$$")));
}

TEST(CommandTables, SkipMissingChangesTheOthersAndListsTheOneSkipped) {
  Folder f;
  const std::string c_before = read(f.c);
  const Ran r = replace({"--skip-missing", "--json", f.a, f.b, f.c, "NAME", "Street", "St."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read(f.a).find("St.       "), std::string::npos);
  EXPECT_NE(read(f.b).find("St.       "), std::string::npos);
  EXPECT_EQ(read(f.c), c_before);
  EXPECT_TRUE(exists(f.dir.file("A.$$$")));
  EXPECT_FALSE(exists(f.dir.file("C.$$$")));
  // One object: each table's own, then the skipped one, then the totals.
  EXPECT_EQ(r.out.rfind("{\"tables\":[{\"table\":\"" + f.a + "\",\"field\":\"NAME\",\"visited\":2,\"changed\":1", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("},{\"table\":\"" + f.b + "\",\"field\":\"NAME\",\"visited\":2,\"changed\":1"), std::string::npos);
  EXPECT_NE(r.out.find("},{\"table\":\"" + f.c + "\",\"skipped\":\"no field NAME\"}],\"total\":{\"tables\":3,"
                       "\"visited\":4,\"changed\":2,\"done\":2,\"failed\":0,\"skipped\":1,\"not_done\":0},\"exit\":0}\n"),
            std::string::npos)
      << r.out;
}

// B's older backup refuses B alone (3): A before it and C after it are done,
// and the total names B.
TEST(CommandTables, AFailedTableIsSaidAndTheNextOnesAreStillDone) {
  Folder f;
  const std::string c = f.table("C.DBF", "NAME");
  f.dir.write("B.$$$", "an older backup");
  const std::string b_before = read(f.b);
  const Ran r = replace({f.a, f.b, c, "NAME", "Street", "St."});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(read(f.a).find("St.       "), std::string::npos);
  EXPECT_EQ(read(f.b), b_before);
  EXPECT_NE(read(c).find("St.       "), std::string::npos);
  EXPECT_NE(r.out.find("3 tables: 4 records visited, 2 changed; 1 failed (" + f.b + ": its backup exists, exit 3)\n"),
            std::string::npos)
      << r.out;
}

TEST(CommandTables, TheWorstStatusWins) {
  struct Case {
    int a, b, worse;
  };
  const Case cases[] = {{0, 5, 5}, {5, 3, 3}, {3, 4, 4}, {4, 2, 2}, {2, 1, 1}, {1, 130, 130}, {143, 1, 143}};
  for (const Case& c : cases) {
    EXPECT_EQ(app::worse_status(c.a, c.b), c.worse) << c.a << " " << c.b;
    EXPECT_EQ(app::worse_status(c.b, c.a), c.worse) << c.b << " " << c.a;
  }
}

// By another name or a link, a table named twice is refused with nothing changed.
TEST(CommandTables, ATableNamedTwiceIsRefused) {
  Folder f;
  const std::string link = f.dir.file("LINK.DBF");
  ASSERT_EQ(::link(f.a.c_str(), link.c_str()), 0);
  const std::string a_before = read(f.a);
  for (const std::string& again : {f.dir.path() + "/./A.DBF", link}) {
    const Ran r = replace({f.a, f.b, again, "NAME", "Street", "St."});
    EXPECT_EQ(r.status, 2) << again;
    EXPECT_NE(r.err.find("name each table once"), std::string::npos) << r.err;
    EXPECT_EQ(read(f.a), a_before);
    EXPECT_FALSE(exists(f.dir.file("B.$$$")));
  }
}

}  // namespace

// The index files in the screens: a box before the pass names the index the
// pass will make stale, and the question after it rebuilds it only on YES
// (Enter takes NO).
#include <gtest/gtest.h>

#include "app/screens/replace.hpp"
#include "runtime/index/header.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

using apptest::Step;
using apptest::text;
using apptest::operator+;

std::string table_bytes() {
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 12).field("CITY", 'C', 8);
  b.record({"Street one", "Leeds"});
  b.record({"Ann", "York"});
  return b.bytes();
}

class IndexScreensTest : public apptest::ProgramTest {};

TEST_F(IndexScreensTest, TheBoxBeforeThePassAndTheQuestionAfterIt) {
  const std::vector<int> enter{apptest::kEnter};
  const struct {
    const char* what;
    std::vector<int> answer;
    bool rebuilt;
  } cases[] = {{"Enter takes NO", enter, false}, {"YES rebuilds", text("Y"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    for (const std::string& name : dir.names()) std::remove(dir.file(name).c_str());
    dir.write("T.DBF", table_bytes());
    const std::string old = indextest::ndx("UPPER(NAME)", 12, false, false);
    dir.write("TNAME.NDX", old);
    dir.write("TCITY.NDX", indextest::ndx("CITY", 8, false, false));  // not the field: no word of it before the pass
    apptest::Script script(
        {{"Veldrane", {}},
         {"T.DBF", enter},
         {"Enter a Filter (optional):", enter},
         {"Enter field to search:", text("NAME") + enter + enter + text("Street") + enter + text("St.") + enter},
         {"TNAME.NDX (key UPPER(NAME)) uses NAME", enter,
          [] { EXPECT_EQ(apptest::screen_text().find("TCITY.NDX"), std::string::npos) << apptest::screen_text(); }},
         {"Rebuild the index files that use NAME?", c.answer},
         {"Do another replacement?", text("N")}});
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "ended at step " << script.at();
    if (c.rebuilt) {
      EXPECT_EQ(read("TNAME.$ND"), old) << "the old index is kept";
      EXPECT_NE(read("TNAME.NDX"), old);
      EXPECT_EQ(rt::index::read_header(dir.file("TNAME.NDX"), rt::index::Format::ndx).keys.at(0).key, "UPPER(NAME)");
    } else {
      EXPECT_EQ(read("TNAME.NDX"), old);
      EXPECT_FALSE(std::filesystem::exists(dir.file("TNAME.$ND")));
    }
  }
}

// A production index the table's header names and no file is stands in the
// box before the pass too: the pass may make it stale.
TEST_F(IndexScreensTest, TheBoxNamesAMissingProductionIndex) {
  std::string bytes = table_bytes();
  bytes[28] = 0x01;
  dir.write("T.DBF", bytes);
  const std::vector<int> enter{apptest::kEnter};
  apptest::Script script(
      {{"Veldrane", {}},
       {"T.DBF", enter},
       {"Enter a Filter (optional):", enter},
       {"Enter field to search:", text("NAME") + enter + enter + text("Street") + enter + text("St.") + enter},
       {"names a production index T.MDX or T.CDX that", enter},
       {"Do another replacement?", text("N")}});
  app::REPLACE({});
  EXPECT_TRUE(script.finished()) << "ended at step " << script.at();
}

}  // namespace

// A memo field in the screens: offered in the field list with its type, its
// text shown in the progress box with its line ends as the screen shows
// control characters, memos counted in the summary, and both files backed up.
#include <gtest/gtest.h>

#include "app/screens/replace.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"
#include "tests/support/console.hpp"

namespace {

using apptest::enter;
using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;

class MemoScreensTest : public apptest::ProgramTest {};

TEST_F(MemoScreensTest, AMemoFieldIsPickedReplacedShownAndCounted) {
  const dbftest::MemoKind& kind = dbftest::memo_kinds()[0];
  const dbftest::MemoTable t =
      dbftest::memo_table(kind, std::vector<std::string>(100, "1 Street\r\nLeeds " + std::string(100, 'x')));
  dir.write("T.DBF", t.table);
  dir.write("T.DBT", t.memo);
  Script script({{"Veldrane", {}},
                 {"T.DBF", enter},
                 {"Enter a Filter (optional):", enter},
                 {"Enter field to search:", {289}},
                 {"NOTES (memo)", {24, 13}},  // Down to NOTES, Enter
                 // Esc: read by the pass at its first record.
                 {"Enter field to search:", enter + text("Street") + enter + text("Road") + enter + std::vector<int>{27}},
                 {"Don't Abort", text("d"),
                  [] {
                    // The memo in the widest box, its line end as the screen shows control
                    // characters (read left of the abort question).
                    EXPECT_EQ(testing_support::row_text(10, 1, 1), "┌");
                    EXPECT_EQ(testing_support::row_text(11, 3, 20), "1 Road\u266A\u25D9Leeds xxxx");
                  }},
                 {"Do another replacement?", text("N"), [] {
                    const std::string screen = apptest::screen_text();
                    EXPECT_NE(screen.find("100 records visited, 100 memos changed."), std::string::npos) << screen;
                    EXPECT_NE(screen.find("The backups T.$$$ and T.$$T hold the table and its memo file"),
                              std::string::npos);
                  }}});
  app::REPLACE({});
  EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  EXPECT_EQ(read("T.$$T"), t.memo);
  EXPECT_NE(read("T.DBT"), t.memo);
}

// Without its memo file a memo field is refused with the reason, and no memo
// backup is made; the table's character fields can still be changed.
TEST_F(MemoScreensTest, AMemoFieldWithoutItsMemoFileIsRefusedWithTheReason) {
  const dbftest::MemoTable t = dbftest::memo_table(dbftest::memo_kinds()[0], {"Street"});
  dir.write("T.DBF", t.table);
  Script script({{"Veldrane", {}},
                 {"T.DBF", enter},
                 {"Enter a Filter (optional):", enter},
                 {"Enter field to search:", text("NOTES") + enter + enter + text("Street") + enter + text("Road") + enter},
                 {"The memo field NOTES cannot be searched:", enter,
                  [] {
                    EXPECT_NE(apptest::screen_text().find("T.DBT cannot be used: it is missing"), std::string::npos)
                        << apptest::screen_text();
                  }},
                 {"Do you want to try again?", text("N")}});
  app::REPLACE({});
  EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  EXPECT_EQ(read("T.DBF"), t.table);
  EXPECT_EQ(read("T.$$T"), "");
}

}  // namespace

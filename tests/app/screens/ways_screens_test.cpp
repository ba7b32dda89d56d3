// The ways of matching on the screens: F2 in the search form, the line that
// names the ways under it, the pass and the summary that follow, the choice
// kept for the next turn, and a pattern that cannot be used.
#include <gtest/gtest.h>

#include "app/screens/replace.hpp"
#include "tests/app/replace_test_support.hpp"

namespace {

using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;

// Scripts whole runs of the replace program: each step names text expected on the screen, the keys
// to press there and sometimes a check made before those keys take effect. A test writes T.DBF,
// builds its script, then calls REPLACE, which plays the steps to the end. The screen checks
// follow the chosen way of matching from the options form to the line under the search form, and
// the table's bytes are compared last.
constexpr int kEnter = 13, kEsc = 27, kF2 = -1, kPgDn = 3;
const std::vector<int> enter{kEnter};

// Builds both the input and the expected result, so a pass can be checked by comparing whole table
// images.
std::string notes_table(const std::vector<std::string>& notes) {
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', 20);
  for (const std::string& n : notes) b.record({n});
  return b.bytes();
}

std::string the_ways_line() { return testing_support::row_text(16); }

class WaysScreensTest : public apptest::ProgramTest {};

// The second turn picks the same table, so the backup left by the first pass brings up the
// overwrite question before the form. Esc then leaves without a second pass, and the bytes checked
// at the end are those of the first.
TEST_F(WaysScreensTest, IgnoreCaseSetWithF2IsNamedUsedAndKeptForTheNextTurn) {
  // "Main STREET" matches "street" only when case is ignored; without the option the summary would
  // count 1 changed record instead of 2.
  dir.write("T.DBF", notes_table({"Main STREET", "street", "Mill Lane"}));
  Script script({{"Veldrane", {}},
                 {"T.DBF", enter},
                 {"Enter a Filter (optional):", enter},
                 {"Enter field to search:",
                  text("NOTES") + enter + enter + std::vector<int>{kF2},
                  [] {
                    EXPECT_EQ(the_ways_line().find("Ignore case"), std::string::npos) << "none chosen yet";
                    EXPECT_NE(testing_support::row_text(22).find("F2 = Options"), std::string::npos)
                        << "the hint always shows with the form";
                  }},
                 {"Whole words:", text("Y") + std::vector<int>{kPgDn}},
                 {"Enter the value to search for:", text("street") + enter + text("St.") + enter,
                  [] { EXPECT_NE(the_ways_line().find("Ignore case"), std::string::npos) << the_ways_line(); }},
                 {"Do another replacement?", text("Y"),
                  [] {
                    const std::string screen = apptest::screen_text();
                    EXPECT_EQ(screen.find("F2 = Options"), std::string::npos) << "gone with the form";
                    for (const char* said : {"T.DBF: 3 records visited, 2 changed (Ignore case).",
                                             "To undo the pass: quorvan restore T.DBF"})
                      EXPECT_NE(screen.find(said), std::string::npos) << said << " in:\n" << screen;
                  }},
                 {"T.DBF", enter},
                 {"Enter a Filter (optional):", enter},
                 {"OVERWITE", text("O")},
                 {"Enter field to search:", {kEsc},
                  [] { EXPECT_NE(the_ways_line().find("Ignore case"), std::string::npos) << the_ways_line(); }},
                 {"Abort", text("A")}});
  app::REPLACE({});
  EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  std::string table = read("T.DBF"), expected = notes_table({"Main St.", "St.", "Mill Lane"});
  // Equal sizes are required first, because substr(4) throws on a table shorter than four bytes.
  ASSERT_EQ(table.size(), expected.size());
  EXPECT_EQ(table.substr(4), expected.substr(4)) << "all but the date of the last update";
}

// Two Enters pass over the first two options, so the Y lands on the third, Pattern. "(Street"
// leaves its group open, which gives the "missing )" message.
TEST_F(WaysScreensTest, APatternThatDoesNotCompileIsToldAndTheFormComesAgain) {
  const std::string before = notes_table({"Main Street"});
  dir.write("T.DBF", before);
  Script script({{"Veldrane", {}},
                 {"T.DBF", enter},
                 {"Enter a Filter (optional):", enter},
                 {"Enter field to search:", text("NOTES") + enter + enter + std::vector<int>{kF2}},
                 {"Whole words:", enter + enter + text("Y") + std::vector<int>{kPgDn}},
                 {"Enter the value to search for:", text("(Street") + enter + text("x") + enter},
                 {"The pattern cannot be used:", {kEnter},
                  [] { EXPECT_NE(apptest::screen_text().find("missing )"), std::string::npos); }},
                 {"Enter field to search:", {kEsc},
                  [] {
                    EXPECT_NE(apptest::screen_text().find("(Street"), std::string::npos) << "the texts as typed";
                    EXPECT_NE(the_ways_line().find("Pattern"), std::string::npos) << the_ways_line();
                  }},
                 {"Abort", text("A")}});
  app::REPLACE({});
  EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  // The date is compared too here, since a refused pattern must leave the table unwritten.
  EXPECT_EQ(read("T.DBF"), before);
}

}  // namespace

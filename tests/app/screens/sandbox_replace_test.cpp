// The whole program, on the headless console, given a filter and a literal
// replacement that try to reach a file and the environment: each gives a
// message naming the unknown function, and the table is not changed.
#include <gtest/gtest.h>

#include "app/screens/replace.hpp"
#include "tests/app/replace_test_support.hpp"

namespace {

using apptest::Step;
using apptest::text;
using apptest::operator+;

using apptest::enter;
using apptest::kEsc;

class SandboxReplaceTest : public apptest::ProgramTest {
 protected:

  static std::string table() {
    dbftest::TableBuilder b;
    b.field("NOTES", 'C', 20);
    b.record({"Street"}).record({"x"});
    return b.bytes();
  }
  void play(std::vector<Step> steps) {
    apptest::Script script(std::move(steps));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  }
  // The fault's message, and the words naming the function in it.
  static Step message(const char* first_line, const char* function) {
    return {first_line, enter, [function] {
              EXPECT_NE(apptest::screen_text().find(std::string("Unknown function ") + function + "()"),
                        std::string::npos)
                  << apptest::screen_text();
            }};
  }
};

TEST_F(SandboxReplaceTest, AFilterCallingFileIsRefused) {
  dir.write("T.DBF", table());
  play({{"Veldrane", {}},
        {"T.DBF", enter},
        {"Enter a Filter (optional):", text("FILE(\"x\") .OR. .T.") + enter},
        message("cannot be used:", "FILE"),
        {"T.DBF", {kEsc}},
        {"Abort", text("a")}});
  EXPECT_EQ(read("T.DBF"), table());
  EXPECT_EQ(dir.names().size(), 1u) << "no file besides the table: a turn left before the pass makes no backup";
}

TEST_F(SandboxReplaceTest, ALiteralReplacementReadingTheEnvironmentIsRefused) {
  dir.write("T.DBF", table());
  play({{"Veldrane", {}},
        {"T.DBF", enter},
        {"Enter a Filter (optional):", enter},
        {"Enter field to search:",
         text("NOTES") + enter + text("T") + enter + text("Street") + enter + text("CHR(13)+GETE(\"HOME\")") + enter},
        message("The replacement value is not a valid expression:", "GETE"),
        {"T.DBF", {kEsc}},
        {"Abort", text("a")}});
  EXPECT_EQ(read("T.DBF"), table()) << "not a byte written, not even the date";
  EXPECT_EQ(dir.names().size(), 1u) << "no backup: the pass never began";
}

}  // namespace

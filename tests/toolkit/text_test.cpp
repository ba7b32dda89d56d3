// The toolkit's colour and text routines: STANDARD against the colour setting in
// force, and the centring, padding and splitting of texts.
#include <gtest/gtest.h>

#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "runtime/ui/screen.hpp"
#include "toolkit/text.hpp"

namespace {

using rt::Value;

// Checks the toolkit's text routines with tables of arguments and expected results, each test
// walking its table in one runtime. STANDARD takes no arguments and depends on the colour last
// given to SETCOLOR, so that call must come first; CENTR, ADDSPACE and TAKEOUT are judged by their
// arguments alone. The last test calls through function pointers, so a single loop can check the
// kind of error.
class ToolkitTextTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
};

TEST_F(ToolkitTextTest, StandardIsTheAttributeOfTheFirstPair) {
  struct Case {
    const char* setting;
    int attribute;
  };
  // The attribute is background times 16 plus foreground: GR+/R is 4 * 16 + 14 = 78. A "*" adds
  // 0x80, so W+/B* is 0x80 + 0x10 + 0x0F = 0x9F.
  const Case cases[] = {{"W/B,GR+/R,,,W/N", 23}, {"N/BG,N/W,,,BG+/N", 48}, {"GR+/R", 78}, {"N/W", 112},
                        {"W/N", 7},               {"BR+/GR", 0x6D},        {"W+/B*", 0x9F}};
  for (const Case& c : cases) {
    rt::SETCOLOR({c.setting});
    EXPECT_EQ(toolkit::STANDARD({}).num(), c.attribute) << c.setting;
  }
}

TEST_F(ToolkitTextTest, CentrTrimsAndCentres) {
  struct Case {
    rt::Args args;
    const char* result;
  };
  // Without a width the text's length before trimming is used: " abc" has 4, so "abc" gets its one
  // spare blank on the right.
  const Case cases[] = {
      {{"abc", 10}, "   abc    "},          // odd spare blank to the right
      {{"  abc  "}, "  abc  "},             // centred in its own length
      {{"abcdefghijkl", 10}, "abcdefghij"},  // cut to the width first
      {{" abc"}, "abc "},
      {{"  ab", 6}, "  ab  "},
      {{"   ", 2}, "  "},
      {{""}, ""},
      {{"abc", Value()}, "abc"},            // NIL width: no width
      {{"abc", 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::CENTR(c.args).text(), c.result) << c.args[0].text();
}

TEST_F(ToolkitTextTest, AddspacePadsOrCuts) {
  struct Case {
    const char* text;
    double length;
    const char* result;
  };
  // The length loses its fraction, so 3.9 counts as 3, and zero or less gives an empty text.
  const Case cases[] = {{"ab", 5, "ab   "}, {"abcdef", 3, "abc"}, {"ab", 2, "ab"},
                        {"ab", 0, ""},       {"ab", -4, ""},       {"ab", 3.9, "ab "}};
  for (const Case& c : cases) EXPECT_EQ(toolkit::ADDSPACE({c.text, c.length}).text(), c.result) << c.length;
  EXPECT_THROW(toolkit::ADDSPACE({"a", 1e12}), rt::Error);
}

TEST_F(ToolkitTextTest, TakeoutGivesThePiece) {
  struct Case {
    const char* text;
    const char* delimiter;
    double n;
    const char* piece;
  };
  // Pieces count from 1, and neighbouring delimiters enclose an empty piece. Only the first
  // character of the delimiter splits: ",;" leaves "B;C" whole. An empty delimiter makes the whole
  // text piece 1.
  const Case cases[] = {
      {"W/B,GR+/R", ",", 2, "GR+/R"}, {"W/B", "/", 3, ""},      {"A,,B", ",", 2, ""}, {"A,,B", ",", 3, "B"},
      {"/B", "/", 1, ""},             {"/B", "/", 2, "B"},      {"A,", ",", 2, ""},   {"A,", ",", 3, ""},
      {"A,B", ",", 0, ""},            {"A,B", ",", -1, ""},     {"A,B", "", 1, "A,B"}, {"A,B", "", 2, ""},
      {"A,B;C", ",;", 2, "B;C"},      {"A,B", ",", 1e300, ""},  {"", ",", 1, ""},     {"A,B", ",", 1.7, "A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolkit::TAKEOUT({c.text, c.delimiter, c.n}).text(), c.piece)
        << c.text << " " << c.delimiter << " " << c.n;
}

TEST_F(ToolkitTextTest, WrongArgumentTypesAreArgumentErrors) {
  const std::pair<rt::Value (*)(const rt::Args&), rt::Args> calls[] = {
      {toolkit::CENTR, {1}},         {toolkit::CENTR, {"a", "b"}},        {toolkit::ADDSPACE, {"a"}},
      {toolkit::TAKEOUT, {"a", ","}}, {toolkit::TAKEOUT, {"a", 1, 1}},
  };
  for (const auto& [fn, args] : calls) {
    try {
      fn(args);
      // Reached only when the call returns normally; an exception of another type is not caught
      // here and fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::argument) << e.what();
    }
  }
}

}  // namespace

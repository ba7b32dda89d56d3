// Colour text: reading names and pairs into attributes, writing the runtime's
// own form back, and SETCOLOR/ISCOLOR on the current runtime.
#include <gtest/gtest.h>

#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "runtime/ui/color.hpp"
#include "runtime/ui/screen.hpp"

namespace {

using rt::ColorSetting;

// The default-constructed setting is the base that parse falls back on, so a text with fewer than
// five pairs still comes back as five. A parse that gives nothing becomes a marker no colour text
// can equal, which makes a refused case fail with a readable message.
std::string reformat(std::string_view text) {
  auto parsed = ColorSetting::parse(text, ColorSetting{});
  return parsed ? parsed->format() : "<unreadable>";
}

TEST(ColorParse, ReadsAndWritesTheRuntimeForm) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  const Case cases[] = {
      {"W/B,GR+/R,,,W/N", "W/B,GR+/R,N/N,N/N,W/N"},
      {"w/n,n/w,,,+w/n", "W/N,N/W,N/N,N/N,W+/N"},  // monochrome forms as the toolkit writes them
      {"n/w,+w/n,,,w/n", "N/W,W+/N,N/N,N/N,W/N"},
      {"RB/GB,RG/BGR", "BR/BG,GR/W,N/N,N/N,N/W"},   // letters in any order; BGR is white
      {"N/BG,W+/N,,,BG+/N", "N/BG,W+/N,N/N,N/N,BG+/N"},
      {"W", "W/N,N/W,N/N,N/N,N/W"},                 // no background: black
      {"/B", "N/B,N/W,N/N,N/N,N/W"},                // no foreground: black
      {"W*/B", "W/B*,N/W,N/N,N/N,N/W"},             // "*" anywhere: bright background
      {"W/*B", "W/B*,N/W,N/N,N/N,N/W"},
      {" w + / b ", "W+/B,N/W,N/N,N/N,N/W"},
      {"U,I,X", "B/N,N/W,N/N,N/N,N/W"},
      {"U+", "B+/N,N/W,N/N,N/N,N/W"},
      {"", "W/N,N/W,N/N,N/N,N/W"},
      {"W/B,W/B,W/B,W/B,W/B,R/G", "W/B,W/B,W/B,W/B,W/B"},  // a sixth pair names no colour
  };
  for (const Case& c : cases) EXPECT_EQ(reformat(c.text), c.formatted) << c.text;
}

TEST(ColorParse, AttributesOfPairs) {
  struct Case {
    const char* pair;
    int attribute;
  };
  // An attribute is the foreground plus 16 times the background, with 8 added for "+" and 128 for
  // "*". GR+/R is 6 + 8 + 16 * 4 = 78, and W+/B* is 7 + 8 + 16 + 128 = 159.
  const Case cases[] = {{"W/B", 23},  {"N/BG", 48}, {"GR+/R", 78},   {"N/W", 112},
                        {"W/N", 7},   {"+W/N", 15}, {"W+/B*", 159}, {"BR/GR", 0x65}};
  for (const Case& c : cases) {
    auto parsed = ColorSetting::parse(c.pair, ColorSetting{});
    ASSERT_TRUE(parsed) << c.pair;
    EXPECT_EQ(parsed->standard, c.attribute) << c.pair;
  }
}

TEST(ColorParse, EveryAttributeSurvivesFormatAndParse) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int a = 0; a < 256; ++a) {
    std::string pair = rt::format_color_pair(static_cast<std::uint8_t>(a));
    auto parsed = ColorSetting::parse(pair, ColorSetting{});
    ASSERT_TRUE(parsed) << pair;
    EXPECT_EQ(parsed->standard, a) << pair;
  }
}

TEST(ColorParse, UnreadableTextGivesNothing) {
  // In "W/B,Y" the first pair is good, yet one unreadable pair refuses the whole text.
  for (const char* text : {"Q/B", "W/B/G", "BB/N", "NB", "W/B+", "W+X", "B+G", "U/B", "W/B,Y", "WHITE"})
    EXPECT_FALSE(ColorSetting::parse(text, ColorSetting{})) << text;
}

TEST(ColorParse, EmptyPairsKeepTheBaseColours) {
  // Five different values, so a pair that lands in the wrong field shows up in the comparison.
  ColorSetting base{.standard = 0x17, .enhanced = 0x4E, .border = 0x01, .background = 0x02, .unselected = 0x30};
  // The first pair is empty and the third holds just a blank; both keep the base. N/R is 0 + 16 *
  // 4 = 0x40.
  auto parsed = ColorSetting::parse(",N/R, ,,", base);
  ASSERT_TRUE(parsed);
  ColorSetting expected = base;
  expected.enhanced = 0x40;
  EXPECT_EQ(*parsed, expected);
}

class SetColorTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
};

TEST_F(SetColorTest, FreshRuntimeHasTheDefaultSetting) {
  EXPECT_EQ(rt::SETCOLOR({}).text(), "W/N,N/W,N/N,N/N,N/W");
}

TEST_F(SetColorTest, ReturnsTheSettingInForceBeforeTheCall) {
  EXPECT_EQ(rt::SETCOLOR({"W/B,GR+/R,,,W/N"}).text(), "W/N,N/W,N/N,N/N,N/W");
  // The call before this one replaced the setting, and its empty third and fourth pairs kept the
  // default N/N.
  EXPECT_EQ(rt::SETCOLOR({"N/BG"}).text(), "W/B,GR+/R,N/N,N/N,W/N");
  EXPECT_EQ(rt::SETCOLOR({}).text(), "N/BG,GR+/R,N/N,N/N,W/N");
  EXPECT_EQ(rt::ui().color.standard, 48);
}

TEST_F(SetColorTest, UnreadableTextLeavesTheSettingAlone) {
  rt::SETCOLOR({"W/B"});
  // A refused text still returns the setting in force, so this result alone can't show that
  // nothing changed; the next call does.
  EXPECT_EQ(rt::SETCOLOR({"W/PURPLE"}).text(), "W/B,N/W,N/N,N/N,N/W");
  EXPECT_EQ(rt::SETCOLOR({}).text(), "W/B,N/W,N/N,N/N,N/W");
}

TEST_F(SetColorTest, NonTextArgumentIsAnArgumentError) {
  try {
    rt::SETCOLOR({rt::Value(7)});
    // Reached when no error was thrown; FAIL leaves the test at once.
    FAIL() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::argument);
  }
}

TEST_F(SetColorTest, IsColorAnswersTheDisplayFlag) {
  EXPECT_TRUE(rt::ISCOLOR({}).logical());
  rt::ui().color_display = false;
  EXPECT_FALSE(rt::ISCOLOR({}).logical());
}

}  // namespace

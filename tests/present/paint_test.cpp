// The standard screen: frame, fill, footer, the three title layouts, the title
// cut to the box, and OLDCOLOR shared with the caller by name.
#include <gtest/gtest.h>

#include <string>

#include "present/paint.hpp"
#include "runtime/lang/memvar.hpp"
#include "support/console.hpp"
#include "toolkit/settings.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::row_text;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class PaintTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  void SetUp() override {
    rt::memvars().declare_public("_SUPISCOLOR") = Value(true);
    rt::SETCOLOR({"W/B,GR+/R,,,W/N"});
  }
  void expect_frame_fill_and_footer() {
    EXPECT_EQ(row_text(0), "┌" + repeat("─", 78) + "┐");
    EXPECT_EQ(row_text(24), "└" + repeat("─", 62) + "[Veldrane]" + repeat("─", 6) + "┘");
    for (int r : {1, 5, 23}) EXPECT_EQ(row_text(r), "│" + repeat("░", 78) + "│") << "row " << r;
    EXPECT_EQ(attr_at(0, 0), 0x17);   // the caller's standard colour
    EXPECT_EQ(attr_at(24, 63), 0x17);
  }
};

TEST_F(PaintTest, NoArgumentsRedrawsTheFrameOnlyAndKeepsTheColour) {
  present::PAINT({});  // also the first toolkit routine called: it makes the settings itself
  expect_frame_fill_and_footer();
  EXPECT_EQ(row_text(12), "│" + repeat("░", 78) + "│");
  EXPECT_EQ(rt::SETCOLOR({}).text(), "W/B,GR+/R,N/N,N/N,W/N");
}

TEST_F(PaintTest, OneTitleInTheThreeRowBox) {
  present::PAINT({"Quorvan"});
  EXPECT_EQ(row_text(11, 20, 59), std::string(40, ' '));
  EXPECT_EQ(row_text(12, 20, 59), std::string(2, ' ') + std::string(15, ' ') + "Quorvan" + std::string(15, ' ') + " ");
  EXPECT_EQ(row_text(10, 20, 59), repeat("░", 40));  // above the box
  EXPECT_EQ(attr_at(12, 30), 0x30);                  // C_POPCOL's N/BG
  EXPECT_EQ(attr_at(12, 60), 0x07);                  // the shadow, C_SHADATT
  EXPECT_EQ(attr_at(14, 21), 0x07);
  EXPECT_EQ(row_text(12, 60, 60), "░");              // shadow cells keep their characters
  expect_frame_fill_and_footer();
}

TEST_F(PaintTest, TitleLineAndSubtitleInTheFiveRowBox) {
  present::PAINT({"Quorvan", "Veldrane"});
  EXPECT_EQ(row_text(9, 20, 59), std::string(40, ' '));
  EXPECT_EQ(row_text(10, 22, 58), std::string(15, ' ') + "Quorvan" + std::string(15, ' '));
  EXPECT_EQ(row_text(11, 20, 59), " " + repeat("─", 38) + " ");
  EXPECT_EQ(row_text(12, 22, 58), std::string(14, ' ') + "Veldrane" + std::string(15, ' '));
  EXPECT_EQ(rt::SETCOLOR({}).text(), "W/B,GR+/R,N/N,N/N,W/N");
}

TEST_F(PaintTest, ThirdArgumentIsTheCentreLine) {
  present::PAINT({"A", "B", "="});
  EXPECT_EQ(row_text(11, 21, 58), std::string(38, '='));
  present::PAINT({"A", "B", "ab"});  // a longer text is repeated 38 times from column 21
  EXPECT_EQ(row_text(11, 21, 79).substr(0, 59), repeat("ab", 29) + "a");
}

TEST_F(PaintTest, MoreThanThreeArgumentsDrawNoBox) {
  present::PAINT({"A", "B", "=", "D"});
  EXPECT_EQ(row_text(12), "│" + repeat("░", 78) + "│");
}

TEST_F(PaintTest, LongTitlesAreCutTrimmedAndCentred) {
  struct {
    std::string title;
    std::string shown;  // columns 22 to 58
  } cases[] = {
      {std::string(38, 'x'), std::string(37, 'x')},
      {std::string(40, 'y'), std::string(37, 'y')},
      {"  abc  ", std::string(17, ' ') + "abc" + std::string(17, ' ')},
      {"abcd", std::string(16, ' ') + "abcd" + std::string(17, ' ')},  // the odd blank to the right
      {std::string(35, 'z') + "  Q", " " + std::string(35, 'z') + " "},  // cut to 37, then trimmed
  };
  for (auto& c : cases) {
    present::PAINT({c.title});
    EXPECT_EQ(row_text(12, 22, 58), c.shown) << "title '" << c.title << "'";
  }
}

TEST_F(PaintTest, OldcolorIsTheCallersVariable) {
  rt::Memvars& vars = rt::memvars();
  {
    rt::PrivateFrame caller(vars);
    present::PAINT({});
    EXPECT_EQ(vars.find("OLDCOLOR"), nullptr) << "made in PAINT, it dies with PAINT";
    vars.assign("OLDCOLOR", Value("N/BG"));
    present::PAINT({});
    ASSERT_NE(vars.find("OLDCOLOR"), nullptr);
    EXPECT_EQ(vars.find("OLDCOLOR")->text(), "W/B,GR+/R,N/N,N/N,W/N");
  }
}

}  // namespace

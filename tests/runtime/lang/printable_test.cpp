// Messages written to the terminal after the program has given it back: no
// byte of a file name or other outside text may reach it as a control.
#include <gtest/gtest.h>

#include "runtime/lang/printable.hpp"

namespace {

TEST(PrintableTest, ControlsAndBrokenUtf8AreWrittenOut) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Cannot write T.DBF: No space left on device", "Cannot write T.DBF: No space left on device"},
      {"", ""},
      {"Q\x1b]0;PWNED\x07.DBF", "Q\\x1B]0;PWNED\\x07.DBF"},  // a window title in a file name
      {"\x1b[2J\x1b[31m", "\\x1B[2J\\x1B[31m"},
      {"line\r\nbreak\ttab\x7f", "line\\x0D\\x0Abreak\\x09tab\\x7F"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"c1 \x9b" "2J \x9d" "0;x", "c1 \\x9B2J \\x9D0;x"},                 // C1 bytes alone
      {"\xc2\x9b" "2J \xc2\x85", "\\xC2\\x9B2J \\xC2\\x85"},              // C1 as UTF-8 characters
      {"M\xc3\xbcller \xe2\x86\x90 \xf0\x9f\x99\x82", "M\xc3\xbcller \xe2\x86\x90 \xf0\x9f\x99\x82"},
      {"\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},                          // U+00A0 and on are printable
      {"cut \xe2\x86", "cut \\xE2\\x86"},                                 // a character cut short
      {"\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xff",       // overlong, surrogate, too high
       "\\xC0\\xAF \\xE0\\x80\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xFF"},
      {"\xe2\x1b[6n", "\\xE2\\x1B[6n"},  // an escape hiding after a lead byte
      {"\x80\xbf", "\\x80\\xBF"},        // continuation bytes alone
      {"abc\xe2\x80\xae.txt", "abc\\xE2\\x80\\xAE.txt"},           // a bidi override
      {"a\xe2\x80\x8b" "b\xef\xbb\xbf", "a\\xE2\\x80\\x8Bb\\xEF\\xBB\\xBF"},  // characters of no width
  };
  for (auto& c : cases) EXPECT_EQ(rt::printable(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace

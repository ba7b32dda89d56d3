// The error report: what it shows for an error, the choices the error allows,
// and the screen and colours put back.
#include <gtest/gtest.h>

#include <clocale>

#include "runtime/ui/error_report.hpp"
#include "support/console.hpp"

namespace {

using testing_support::headless;
using testing_support::row_text;

// GoogleTest builds a new fixture for each test, so the runtime state in scope is not carried from
// one test to the next.
class ErrorReportTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
};

TEST_F(ErrorReportTest, LinesNameTheErrorTheOperationAndTheFile) {
  rt::Error e(rt::Error::Kind::file, "Copy failed: No space left on device", {.operation = "copy", .filename = "CUSTOMER.$$$"});
  EXPECT_EQ(rt::error_report_lines(e, 60),
            (std::vector<std::string>{"Copy failed: No space left on device", "Operation: copy", "File: CUSTOMER.$$$"}));
  // The text is 71 characters, 30 + 1 + 40, so at width 60 it breaks at the space, which is
  // dropped. With no operation or file name given, no lines follow for them.
  rt::Error long_one(rt::Error::Kind::syntax, std::string(30, 'a') + " " + std::string(40, 'b'));
  EXPECT_EQ(rt::error_report_lines(long_one, 60),
            (std::vector<std::string>{std::string(30, 'a'), std::string(40, 'b')}));
}

TEST_F(ErrorReportTest, OffersOnlyTheChoicesTheErrorAllowsAndPutsTheScreenBack) {
  struct {
    bool retry, use_default;
    // Typed in this order once the report waits for a key. In the first row 27 must be passed over
    // for 13 to be the key that answers.
    std::vector<int> keys;
    rt::ErrorChoice expected;
    const char* prompts;
  } cases[] = {
      {false, false, {27, 13}, rt::ErrorChoice::quit, " Quit "},  // Esc does not leave it
      {true, false, {4, 13}, rt::ErrorChoice::retry, " Quit   Retry "},
      {true, true, {'d'}, rt::ErrorChoice::use_default, " Quit   Retry   Default "},
      {false, true, {'q'}, rt::ErrorChoice::quit, " Quit   Default "},
  };
  for (auto& c : cases) {
    rt::RuntimeScope fresh;
    rt::SETCOLOR({"W/B"});
    rt::Screen& screen = rt::ui().screen;
    // A copy rather than a reference, since the report draws on these same cells before they are
    // compared again.
    const rt::ScreenCells before = screen.cells();
    rt::Error e(rt::Error::Kind::file, "Something failed", {.can_retry = c.retry, .can_default = c.use_default});
    // The hook runs when the console has no key left to give, which is while the report is on the
    // screen. The report's text can be checked only here, because the cells are put back by the
    // time report_error returns.
    headless().on_dry = [&] {
      std::string all;
      for (int r = 0; r < rt::kScreenRows; ++r) all += row_text(r) + "\n";
      EXPECT_NE(all.find("Something failed"), std::string::npos);
      EXPECT_NE(all.find(c.prompts), std::string::npos) << all;
      for (int k : c.keys) headless().type({k});
      headless().on_dry = nullptr;
    };
    EXPECT_EQ(rt::report_error(e), c.expected) << c.prompts;
    EXPECT_TRUE(screen.cells() == before) << c.prompts;
    // Called without arguments, SETCOLOR gives the current setting, whose first pair must still be
    // the W/B set above.
    EXPECT_EQ(rt::SETCOLOR({}).text().substr(0, 4), "W/B,");
  }
}

TEST_F(ErrorReportTest, AFilesNameShowsAsTheLocaleReadsIt) {
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer leads to.
  const std::string locale_before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  rt::Error e(rt::Error::Kind::file, "Cannot create Ciudad_M\xC3\xA9xico.$$$: Permission denied",
              {.operation = "copy", .filename = "Ciudad_M\xC3\xA9xico.$$$"});
  // Filled while the report is up and checked after it has closed, so the locale is already put
  // back when a check fails.
  std::string all;
  headless().on_dry = [&] {
    for (int r = 0; r < rt::kScreenRows; ++r) all += row_text(r) + "\n";
    headless().type({13});
    headless().on_dry = nullptr;
  };
  rt::report_error(e);
  std::setlocale(LC_CTYPE, locale_before.c_str());
  EXPECT_NE(all.find("Cannot create Ciudad_México.$$$: Permission denied"), std::string::npos) << all;
  EXPECT_NE(all.find("File: Ciudad_México.$$$"), std::string::npos) << all;
}

}  // namespace

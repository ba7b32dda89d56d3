// The message, wait and confirmation boxes on the headless console: where each
// box and its texts stand, what keys do, timeouts on the virtual clock, and the
// screen and colour setting put back afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ui/keyboard.hpp"
#include "support/console.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/video.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::headless;
using testing_support::row_text;
using testing_support::virtual_clock;

constexpr int kEsc = 27, kEnter = 13, kLeft = 19, kRight = 4;

class DialogsTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;

  void SetUp() override {
    // Declared before INITSUP runs, so the variable is already there when the settings are made.
    rt::memvars().declare_public("_SUPISCOLOR") = Value(true);
    toolkit::INITSUP({});
    rt::memvars().declare_public("C_SHADPOS") = Value(3);
    rt::SETCOLOR({"W/B,GR+/R,,,W/N"});
    for (int r = 0; r < rt::kScreenRows; ++r)
      for (int c = 0; c < rt::kScreenCols; ++c) screen.put(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x17);
    // Taken last, once the pattern is complete; every check for a restored screen compares with
    // this copy.
    before = screen.cells();
  }

  // Runs `dialog`; when it waits for a key, `look` sees the screen and the
  // keys of `answer` are typed.
  Value run(const std::function<Value()>& dialog, const std::function<void()>& look,
            std::initializer_list<int> answer) {
    bool looked = false;
    std::vector<int> keys(answer);
    // Called when the dialog asks for a key and none is scripted, so the box is already up when
    // `look` runs. Later dry waits do nothing, which keeps the checks and the keys from being
    // repeated.
    headless().on_dry = [&, keys] {
      if (looked) return;
      looked = true;
      look();
      for (int k : keys) headless().type({k});
    };
    Value result = dialog();
    // A dialog that returned without waiting would skip all the checks in `look` and seem to pass.
    EXPECT_TRUE(looked) << "the dialog never waited for a key";
    return result;
  }

  void expect_screen_restored() {
    EXPECT_TRUE(screen.cells() == before) << "the screen under the box was not put back";
    // The two slots left empty in SetUp read back as N/N.
    EXPECT_EQ(rt::SETCOLOR({}).text(), "W/B,GR+/R,N/N,N/N,W/N");
  }

  // Top-left and bottom-right corners of the box drawn on the screen.
  void expect_box(int top, int left, int bottom, int right) {
    EXPECT_EQ(row_text(top, left, left), "┌") << "top-left at " << top << "," << left;
    EXPECT_EQ(row_text(top, right, right), "┐") << "top-right at " << top << "," << right;
    EXPECT_EQ(row_text(bottom, left, left), "└") << "bottom-left at " << bottom << "," << left;
    EXPECT_EQ(row_text(bottom, right, right), "┘") << "bottom-right at " << bottom << "," << right;
  }

  rt::ScreenCells before;
};

// The longest line has 45 characters; a border and a blank on each side make 49 columns, 15 to 63.
// The four lines take rows 9 to 12, followed by a blank row, the prompt and the border in row 15.
TEST_F(DialogsTest, MessageOfTheFieldTypeError) {
  run([] {
        return toolkit::MSG({"Replace field must be of CHARACTER type!", "", "Convert to character type, do a replace,",
                             "then append it back to the original datafile."});
      },
      [&] {
        expect_box(8, 15, 15, 63);
        EXPECT_EQ(row_text(9, 17, 56), "Replace field must be of CHARACTER type!");
        EXPECT_EQ(row_text(10, 16, 62), std::string(47, ' '));
        EXPECT_EQ(row_text(11, 17, 56), "Convert to character type, do a replace,");
        EXPECT_EQ(row_text(12, 17, 61), "then append it back to the original datafile.");
        EXPECT_EQ(row_text(13, 16, 62), std::string(47, ' '));
        EXPECT_EQ(row_text(14, 17, 30), "Press a key...");
        EXPECT_EQ(attr_at(9, 17), 0x30);  // C_POPCOL's standard pair, N/BG
        EXPECT_FALSE(screen.cursor().visible);
      },
      {'x'});
  expect_screen_restored();
  EXPECT_TRUE(screen.cursor().visible);
  EXPECT_EQ(headless().scripted(), 0u);  // the key was consumed
}

// A number as the first argument is the time in seconds, and such a box has no prompt: seven lines
// fill rows 9 to 15 and the border follows at once in row 16.
TEST_F(DialogsTest, TimedMessageClosesAfterItsSecondsOrAtAKey) {
  const char* lines[] = {" You have declared an invalid LITERAL search! ", "",
                         " Please correct the SEARCH or REPLACE value to ",
                         " conform to standard function values or do not ",
                         " use LITERAL. You should be familiar with the ",
                         " correct syntax of the CHR() BEFORE using this ", " function. Standard ansi/ascii applies."};
  auto show = [&] { return toolkit::MSG({60, lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6]}); };
  // Checks the box at the first wait and types nothing, so the message has to close by its time.
  headless().on_dry = [&] {
    expect_box(8, 14, 16, 64);
    EXPECT_EQ(row_text(9, 16, 61), lines[0]);
    EXPECT_EQ(row_text(15, 16, 54), lines[6]);
    headless().on_dry = nullptr;
  };
  show();
  EXPECT_NEAR(virtual_clock().now(), 60, 1e-6);
  expect_screen_restored();

  // The clock already stands at 60, and the key comes 5 seconds into the second message, which
  // closes at 65 and not at 120.
  headless().pause(5);
  headless().type({'k'});
  show();
  EXPECT_NEAR(virtual_clock().now(), 65, 1e-6);
  expect_screen_restored();
}

// The narrowest box is 19 columns, 30 to 48. Ten lines are cut to nine: rows 9 to 17, a blank row,
// the prompt in row 19 and the border in row 20. A lone number leaves only the two borders, and a
// number among the lines takes a row without widening the box.
TEST_F(DialogsTest, MessageLimitsAndEdgeCases) {
  struct {
    const char* what;
    std::function<Value()> dialog;
    int top, left, bottom, right;
  } cases[] = {
      {"no line at all", [] { return toolkit::MSG({}); }, 8, 30, 11, 48},
      {"a number alone", [] { return toolkit::MSG({3}); }, 8, 30, 9, 48},
      {"ten lines show nine",
       [] { return toolkit::MSG({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}); }, 8, 30, 20, 48},
      {"a number is no line width", [] { return toolkit::MSG({"ab", Value(123456789012345.0)}); }, 8, 30, 13, 48},
  };
  for (auto& c : cases) {
    run(c.dialog, [&] { expect_box(c.top, c.left, c.bottom, c.right); }, {'x'});
    expect_screen_restored();
  }
}

TEST_F(DialogsTest, PleaseWaitStaysUpInTheCallersColoursUntilRemoved) {
  toolkit::PLSWAIT({true});
  // The text starts right after the border and one blank follows it, so the box is three columns
  // wider than the text: 14 + 3 = 17, columns 31 to 47. The cut text further down gives 76 + 3 =
  // 79, columns 0 to 78.
  expect_box(10, 31, 12, 47);
  EXPECT_EQ(row_text(11, 32, 45), "Please wait...");
  // The caller's colour setting is back while the box is still up, unlike after MAKEBOX, where it
  // waits for UNBOX.
  EXPECT_EQ(rt::SETCOLOR({}).text(), "W/B,GR+/R,N/N,N/N,W/N");
  EXPECT_EQ(headless().frames(), 1);  // sent to the user; it returned without waiting for a key
  toolkit::PLSWAIT({false});
  expect_screen_restored();
  EXPECT_EQ(rt::memvars().find("PL_WAIT"), nullptr);
  toolkit::PLSWAIT({false});  // nothing shown: nothing happens
  expect_screen_restored();

  toolkit::PLSWAIT({true, "Backing up CUSTOMER.DBF database to CUSTOMER.$$$"});
  expect_box(10, 14, 12, 64);
  EXPECT_EQ(row_text(11, 15, 62), "Backing up CUSTOMER.DBF database to CUSTOMER.$$$");
  toolkit::PLSWAIT({false});
  expect_screen_restored();

  toolkit::PLSWAIT({true, std::string(90, 'x')});
  expect_box(10, 0, 12, 78);  // cut to 76 characters
  toolkit::PLSWAIT({false});
  // With corners given, the box takes exactly those and is not fitted to its text.
  toolkit::PLSWAIT({true, "here", 2, 3, 6, 20, "one more"});
  expect_box(2, 3, 6, 20);
  EXPECT_EQ(row_text(3, 4, 7), "here");
  toolkit::PLSWAIT({false});
  expect_screen_restored();
}

// A console that keeps each frame sent to the user at once, and waits for no key.
class FramesSent final : public rt::Backend {
 public:
  void present(const rt::Screen& screen, bool now) override {
    // Frames not marked to go out at once are dropped. The cells are copied because the screen
    // goes on changing.
    if (now) frames.push_back(screen.cells());
  }
  void read_keys(std::deque<int>&, double) override { ADD_FAILURE() << "the please-wait box waits for no key"; }
  std::vector<rt::ScreenCells> frames;
};

// The box stays up while the caller works without reading a key, so nothing
// else would show it; an animated box must be sent once it has opened fully.
TEST_F(DialogsTest, PleaseWaitIsSentToTheUserWholeBeforeTheWorkStarts) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "opening from the centre" : "drawn at once");
    rt::memvars().declare_public("C_XPLODE") = Value(animated);
    toolkit::AnimationStep step(animated ? 0.001 : 0);
    auto console = std::move(rt::ui().backend);
    auto sent = std::make_unique<FramesSent>();
    // Moving the pointer into the runtime leaves the object where it is, so this reference stays
    // good until the old console is put back and the object is destroyed. `frames` must not be
    // used after that.
    const std::vector<rt::ScreenCells>& frames = sent->frames;
    rt::ui().backend = std::move(sent);
    toolkit::PLSWAIT({true, "Backing up CUSTOMER.DBF database to CUSTOMER.$$$"});
    // Exactly one frame may be sent at once, also when the box opens in steps, and the next check
    // requires it to be the finished box.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames.back() == screen.cells()) << "the frame sent is not the box as it stands";
    rt::ui().backend = std::move(console);
    expect_box(10, 14, 12, 64);
    EXPECT_EQ(row_text(11, 15, 63), "Backing up CUSTOMER.DBF database to CUSTOMER.$$$ ");
    toolkit::PLSWAIT({false});
    expect_screen_restored();
  }
}

// YES is highlighted first. The arrows wrap round: left from YES lands on NO, and right twice
// comes back to YES. A first letter answers in either case without Enter, and Esc counts as no.
TEST_F(DialogsTest, QuestionWithTheDefaultChoices) {
  struct {
    std::vector<int> keys;
    bool result;
  } cases[] = {
      {{kEnter}, true}, {{'N'}, false}, {{'n'}, false}, {{'y'}, true}, {{kEsc}, false},
      {{kRight, kEnter}, false}, {{kLeft, kEnter}, false}, {{kRight, kRight, kEnter}, true},
  };
  for (auto& c : cases) {
    std::string keys;
    for (int k : c.keys) keys += std::to_string(k) + " ";
    bool looked = false;
    headless().on_dry = [&] {
      if (looked) return;
      looked = true;
      // The question has 23 characters: 35 - 11.5 is 23.5, cut to column 23, and the right edge is
      // 23 + 4 columns further, at 50.
      expect_box(10, 23, 13, 50);
      EXPECT_EQ(row_text(11, 24, 46), "Do another replacement?");
      EXPECT_EQ(row_text(12, 33, 35), "YES");
      EXPECT_EQ(row_text(12, 38, 39), "NO");
      EXPECT_EQ(attr_at(12, 33), 0x70);  // highlighted first, in the enhanced colour N/W
      EXPECT_EQ(attr_at(12, 38), 0x30);
      // All keys of the case are typed at one wait, so the arrows and Enter are read one after the
      // other.
      for (int k : c.keys) headless().type({k});
    };
    EXPECT_EQ(toolkit::MESSYN({"Do another replacement?"}).logical(), c.result) << "keys " << keys;
    expect_screen_restored();
  }
}

TEST_F(DialogsTest, QuestionWithItsOwnChoicesAndPlace) {
  const std::string question = "ERROR OCCURED! \"CUSTOMER.$$$\" backup file EXISTS!";
  Value answer = run([&] { return toolkit::MESSYN({question, "OVERWITE", " ABORT "}); },
                     [&] {
                       expect_box(10, 10, 13, 63);  // 49 characters: left 35 - 49/2, width 53
                       EXPECT_EQ(row_text(12, 28, 35), "OVERWITE");
                       EXPECT_EQ(row_text(12, 38, 44), " ABORT ");
                     },
                     {'a'});
  // 'a' picks " ABORT " although that choice begins with a blank, and the second choice gives
  // false.
  EXPECT_FALSE(answer.logical());
  expect_screen_restored();

  answer = run([] { return toolkit::MESSYN({"Go?", 3, 4, "Sure", "Never"}); },
               [&] {
                 // The choices with two blanks between them are 11 characters, wider than "Go?",
                 // so they set the width: the right edge is 4 + 11 + 4 = 19. With YES and NO it is
                 // 4 + 7 + 4 = 15.
                 expect_box(3, 4, 6, 19);
                 EXPECT_EQ(row_text(5, 6, 16), "Sure  Never");
               },
               {'s'});
  EXPECT_TRUE(answer.logical());
  answer = run([] { return toolkit::MESSYN({"Go?", 3, 4}); }, [&] { expect_box(3, 4, 6, 15); }, {kEnter});
  EXPECT_TRUE(answer.logical());
  // Without a question the result is a text, not a logical value.
  EXPECT_TRUE(toolkit::MESSYN({}).is_text());
  expect_screen_restored();
}

TEST_F(DialogsTest, AbortAsksOnlyAfterEscAndEscDoesNotLeaveIt) {
  // ABORT goes by the last key read: after any key but Esc it returns false and shows no box. Esc
  // is therefore set again before each call that should ask.
  rt::ui().keyboard.set_last_key('x');
  EXPECT_FALSE(toolkit::ABORT({}).logical());
  expect_screen_restored();

  rt::ui().keyboard.set_last_key(kEsc);
  int asked = 0;
  headless().on_dry = [&] {
    ++asked;
    expect_box(9, 29, 13, 51);
    EXPECT_EQ(row_text(11, 31, 35), "Abort");
    EXPECT_EQ(row_text(11, 39, 49), "Don't Abort");
    EXPECT_EQ(attr_at(11, 31), 0x0F);  // C_POPMENU's enhanced pair, W+/N
    // Esc is typed at the first wait and must bring a second one, where 'd' picks "Don't Abort".
    // The count of two checks this.
    headless().type({asked == 1 ? kEsc : 'd'});
  };
  EXPECT_FALSE(toolkit::ABORT({}).logical());
  EXPECT_EQ(asked, 2);
  expect_screen_restored();

  rt::ui().keyboard.set_last_key(kEsc);
  headless().on_dry = [&] { headless().type({'A'}); };
  EXPECT_TRUE(toolkit::ABORT({}).logical());

  rt::ui().keyboard.set_last_key(kEsc);
  headless().on_dry = [&] {
    expect_box(2, 2, 6, 30);
    EXPECT_EQ(row_text(3, 4, 8), "Abort");
    EXPECT_EQ(row_text(3, 11, 21), "Don't Abort");
    headless().type({kEnter});
  };
  // Colours and corners may be given. Enter takes the choice highlighted first, "Abort", so the
  // result is true.
  EXPECT_TRUE(toolkit::ABORT({"W/R,N/W", 2, 2, 6, 30}).logical());
  expect_screen_restored();
}

TEST_F(DialogsTest, BigelemFindsTheLongestText) {
  // Only texts count: 12345 has five digits, but the longest text, "abcd", gives 4.
  EXPECT_EQ(toolkit::BIGELEM({Value::array({Value("ab"), Value(12345), Value("abcd")})}).num(), 4);
  EXPECT_EQ(toolkit::BIGELEM({Value::array(0)}).num(), 0);
  EXPECT_EQ(toolkit::BIGELEM({"not an array"}).num(), 0);
}

}  // namespace

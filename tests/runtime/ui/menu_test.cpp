// The light-bar menu on the headless console: prompts and the output position
// they leave, the keys that move and choose, first-letter choice, colours, and
// the starting prompt taken from the menu's variable.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/lang/error.hpp"
#include "runtime/ui/menu.hpp"
#include "support/console.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::headless;
using testing_support::row_text;

// Queues each key with a call of its own, in order, so this has to run before the menu call that
// reads them. The vector holds key codes as ints, with characters such as 't' and negative
// function-key codes mixed freely.
void type_ahead(const std::vector<int>& keys) {
  for (int k : keys) headless().type({k});
}

void prompt(int row, int col, const char* text) { rt::__ATPROMPT({row, col, text, Value()}); }

int last_key() { return rt::ui().keyboard.last_key(); }

// A get/set block for the variable CHOICE, as MENU TO CHOICE hands it over.
Value choice_block() {
  // One block does both jobs, told apart by the argument count: with an argument it assigns
  // CHOICE, without one it reads it. A variable that does not exist reads as an empty Value, which
  // the "no such variable" start case relies on.
  return Value(rt::Block::native([](const rt::Args& args) {
    rt::Memvars& vars = rt::memvars();
    if (args.count() > 0) return vars.assign("CHOICE", args[0]);
    const Value* held = vars.find("CHOICE");
    return held ? *held : Value();
  }));
}

class MenuTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so this scope opens before the test body and
  // closes after it.
  rt::RuntimeScope scope;
};

TEST_F(MenuTest, APromptIsWrittenInTheStandardColourAndLeavesThePositionAfterIt) {
  rt::SETCOLOR({"W/B,GR+/R"});
  prompt(11, 31, "Abort");
  EXPECT_EQ(row_text(11, 31, 35), "Abort");
  // White (7) on blue (1), with the background in the high digit: 0x17. The enhanced pair plays no
  // part until a menu runs.
  EXPECT_EQ(attr_at(11, 31), 0x17);
  EXPECT_EQ(attr_at(11, 35), 0x17);
  EXPECT_EQ(rt::ROW({}).num(), 11);
  EXPECT_EQ(rt::COL({}).num(), 36);
  // The abort box puts its second prompt two columns after the first.
  prompt(11, static_cast<int>(rt::COL({}).num()) + 2, "Don't Abort");
  EXPECT_EQ(row_text(11, 31, 48), "Abort  Don't Abort");
  // The second prompt starts at 36 + 2 = 38 and its 11 characters end at 48, which leaves the
  // position at 49.
  EXPECT_EQ(rt::COL({}).num(), 49);
}

TEST(MenuKeys, EachMenuKey) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int result;
    int last_key;
  };
  // All cases share the prompts One, Two and Three. Three times Right goes 1, 2, 3 and back to 1.
  // After End the current prompt is Three, yet 't' gives 2, because the search begins at the first
  // prompt and not at the current one.
  const Case cases[] = {
      {"Enter chooses the first prompt", {13}, 1, 13},
      {"Right moves to the next prompt", {4, 13}, 2, 13},
      {"Down moves to the next prompt", {24, 13}, 2, 13},
      {"Left on the first prompt wraps to the last", {19, 13}, 3, 13},
      {"Up on the first prompt wraps to the last", {5, 13}, 3, 13},
      {"Right on the last prompt wraps to the first", {4, 4, 4, 13}, 1, 13},
      {"Down on the last prompt wraps to the first", {24, 24, 24, 13}, 1, 13},
      {"Left moves to the prompt before", {4, 4, 19, 13}, 2, 13},
      {"Up moves to the prompt before", {24, 24, 5, 13}, 2, 13},
      {"End goes to the last prompt", {6, 13}, 3, 13},
      {"Home goes to the first prompt", {6, 1, 13}, 1, 13},
      {"PgUp chooses the current prompt", {4, 18}, 2, 18},
      {"PgDn chooses the current prompt", {4, 3}, 2, 3},
      {"Esc gives 0", {4, 27}, 0, 27},
      {"a letter chooses its prompt at once", {'t'}, 2, 't'},
      {"an upper-case letter too", {'T'}, 2, 'T'},
      {"a letter takes the first prompt that begins with it", {6, 't'}, 2, 't'},
      {"a character no prompt begins with does nothing", {'x', 13}, 1, 13},
      {"other keys do nothing", {9, 8, -1, 289, 13}, 1, 13},
  };
  for (const Case& c : cases) {
    // The scope belongs to the loop body, so each case opens its own before putting up prompts.
    // That is why this is a plain TEST without the fixture.
    rt::RuntimeScope scope;
    prompt(5, 10, "One");
    prompt(5, 20, "Two");
    prompt(5, 30, "Three");
    type_ahead(c.keys);
    EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), c.result) << c.name;
    EXPECT_EQ(last_key(), c.last_key) << c.name;
    // A key left in the queue would mean that an earlier one had already ended the menu, which the
    // result alone might not show.
    EXPECT_EQ(headless().scripted(), 0u) << c.name << ": the menu stopped before its last key";
  }
}

TEST(MenuKeys, ACharacterKeyChoosesByTheFirstCharacterAfterLeadingBlanks) {
  struct Case {
    const char* name;
    std::vector<const char*> prompts;
    int key;
    int result;
  };
  const Case cases[] = {
      {"a lower-case letter finds \" ABORT \"", {"OVERWITE", " ABORT "}, 'a', 2},
      {"an upper-case letter finds \" ABORT \"", {"OVERWITE", " ABORT "}, 'A', 2},
      {"a letter finds a prompt without blanks", {"OVERWITE", " ABORT "}, 'o', 1},
      {"a blank finds nothing: blanks are skipped", {"OVERWITE", " ABORT "}, ' ', 0},
      {"an upper-case letter finds a lower-case prompt", {"yes", "no"}, 'N', 2},
      {"a digit is a character like a letter", {"1 Yes", "2 No"}, '2', 2},
      {"a prompt of blanks alone begins with nothing", {"   ", "No"}, ' ', 0},
  };
  for (const Case& c : cases) {
    rt::RuntimeScope scope;
    int col = 30;
    for (const char* text : c.prompts) {
      prompt(12, col, text);
      col += 10;
    }
    // Esc is the way out for a key that finds nothing, and turns that case into a 0. When the key
    // does choose, Esc stays unread, so the queue is not checked here.
    type_ahead({c.key, 27});
    EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), c.result) << c.name;
  }
}

TEST_F(MenuTest, TheCurrentPromptIsInTheEnhancedColourTheOthersInTheStandard) {
  rt::SETCOLOR({"W/B,GR+/R"});
  prompt(12, 33, "YES");
  prompt(12, 38, "NO");
  std::vector<std::vector<int>> seen;
  // Held through a pointer because a lambda that is not mutable can't change its own copies, while
  // it can still erase from the vector pointed to.
  auto left = std::make_shared<std::vector<int>>(std::vector<int>{4, 13});
  // Called when the menu wants a key and none is scripted, so the screen can be looked at between
  // keys. Each call records the colours and then supplies one key: Right after the first look,
  // Enter after the second, hence two entries.
  headless().on_dry = [&seen, left] {
    // The first and last columns of YES, then those of NO.
    seen.push_back({attr_at(12, 33), attr_at(12, 35), attr_at(12, 38), attr_at(12, 39)});
    if (!left->empty()) {
      headless().type({left->front()});
      left->erase(left->begin());
    }
  };
  EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), 2);
  ASSERT_EQ(seen.size(), 2u);
  // GR+/R is bright yellow (14) on red (4), 0x4E.
  EXPECT_EQ(seen[0], (std::vector<int>{0x4E, 0x4E, 0x17, 0x17})) << "on YES";
  EXPECT_EQ(seen[1], (std::vector<int>{0x17, 0x17, 0x4E, 0x4E})) << "after Right";
  EXPECT_EQ(row_text(12, 33, 39), "YES  NO");
}

TEST(MenuStart, TheMenuStartsOnThePromptTheVariableHolds) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    int result;  // Enter at once: the starting prompt
  };
  // Returns a function instead of declaring at once, since the variable must be made inside the
  // scope that the loop opens for its case.
  auto holding = [](Value v) { return [v] { rt::memvars().declare_private("CHOICE", v); }; };
  // With three prompts only whole parts from 1 to 3 are accepted: 2.7 starts on 2, while 0, 4 and
  // -1 fall back to the first prompt, as do a text and a missing variable.
  const Case cases[] = {
      {"2", holding(Value(2)), 2},
      {"3, the last", holding(Value(3)), 3},
      {"a fraction counts its whole part", holding(Value(2.7)), 2},
      {"0", holding(Value(0)), 1},
      {"past the last", holding(Value(4)), 1},
      {"negative", holding(Value(-1)), 1},
      {"a text", holding(Value("2")), 1},
      {"no such variable", [] {}, 1},
  };
  for (const Case& c : cases) {
    rt::RuntimeScope scope;
    c.setup();
    prompt(1, 1, "A");
    prompt(1, 5, "B");
    prompt(1, 9, "C");
    type_ahead({13});
    EXPECT_EQ(rt::__MENUTO({choice_block(), "CHOICE"}).num(), c.result) << c.name;
  }
}

TEST_F(MenuTest, TheChoiceIsWrittenBackThroughTheBlock) {
  rt::memvars().declare_private("CHOICE", Value(1));
  prompt(1, 1, "A");
  prompt(1, 5, "B");
  type_ahead({4, 13});
  EXPECT_EQ(rt::__MENUTO({choice_block(), "CHOICE"}).num(), 2);
  EXPECT_EQ(rt::memvars().find("CHOICE")->num(), 2);
  // The first menu dropped its prompts, so they are put up again for the second.
  prompt(1, 1, "A");
  prompt(1, 5, "B");
  type_ahead({27});
  EXPECT_EQ(rt::__MENUTO({choice_block(), "CHOICE"}).num(), 0);
  EXPECT_EQ(rt::memvars().find("CHOICE")->num(), 0) << "Esc writes 0";
}

TEST_F(MenuTest, TheMenuDropsItsPromptsAndAMenuWithoutPromptsGivesZeroAtOnce) {
  prompt(1, 1, "A");
  type_ahead({13});
  EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), 1);
  EXPECT_TRUE(rt::ui().prompts.empty());
  // No key is scripted: a read would end the test with ScriptRanDry.
  EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), 0);
  // Still the Enter of the first menu: the empty one returned without reading a key.
  EXPECT_EQ(last_key(), 13);
}

TEST_F(MenuTest, EscLeavesEscTheLastKeySoTheAbortBoxCanAskAgain) {
  // One key per round: two Escs repeat the loop, then 'd' picks "Don't Abort", the second prompt,
  // and ends it.
  type_ahead({27, 27, 'd'});
  int rounds = 0, answer = 0;
  do {
    ++rounds;
    // The prompts belong inside the loop, because a menu left without any would return 0 at once
    // and read no key.
    prompt(11, 31, "Abort");
    prompt(11, 39, "Don't Abort");
    answer = static_cast<int>(rt::__MENUTO({Value(), "CHOICE"}).num());
  } while (last_key() == 27);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(answer, 2);
}

TEST_F(MenuTest, APromptThatIsNotATextShowsItsTextFormOrIsRefused) {
  rt::__ATPROMPT({2, 2, 15, Value()});
  // The number is right-aligned in ten columns: eight blanks, then 15 in columns 10 and 11.
  EXPECT_EQ(row_text(2, 2, 11), "        15");
  EXPECT_THROW(rt::__ATPROMPT({2, 2, Value::array(1), Value()}), rt::Error);
  EXPECT_THROW(rt::__ATPROMPT({"2", 2, "x", Value()}), rt::Error);
}

}  // namespace

namespace {

// A key the menu has no use for goes to the program's own handler, when one
// is set, and the menu goes on; keys the menu uses never reach it.
TEST_F(MenuTest, AKeyTheMenuDoesNotUseGoesToTheProgramsHandlerAndTheMenuGoesOn) {
  std::vector<int> handed;
  rt::ui().menu_other_key = [&handed](int key) { handed.push_back(key); };
  prompt(12, 30, "YES");
  prompt(12, 40, "NO");
  type_ahead({-2, 'x', 24, 13});  // F3, a letter no prompt begins with, Down, Enter
  EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), 2);
  // Only the first two keys are handed over, in the order typed. Down and Enter are the menu's own
  // and lead to NO, the second prompt.
  EXPECT_EQ(handed, (std::vector<int>{-2, 'x'}));
  // The handler holds a reference to a local of this test, and the second half needs the menu to
  // run without one.
  rt::ui().menu_other_key = nullptr;
  prompt(12, 30, "YES");
  type_ahead({-2, 13});
  EXPECT_EQ(rt::__MENUTO({Value(), "CHOICE"}).num(), 1) << "without a handler the key does nothing";
}

}  // namespace

// The sound cues on the recording speaker and the virtual clock: the random
// sequence, the divisors and lengths of SWSOUND's tones, SWTIMING's choice,
// MARS's draws in both modes, and the primitives beneath them.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "present/sound.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/sound/sound.hpp"
#include "runtime/ui/keyboard.hpp"
#include "support/console.hpp"

namespace {

using rt::Value;
using testing_support::virtual_clock;

// Tests state times as multiples of this and convert to seconds by multiplying, so 0.4 * kTick is
// a moment four tenths of the way to the first tick.
constexpr double kTick = rt::Clock::kTickSeconds;
// Seconds per change of the counter byte, the finer unit that counter timing and wait_counts are
// measured in.
constexpr double kCount = rt::Clock::kCounterChangeSeconds;

// Shared fixture of the suites below, which are aliases of it. The members depend on their order:
// scope sets up the runtime first, and speaker then binds to that runtime's speaker. A test that
// opens a second RuntimeScope has to fetch rt::speaker() again, because this reference stays with
// the outer runtime.
class SoundCueTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  // The cast is to a reference, so a runtime whose speaker is of another kind throws std::bad_cast
  // while the fixture is built, before the test body runs.
  rt::RecordingSpeaker& speaker = dynamic_cast<rt::RecordingSpeaker&>(rt::speaker());

  // Divisors of the recorded tones in playing order. The record accumulates over a test, so a
  // second cue's divisors follow those of the first.
  std::vector<int> divisors() const {
    std::vector<int> out;
    for (const rt::ToneRecord& tone : speaker.tones()) out.push_back(tone.divisor);
    return out;
  }
  // Takes n draws from the runtime current at the call and so advances its state. Tests use it
  // both to check values and to find out how many draws a cue has used up.
  static std::vector<int> draws(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<int>(present::SWRAND({}).num()));
    return out;
  }
};

// ------------------------------------------------------------- SWRAND

using SwrandTest = SoundCueTest;

TEST_F(SwrandTest, TheSequenceFromTheStartingStateIgnoringArguments) {
  EXPECT_EQ(present::SWRAND({}).num(), 41);
  EXPECT_EQ(present::SWRAND({Value(7), Value("x")}).num(), 18467);
  // These go on from the two draws above, which shows that passing a number and a text neither
  // reseeded the sequence nor held it back.
  EXPECT_EQ(draws(4), (std::vector<int>{6334, 26500, 19169, 15724}));
}

TEST_F(SwrandTest, EveryRuntimeStartsItsOwnSequence) {
  // Moves the outer runtime's state three draws on, so that a state shared between runtimes would
  // show up below as 26500 instead of 41.
  draws(3);
  rt::RuntimeScope fresh;
  EXPECT_EQ(draws(2), (std::vector<int>{41, 18467}));
}

TEST_F(SwrandTest, SwseedSetsTheStateAsASigned32BitWhole) {
  // Seeds are cut to their whole part and then wrapped to 32 bits: 4294967297 is 2^32 + 1 and so
  // acts as 1, while -1.5 becomes -1. Seed 1 repeats the first three draws of a new runtime.
  const struct {
    Value seed;
    std::vector<int> next;
  } cases[] = {
      {Value(0), {38}},
      {Value(1), {41, 18467, 6334}},
      {Value(1.9), {41}},                  // the fraction is dropped
      {Value(-1), {35}},                   // 0xFFFFFFFF
      {Value(-1.5), {35}},
      {Value(4294967297.0), {41}},         // modulo 2^32
      {Value(), {38}},                     // NIL reads as 0
      {Value("12"), {38}},                 // so does a text
  };
  // The cases need no fresh runtime, since seeding replaces whatever state the previous case's
  // draws left behind.
  for (const auto& c : cases) {
    EXPECT_EQ(present::SWSEED({c.seed}).num(), 0);
    EXPECT_EQ(draws(static_cast<int>(c.next.size())), c.next) << rt::type_name(c.seed.type());
  }
  // A missing argument has the same effect as seed 0, whose first draw is 38.
  present::SWSEED({});  // no argument at all
  EXPECT_EQ(draws(1), std::vector<int>{38});
}

// ------------------------------------------------------------ SWSOUND

using SwsoundTest = SoundCueTest;

TEST_F(SwsoundTest, TheFrequencyRuleAndTheDivisorOfEachFrequency) {
  // The speaker is told the frequency the divisor gives, 1193180 / divisor.
  constexpr double k62798 = 19.000287, k59659 = 20, k2711 = 440.125415, k18 = 66287.777778, k36156 = 33.000885,
                   k597 = 1998.626466;
  // The frequency's whole part is taken modulo 65536, raised to 19 if lower, and divided into
  // 1193180 with the fraction dropped. So -65096 becomes 440 and gives 2711, -1 becomes 65535 and
  // gives 18, and 18 becomes 19 and gives 62798. Undivided by the floor, 18 would give 66287,
  // which does not fit in 16 bits.
  const struct {
    Value frequency;
    int divisor;
    double played;
  } cases[] = {
      {Value(0), 62798, k62798},     {Value(18), 62798, k62798},   {Value(19), 62798, k62798},
      {Value(20), 59659, k59659},    {Value(440), 2711, k2711},    {Value(440.9), 2711, k2711},
      {Value(65536 + 440), 2711, k2711}, {Value(-1), 18, k18},     {Value(-65096), 2711, k2711},
      {Value(33), 36156, k36156},    {Value(1998), 597, k597},     {Value(65535), 18, k18},
      {Value(-65520), 62798, k62798},  // 16: below the lowest
  };
  // Expected start of the next tone. The clock begins on a tick boundary and a one-tick tone ends
  // on the next one, so the cases follow each other without gaps.
  double at = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(present::SWSOUND({c.frequency, Value(1)}).num(), 0);
    // Stops the test if the tone is still on, because the stop time read from the record below has
    // meaning only for a finished tone.
    ASSERT_FALSE(speaker.sounding());
    const rt::ToneRecord& tone = speaker.tones().back();
    EXPECT_EQ(tone.divisor, c.divisor) << c.frequency.num();
    // The tolerance matches the six decimals to which the expected frequencies are written.
    EXPECT_NEAR(tone.frequency, c.played, 1e-6) << c.divisor;
    EXPECT_DOUBLE_EQ(tone.started, at);
    at += kTick;
    EXPECT_NEAR(tone.stopped, at, 1e-9);
    EXPECT_EQ(tone.ticks, 1u);
  }
}

TEST_F(SwsoundTest, ATonesLengthIsThatManyChangesOfTheTickCountTheFirstAtTheNextTick) {
  // Durations count tick changes, not elapsed tick lengths: two ticks started at 4.9 end at 6,
  // after 1.1 ticks. Counts are cut to the whole part and wrapped, so 65537 and -65535 both act as
  // 1. The clock carries over between cases, so no start may lie before the previous stop.
  const struct {
    double start;  // in ticks
    Value duration;
    double stop;  // in ticks
  } cases[] = {
      {0.4, Value(1), 1},  {1, Value(3), 4}, {4.9, Value(2), 6},
      {6, Value(2.9), 8},  // the whole part
      {8, Value(65537), 9},  // modulo 65536
      {9, Value(-65535), 10},
  };
  for (const auto& c : cases) {
    // Places the tone's start inside or at the edge of a tick; where the previous tone ended
    // exactly here, there is nothing left to wait for.
    virtual_clock().sleep_until(c.start * kTick);
    EXPECT_EQ(present::SWSOUND({Value(440), c.duration}).num(), 0);
    const rt::ToneRecord& tone = speaker.tones().back();
    EXPECT_NEAR(tone.started, c.start * kTick, 1e-9);
    EXPECT_NEAR(tone.stopped, c.stop * kTick, 1e-9) << c.start;
    EXPECT_FALSE(speaker.sounding());
  }
}

TEST_F(SwsoundTest, ACallRefusedForItsArgumentsMakesNoSoundAndTakesNoTime) {
  // -90 stands for a wrong number of arguments and -93 for an argument that is not a number. The
  // fourth case has both faults and must give -90, which fixes the order of the two tests.
  const struct {
    rt::Args args;
    int result;
  } cases[] = {
      {{}, -90},
      {{Value(440)}, -90},
      {{Value(440), Value(1), Value(1)}, -90},
      {{Value("440"), Value(1), Value(1)}, -90},  // the count is tested first
      {{Value("440"), Value(1)}, -93},
      {{Value(440), Value("1")}, -93},
      {{Value(440), Value()}, -93},
      {{Value(true), Value(1)}, -93},
      {{Value(rt::Date{2451545}), Value(1)}, -93},
  };
  for (const auto& c : cases) EXPECT_EQ(present::SWSOUND(c.args).num(), c.result) << c.args.count();
  // Checked once after the loop, which is enough because any case that reached the speaker or the
  // clock would leave its mark on both.
  EXPECT_FALSE(speaker.touched());
  EXPECT_EQ(virtual_clock().now(), 0);
}

TEST_F(SwsoundTest, ADurationOfZeroTouchesNothing) {
  // The zero test comes after the reduction: 0.7 loses its fraction, and 65536 and -65536 wrap to
  // 0. Unlike a refused call, these return 0.
  for (Value duration : {Value(0), Value(0.7), Value(65536), Value(-65536)}) {
    EXPECT_EQ(present::SWSOUND({Value(1000), duration}).num(), 0);
  }
  EXPECT_FALSE(speaker.touched());
  EXPECT_EQ(virtual_clock().now(), 0);
}

// ----------------------------------------------------------- SWTIMING

using SwsoundTimingTest = SoundCueTest;

TEST_F(SwsoundTimingTest, OneTimesTonesOnTheCounterByteAnyOtherNumberOnTheTickCount) {
  // The mode is reduced like a duration before it is compared with 1, so 1.7, 65537 and -65535
  // select the counter. 0.9 becomes 0 and -1 becomes 65535, and both select the ticks.
  const struct {
    Value mode;
    bool counter;
  } cases[] = {
      {Value(1), true},      {Value(0), false},      {Value(2), false}, {Value(1.7), true},
      {Value(65537), true},  {Value(-65535), true},  {Value(-1), false}, {Value(0.9), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(present::SWTIMING({c.mode}).num(), 0);
    // Start times differ from case to case, since the clock keeps running through the loop; the
    // length is therefore measured from here.
    const double start = virtual_clock().now();
    present::SWSOUND({Value(440), Value(10)});
    const rt::ToneRecord& tone = speaker.tones().back();
    if (c.counter) {
      EXPECT_EQ(tone.counts, 10u) << c.mode.num();
      // An upper bound instead of an equality: a tone may begin partway between two counter
      // changes, and its first change then comes early.
      EXPECT_LT(tone.stopped - start, 10 * kCount + 1e-9) << c.mode.num();
    } else {
      EXPECT_EQ(tone.ticks, 10u) << c.mode.num();
    }
  }
}

TEST_F(SwsoundTimingTest, ARefusedCallLeavesTheSelectionAsItWas) {
  // Selects the counter, the setting that differs from ticks, so that a refused call which still
  // changed the mode would be noticed below. It is an ASSERT because the rest proves nothing
  // without it.
  ASSERT_EQ(present::SWTIMING({Value(1)}).num(), 0);
  const struct {
    rt::Args args;
    int result;
  } cases[] = {
      {{}, -90},
      {{Value(0), Value(0)}, -90},
      {{Value("0")}, -93},
      {{Value()}, -93},
      {{Value(false)}, -93},
  };
  for (const auto& c : cases) EXPECT_EQ(present::SWTIMING(c.args).num(), c.result) << c.args.count();
  // The refused {0, 0} would have switched to ticks had its first argument been used. Three counts
  // ending at exactly 3 * kCount also show that the refusals took no time.
  present::SWSOUND({Value(440), Value(3)});
  EXPECT_EQ(speaker.tones().back().counts, 3u);
  EXPECT_NEAR(speaker.tones().back().stopped, 3 * kCount, 1e-12);
}

// ---------------------------------------------------------- primitives

using SoundPrimitivesTest = SoundCueTest;

TEST_F(SoundPrimitivesTest, ToneOnSoundsUntilToneOffAndWaitCountsLeavesTheSpeakerAsItIs) {
  const struct {
    std::uint16_t frequency;
    int divisor;
  } cases[] = {{0, 62798}, {19, 62798}, {20, 59659}, {440, 2711}, {65535, 18}};
  for (const auto& c : cases) {
    // The frequency is already 16 bits wide here, so only the floor of 19 and the division remain:
    // 0 and 19 both give 62798.
    present::tone_on(c.frequency);
    EXPECT_TRUE(speaker.sounding());
    present::wait_counts(5);
    EXPECT_TRUE(speaker.sounding());
    present::tone_off();
    EXPECT_EQ(speaker.tones().back().divisor, c.divisor) << c.frequency;
    // The tone's record counts the counter changes waited for while it sounded, which is how a
    // wait made separately from the tone is seen.
    EXPECT_EQ(speaker.tones().back().counts, 5u) << c.frequency;
  }
  const double before = virtual_clock().now();
  // Inside the measured span on purpose: the total of three changes below holds only if a wait of
  // zero returns at once.
  present::wait_counts(0);
  present::wait_counts(3);  // silence
  EXPECT_NEAR(virtual_clock().now() - before, 3 * kCount, 1e-12);
  EXPECT_FALSE(speaker.sounding());
}

TEST_F(SoundPrimitivesTest, TheTimedTonesEndSilentAndAZeroDurationTouchesNothing) {
  // The zero durations must come first, because touched() could no longer tell anything once a
  // real tone had played.
  present::tone_for_ticks(440, 0);
  present::tone_for_counts(440, 0);
  EXPECT_FALSE(speaker.touched());
  present::tone_for_counts(18, 2);
  present::tone_for_ticks(18, 2);
  // Both timed primitives raise 18 to 19 themselves, giving 62798, so the floor does not depend on
  // SWSOUND.
  EXPECT_EQ(divisors(), (std::vector<int>{62798, 62798}));
  EXPECT_EQ(speaker.tones()[0].counts, 2u);
  EXPECT_EQ(speaker.tones()[1].ticks, 2u);
  EXPECT_FALSE(speaker.sounding());
}

// --------------------------------------------------------------- MARS

using MarsTest = SoundCueTest;

TEST_F(MarsTest, ThreeDrawsFromTheStartPlay476337And513HzATickChangeEach) {
  virtual_clock().sleep_until(0.4 * kTick);  // the first tone lasts until the next tick
  EXPECT_TRUE(present::MARS({Value(3)}).is_nil());
  // The first draw, 41, is thrown away. The next three fit a remainder on division by 1999: 18467
  // - 9 * 1999 = 476, 6334 - 3 * 1999 = 337 and 26500 - 13 * 1999 = 513. Then 1193180 / 476 gives
  // 2506, and so on.
  EXPECT_EQ(divisors(), (std::vector<int>{2506, 3540, 2325}));
  const double bounds[][2] = {{0.4, 1}, {1, 2}, {2, 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(speaker.tones()[i].started, bounds[i][0] * kTick, 1e-9) << i;
    EXPECT_NEAR(speaker.tones()[i].stopped, bounds[i][1] * kTick, 1e-9) << i;
    EXPECT_EQ(speaker.tones()[i].ticks, 1u);
  }
  // Rounding the played frequency recovers the requested one: 1193180 / 2506 is about 476.13.
  EXPECT_EQ(std::lround(speaker.tones()[0].frequency), 476);
  EXPECT_EQ(std::lround(speaker.tones()[1].frequency), 337);
  EXPECT_EQ(std::lround(speaker.tones()[2].frequency), 513);
  // The next cue goes on where this one stopped.
  EXPECT_EQ(draws(1), std::vector<int>{19169});
}

TEST_F(MarsTest, ACountMakesThatManyDrawsAfterTheDiscardedOne) {
  // The loop runs while its index is below the count, so 2.5 plays three tones, and zero or a
  // negative count plays none. The discarded draw is made in every case, hence one draw even for
  // -3.
  const struct {
    Value count;
    int draws;  // from the start, the discarded one included
    std::vector<int> divisors;
  } cases[] = {
      {Value(0), 1, {}},
      {Value(-3), 1, {}},
      {Value(1), 2, {2506}},
      {Value(2.5), 4, {2506, 3540, 2325}},
      {Value(3), 4, {2506, 3540, 2325}},
  };
  const std::vector<int> sequence = {41, 18467, 6334, 26500, 19169, 15724};
  for (const auto& c : cases) {
    // A new runtime per case puts the sequence back at its start and gives an empty record; the
    // recorder is fetched anew for the same reason.
    rt::RuntimeScope fresh;
    auto& recorder = dynamic_cast<rt::RecordingSpeaker&>(rt::speaker());
    present::MARS({c.count});
    std::vector<int> played;
    for (const rt::ToneRecord& tone : recorder.tones()) played.push_back(tone.divisor);
    EXPECT_EQ(played, c.divisors) << c.count.num();
    // After n draws the next one is element n of the sequence, counting from 0: a count of 1 uses
    // 41 and 18467, and 6334 follows.
    EXPECT_EQ(draws(1), std::vector<int>{sequence[c.draws]}) << c.count.num();
  }
}

TEST_F(MarsTest, ADrawOf32OrLessIsSilentTakesNoTimeAndStillCounts) {
  present::SWSEED({Value(158)});  // draws after the discarded one: 32, 1741
  present::MARS({Value(2)});
  EXPECT_EQ(divisors(), std::vector<int>{685});  // 1193180 / 1741, the fraction dropped
  // One tick for a count of two: the silent draw used up a turn but no time.
  EXPECT_NEAR(virtual_clock().now(), kTick, 1e-9);

  // 33 is the lowest value that sounds. The fixture's record still holds 685 from the first cue,
  // so it leads the list below.
  present::SWSEED({Value(226)});  // 33, 91: both sound
  present::MARS({Value(2)});
  EXPECT_EQ(divisors(), (std::vector<int>{685, 36156, 13111}));
}

TEST_F(MarsTest, ACountThatIsNoNumberIsAnErrorAfterTheDiscardedDraw) {
  EXPECT_THROW(present::MARS({Value("3")}), rt::Error);
  EXPECT_FALSE(speaker.touched());
  // 18467 is the second draw, so 41 was consumed before the count's type was found wrong.
  EXPECT_EQ(draws(1), std::vector<int>{18467});
}

TEST_F(MarsTest, WithAKeyWaitingTheCuePlaysOneToneAndTakesTheKey) {
  // An empty argument list and a NIL count both mean playing until a key is pressed.
  for (const rt::Args& args : {rt::Args{}, rt::Args{Value()}}) {
    rt::RuntimeScope fresh;
    auto& recorder = dynamic_cast<rt::RecordingSpeaker&>(rt::speaker());
    // Both keys are waiting before the cue starts, yet one tone is still expected: the keyboard is
    // looked at after a tone, not before it.
    testing_support::headless().type({'x', 'y'});
    EXPECT_TRUE(present::MARS(args).is_nil());
    std::vector<int> played;
    for (const rt::ToneRecord& tone : recorder.tones()) played.push_back(tone.divisor);
    EXPECT_EQ(played, std::vector<int>{2506});
    EXPECT_EQ(rt::LASTKEY({}).num(), 'x');
    EXPECT_EQ(rt::INKEY({}).num(), 'y');  // only the one key was taken
  }
}

// A console whose one key is pressed at a moment on the clock, however the
// program asks for it.
class KeyAt final : public rt::Backend {
 public:
  // The moment is in seconds on the runtime's clock, not in ticks.
  KeyAt(double at, int key) : at_(at), key_(key) {}
  void present(const rt::Screen&, bool) override {}
  // Accepts polls alone: a nonzero wait throws, which fails the test. The key is delivered at the
  // first poll at or after its moment, and pressed_ keeps it from being delivered again.
  void read_keys(std::deque<int>& keys, double seconds) override {
    if (seconds != 0) throw std::logic_error("the cue must not wait for a key");
    if (!pressed_ && rt::clock().now() >= at_) {
      keys.push_back(key_);
      pressed_ = true;
    }
  }

 private:
  double at_;
  int key_;
  bool pressed_ = false;
};

TEST_F(MarsTest, WithoutACountTheCuePlaysUntilAKeyIsPressed) {
  // 3.5 ticks falls within the fourth tone, which runs from tick 3 to tick 4, so that tone is
  // played to its end before the key counts.
  rt::ui().backend = std::make_unique<KeyAt>(3.5 * kTick, 27);
  EXPECT_TRUE(present::MARS({}).is_nil());
  // Draws 476, 337, 513, 1178: the key is seen after the fourth tick.
  EXPECT_EQ(divisors(), (std::vector<int>{2506, 3540, 2325, 1012}));
  EXPECT_EQ(rt::LASTKEY({}).num(), 27);
  // Five draws were used, the discarded one and four tones, so the sixth value comes next.
  EXPECT_EQ(draws(1), std::vector<int>{15724});
}

TEST_F(MarsTest, OnCounterTimingEachToneLastsOneChangeOfTheCounterByte) {
  // MARS takes its timing from the same selection as SWSOUND; the draws and divisors stay those of
  // the tick-timed cue.
  present::SWTIMING({Value(1)});
  present::MARS({Value(3)});
  EXPECT_EQ(divisors(), (std::vector<int>{2506, 3540, 2325}));
  for (const rt::ToneRecord& tone : speaker.tones()) EXPECT_EQ(tone.counts, 1u);
  EXPECT_NEAR(virtual_clock().now(), 3 * kCount, 1e-12);
}

}  // namespace

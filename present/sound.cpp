// The sound cues and the tone generator. The PC's timer and speaker ports are
// the runtime's speaker (on with a divisor of the timer's input clock, off);
// the BIOS tick count and the counter byte are the runtime's clock.
#include "present/sound.hpp"

#include <cmath>

#include "runtime/lang/clock.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/sound/sound.hpp"
#include "runtime/ui/keyboard.hpp"

namespace present {

namespace {

constexpr std::uint32_t kMultiplier = 214013;    // 0x343FD
constexpr std::uint32_t kIncrement = 2531011;    // 0x269EC3
constexpr std::uint32_t kResultMask = 0x7FFF;
constexpr std::uint32_t kTimerInput = 1193180;   // 0x1234DC, the dividend of every divisor
constexpr int kCueModulus = 1999;
constexpr int kCueThreshold = 32;                // a draw sounds only when above it
constexpr int kWrongArgumentCount = -90;
constexpr int kNotNumeric = -93;

rt::ToneGeneratorState& generator() { return rt::speaker().generator; }

// The whole part of a number modulo `modulus`, a negative one counted back from
// it (-1 is modulus - 1); anything else, or a number with no whole part, is 0.
std::uint32_t whole_modulo(const rt::Value& value, double modulus) {
  if (!value.is_number() || !std::isfinite(value.num())) return 0;
  double whole = std::fmod(std::trunc(value.num()), modulus);
  if (whole < 0) whole += modulus;
  return static_cast<std::uint32_t>(whole);
}

std::uint16_t as_word(const rt::Value& value) { return static_cast<std::uint16_t>(whole_modulo(value, 65536.0)); }

std::uint16_t divisor_for(std::uint16_t frequency) { return static_cast<std::uint16_t>(kTimerInput / frequency); }

// Steps 4 and 5 of a timed tone: the timer programmed with the divisor and
// the speaker gated on.
void speaker_on(std::uint16_t divisor) {
  rt::speaker().tone_on(divisor, static_cast<double>(kTimerInput) / divisor);
}

// Step 7: the speaker gated off.
void speaker_off() { rt::speaker().tone_off(); }

using ToneRoutine = void (*)(std::uint16_t frequency, std::uint16_t duration);

ToneRoutine tone_routine() {
  return generator().tone_routine == rt::ToneTiming::counter ? tone_for_counts : tone_for_ticks;
}

// One draw of a cue: sounds it for one clock change when it is above the threshold.
void cue_draw() {
  const int x = static_cast<int>(SWRAND({}).num()) % kCueModulus;
  if (x > kCueThreshold) SWSOUND({rt::Value(x), rt::Value(1)});
}

}  // namespace

rt::Value SWRAND(const rt::Args&) {
  std::uint32_t& rand_seed = generator().rand_seed;
  rand_seed = rand_seed * kMultiplier + kIncrement;
  return rt::Value((rand_seed >> 16) & kResultMask);
}

rt::Value SWSEED(const rt::Args& args) {
  generator().rand_seed = whole_modulo(args[0], 4294967296.0);
  return rt::Value(0);
}

void tone_for_ticks(std::uint16_t frequency, std::uint16_t duration) {
  if (frequency <= 18) frequency = 19;
  if (duration == 0) return;  // nothing touched, nothing sounds
  const std::uint16_t divisor = divisor_for(frequency);
  speaker_on(divisor);
  rt::clock().wait_tick_changes(duration);
  speaker_off();
}

// As tone_for_ticks, waiting on the counter byte.
void tone_for_counts(std::uint16_t frequency, std::uint16_t duration) {
  if (frequency <= 18) frequency = 19;
  if (duration == 0) return;
  const std::uint16_t divisor = divisor_for(frequency);
  speaker_on(divisor);
  rt::clock().wait_counter_changes(duration);
  speaker_off();
}

// Steps 1 (its own rule), 3, 4 and 5 of a timed tone.
void tone_on(std::uint16_t frequency) {
  if (frequency <= 19) frequency = 19;
  const std::uint16_t divisor = divisor_for(frequency);
  speaker_on(divisor);
}

// Step 7.
void tone_off() { speaker_off(); }

// Step 6 of tone_for_counts, silent.
void wait_counts(std::uint16_t count) {
  if (count == 0) return;
  rt::clock().wait_counter_changes(count);
}

rt::Value SWSOUND(const rt::Args& args) {
  if (args.count() != 2) return rt::Value(kWrongArgumentCount);
  if (!args[0].is_number() || !args[1].is_number()) return rt::Value(kNotNumeric);
  tone_routine()(as_word(args[0]), as_word(args[1]));
  return rt::Value(0);
}

rt::Value SWTIMING(const rt::Args& args) {
  if (args.count() != 1) return rt::Value(kWrongArgumentCount);
  if (!args[0].is_number()) return rt::Value(kNotNumeric);
  generator().tone_routine = as_word(args[0]) == 1 ? rt::ToneTiming::counter : rt::ToneTiming::ticks;
  return rt::Value(0);
}

rt::Value MARS(const rt::Args& args) {
  const rt::Value& p1 = args[0];
  SWRAND({});
  if (p1.is_nil()) {
    // Key mode: tones until a key is pressed; the key is taken.
    while (true) {
      cue_draw();
      const int key = static_cast<int>(rt::INKEY({}).num());
      if (key != 0) return {};
    }
  }
  if (!p1.is_number()) rt::argument_error("MARS", 1, "a number", p1);
  for (double i = 0; i < p1.num(); i = i + 1) cue_draw();
  return {};
}

}  // namespace present

// The sound cues: MARS, the random generator SWRAND / SWSEED, the tone routine
// SWSOUND with its timing selector SWTIMING, and the tone primitives beneath
// them, played on the runtime's speaker and timed on its clock.
#pragma once

#include <cstdint>

#include "runtime/lang/value.hpp"

namespace present {

// SWRAND(): the next pseudo-random number, 0 to 32767; arguments are ignored.
rt::Value SWRAND(const rt::Args& args);
// SWSEED(seed): the generator's state := the seed as a signed 32-bit integer
// (fraction dropped; a missing or non-numeric seed reads as 0). Returns 0.
rt::Value SWSEED(const rt::Args& args);
// SWSOUND(frequency, duration): plays the tone through the timed primitive
// SWTIMING chose and returns 0 once it has ended; -90 unless two arguments
// are passed, -93 when either is not a number. Both are taken as 16-bit
// integers (whole part, modulo 65536).
rt::Value SWSOUND(const rt::Args& args);
// SWTIMING(mode): 1 times tones on the counter byte, any other number on the
// tick count; 0, or -90 unless one argument is passed, -93 when it is not a
// number.
rt::Value SWTIMING(const rt::Args& args);
// MARS([count]): a cue of random tones, NIL. With a count, that many draws;
// without one (or NIL), draws until a key is pressed, and the key is taken.
rt::Value MARS(const rt::Args& args);

// The primitives. Frequencies below 19 Hz are played as 19 Hz.
// A tone of `duration` changes of the BIOS tick count (nothing at all for 0).
void tone_for_ticks(std::uint16_t frequency, std::uint16_t duration);
// A tone of `duration` changes of the timer-0 counter byte.
void tone_for_counts(std::uint16_t frequency, std::uint16_t duration);
// The speaker on at the frequency; returns at once.
void tone_on(std::uint16_t frequency);
void tone_off();
// Waits `count` changes of the counter byte, the speaker as it is.
void wait_counts(std::uint16_t count);

}  // namespace present

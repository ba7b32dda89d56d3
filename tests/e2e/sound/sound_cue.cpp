// sound_cue: plays the cue MARS(3) on the real clock, through the speaker that
// QUORVAN_SOUND and QUORVAN_SOUND_LOG choose, for the sound end-to-end test.
// Status 0 when the cue has been played.
#include <memory>

#include "present/sound.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sound.hpp"

int main() {
  rt::Runtime& r = rt::runtime();
  r.clock = std::make_unique<rt::SteadyClock>();
  r.speaker = rt::make_speaker_from_environment(*r.clock);
  present::MARS({rt::Value(3)});
  r.speaker.reset();  // the speaker goes before the clock it measures on
  return 0;
}

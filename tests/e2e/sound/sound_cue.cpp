// sound_cue: plays the cue MARS(3) on the real clock, through the speaker that
// QUORVAN_SOUND and QUORVAN_SOUND_LOG choose, for the sound end-to-end test.
// With --screen it first takes the terminal and paints the title screen
// PAINT("Quorvan", "Veldrane"), and after the cue waits for a key.
// Status 0 when the cue has been played.
#include <cstring>
#include <memory>

#include "present/paint.hpp"
#include "present/sound.hpp"
#include "runtime/headless.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sound.hpp"
#include "runtime/terminal/terminal_backend.hpp"

int main(int argc, char** argv) {
  const bool screen = argc > 1 && std::strcmp(argv[1], "--screen") == 0;
  rt::Runtime& r = rt::runtime();
  r.clock = std::make_unique<rt::SteadyClock>();
  r.speaker = rt::make_speaker_from_environment(*r.clock);
  if (screen) {
    auto terminal = std::make_unique<rt::TerminalBackend>();
    r.color_display = terminal->is_color();
    r.backend = std::move(terminal);
    present::PAINT({rt::Value("Quorvan"), rt::Value("Veldrane")});
  }
  present::MARS({rt::Value(3)});
  if (screen) {
    rt::INKEY({rt::Value(0)});
    r.backend = std::make_unique<rt::HeadlessBackend>();
  }
  r.speaker.reset();  // the speaker goes before the clock it measures on
  return 0;
}

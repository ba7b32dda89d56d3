// sound_cue: plays the cue MARS(3) on the real clock, through the speaker that
// QUORVAN_SOUND and QUORVAN_SOUND_LOG choose, for the sound end-to-end test.
// With --screen it first takes the terminal and paints the title screen
// PAINT("Quorvan", "Veldrane"), and after the cue waits for a key.
// Status 0 when the cue has been played.
#include <cstring>
#include <memory>

#include "present/paint.hpp"
#include "present/sound.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sound/sound.hpp"
#include "runtime/terminal/terminal_backend.hpp"
#include "runtime/ui/headless.hpp"
#include "runtime/ui/keyboard.hpp"

int main(int argc, char** argv) {
  const bool screen = argc > 1 && std::strcmp(argv[1], "--screen") == 0;
  rt::Runtime runtime;
  rt::install_clock(std::make_unique<rt::SteadyClock>());
  rt::install_speaker(rt::make_speaker_from_environment(rt::clock()));
  if (screen) {
    auto terminal = std::make_unique<rt::TerminalBackend>();
    rt::ui().color_display = terminal->is_color();
    rt::ui().backend = std::move(terminal);
    present::PAINT({rt::Value("Quorvan"), rt::Value("Veldrane")});
  }
  present::MARS({rt::Value(3)});
  if (screen) {
    rt::INKEY({rt::Value(0)});
    rt::ui().backend = std::make_unique<rt::HeadlessBackend>();
  }
  return 0;
}

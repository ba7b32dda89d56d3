// The speaker: the PC speaker's two moves (a tone on at a timer divisor, tone
// off) behind one interface, the silent and the recording speakers, and the
// choice of the real backend from QUORVAN_SOUND (the backends are in sound_*).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/lang/clock.hpp"

namespace rt {

// Which timed tone the sound cues play through (SWTIMING chooses).
enum class ToneTiming {
  ticks,    // tones last changes of the BIOS tick count
  counter,  // tones last changes of the timer-0 counter byte
};

// What the tone generator of the sound cues (present/sound) keeps for the
// whole run. It lives with the speaker so that every runtime has its own.
struct ToneGeneratorState {
  std::uint32_t rand_seed = 1;
  ToneTiming tone_routine = ToneTiming::ticks;
};

class Speaker {
 public:
  virtual ~Speaker();
  // Sounds 1193180 / divisor Hz (`frequency`) until tone_off or the next
  // tone_on. Returns at once.
  virtual void tone_on(std::uint16_t divisor, double frequency) = 0;
  virtual void tone_off() = 0;
  // What the speaker is, for the sound log: "audio (default)", "off".
  virtual std::string description() const = 0;

  ToneGeneratorState generator;
};

// `off`: makes no sound.
class SilentSpeaker final : public Speaker {
 public:
  void tone_on(std::uint16_t, double) override {}
  void tone_off() override {}
  std::string description() const override { return "off"; }
};

// One tone as it sounded, measured on the runtime's clock.
struct ToneRecord {
  std::uint16_t divisor = 0;
  double frequency = 0;
  double started = 0;  // clock seconds
  double stopped = 0;
  unsigned ticks = 0;   // changes of the tick count while it sounded
  unsigned counts = 0;  // changes of the counter byte while it sounded
  bool operator==(const ToneRecord&) const = default;
};

// The tone that sounds now, measured in the clock's own views when it stops.
class ToneMeter {
 public:
  explicit ToneMeter(const Clock& clock) : clock_(clock) {}
  void start(std::uint16_t divisor, double frequency);
  // The tone that was sounding, now ended; nothing when none was.
  std::optional<ToneRecord> stop();
  bool sounding() const { return sounding_; }

 private:
  const Clock& clock_;
  ToneRecord tone_;
  std::uint16_t start_ticks_ = 0;
  std::uint32_t start_counts_ = 0;
  bool sounding_ = false;
};

// The tests' speaker: keeps every tone. A tone_on while a tone sounds ends
// that one and starts the next.
class RecordingSpeaker final : public Speaker {
 public:
  // Measures on `clock`; who replaces the runtime's clock replaces the speaker too.
  explicit RecordingSpeaker(const Clock& clock) : meter_(clock) {}
  void tone_on(std::uint16_t divisor, double frequency) override;
  void tone_off() override;
  std::string description() const override { return "recording"; }

  // The tones that have ended, in order.
  const std::vector<ToneRecord>& tones() const { return tones_; }
  bool sounding() const { return meter_.sounding(); }
  // Whether tone_on or tone_off was ever called.
  bool touched() const { return touched_; }

 private:
  ToneMeter meter_;
  std::vector<ToneRecord> tones_;
  bool touched_ = false;
};

// Thrown by a backend that cannot start, saying why; make_speaker notes it
// in the sound log and tries the next.
class SoundUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the real speaker is chosen; the defaults are the real devices.
struct SoundSettings {
  std::string mode = "auto";  // auto, audio, pcspkr, bell or off
  std::string log_path;       // the sound log; empty: none
  std::string audio_device = "default";
  std::string input_dir = "/dev/input";                       // where the PC speaker's input device is
  std::vector<std::string> consoles = {"/dev/tty", "/dev/console"};  // tried for the console tone ioctl
  std::string terminal = "/dev/tty";                          // where the bell is rung
};

// Told why the sound log named cannot be used ("/tmp/x is not a regular
// file"): there is then no log to note it in.
using SoundLogWarning = std::function<void(const std::string& problem)>;

// The speaker the settings ask for. `auto` takes the first of audio, pcspkr
// and bell that starts, else off; a backend named on its own that cannot
// start gives off. Nothing is shown: what was chosen, and why a backend could
// not start, goes to the sound log as lines starting with "# ".
// With a log, every tone is appended to it as it ends (see log.hpp). A log
// that cannot be used goes to `warn`, and the speaker plays without one.
std::unique_ptr<Speaker> make_speaker(const SoundSettings& settings, Clock& clock, const SoundLogWarning& warn = {});

// make_speaker with QUORVAN_SOUND as the mode and QUORVAN_SOUND_LOG as the log.
// A log that cannot be used is told on stderr, and the program goes on:
//   quorvan: QUORVAN_SOUND_LOG: /tmp/x is not a regular file; no sound log is written
std::unique_ptr<Speaker> make_speaker_from_environment(Clock& clock);

// The speaker of the current run: a recorder on the current clock until a
// real one is installed.
struct SpeakerSlot {
  std::unique_ptr<Speaker> speaker = std::make_unique<RecordingSpeaker>(clock());
};
Speaker& speaker();
void install_speaker(std::unique_ptr<Speaker> speaker);

}  // namespace rt

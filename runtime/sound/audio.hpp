// The audio backend: the tones as a square wave on the sound card through
// ALSA. A writer thread feeds the device; tone_on and tone_off only hand it a
// time-stamped change, so the program never waits on the device.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/sound/sound.hpp"

namespace rt {

// What the writer did, once it has finished.
struct AudioReport {
  long frames = 0;      // frames written to the device
  long sounding = 0;    // of those, frames that were not silent
  std::string failure;  // why the device stopped taking frames; empty when it never did
};

class AudioSpeaker final : public Speaker {
 public:
  // Seconds on a clock that never goes back, read by the writer thread too.
  using Time = std::function<double()>;

  // Opens the playback device: "default" reaches PipeWire or PulseAudio on a
  // desktop, "null" takes everything and plays nothing. Throws
  // SoundUnavailable, saying why, when the device cannot be opened or set up.
  // Changes are stamped with `time` (the steady clock when not given).
  explicit AudioSpeaker(const std::string& device, Time time = {});
  // Stops a tone that still sounds, then finishes.
  ~AudioSpeaker() override;

  void tone_on(std::uint16_t divisor, double frequency) override;
  void tone_off() override;
  std::string description() const override { return "audio (" + device_ + ")"; }

  // Plays out every change handed over so far without waiting for its time,
  // lets the device play the last frames, and closes it. Afterwards tones are
  // silent. Repeated calls give the same report.
  AudioReport finish();

 private:
  class Writer;
  std::string device_;
  std::unique_ptr<Writer> writer_;
};

}  // namespace rt

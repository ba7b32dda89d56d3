// The bell backend: the terminal's bell, rung once for a run of tones (tones
// with no more than kRunGap seconds of silence between them), since a bell
// cannot play a frequency or last a tick.
#pragma once

#include <optional>
#include <string>

#include "runtime/sound/sound.hpp"

namespace rt {

class BellSpeaker final : public Speaker {
 public:
  static constexpr double kRunGap = 0.3;

  // Rings on `terminal` (the controlling terminal, /dev/tty), timing the runs
  // on `clock`. Throws SoundUnavailable when the terminal cannot be opened.
  BellSpeaker(const std::string& terminal, const Clock& clock);
  ~BellSpeaker() override;
  BellSpeaker(const BellSpeaker&) = delete;
  BellSpeaker& operator=(const BellSpeaker&) = delete;

  void tone_on(std::uint16_t divisor, double frequency) override;
  void tone_off() override;
  std::string description() const override { return "bell (" + path_ + ")"; }

 private:
  int fd_ = -1;
  std::string path_;
  const Clock& clock_;
  bool sounding_ = false;
  std::optional<double> silent_since_;  // when the last tone ended
};

}  // namespace rt

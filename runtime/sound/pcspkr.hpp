// The pcspkr backend: the PC speaker itself, through the input device of the
// kernel's pcspkr driver (a tone event in whole hertz) or else the console's
// tone ioctl (which takes the timer divisor itself). Needs write access.
#pragma once

#include <string>
#include <vector>

#include "runtime/sound/sound.hpp"

namespace rt {

class PcSpeaker final : public Speaker {
 public:
  // Looks in `input_dir` for by-path/*-event-spkr, then for an event* device
  // that takes tones; then tries each console in turn. Throws
  // SoundUnavailable when none can sound.
  PcSpeaker(const std::string& input_dir, const std::vector<std::string>& consoles);
  // Silences the speaker.
  ~PcSpeaker() override;
  PcSpeaker(const PcSpeaker&) = delete;
  PcSpeaker& operator=(const PcSpeaker&) = delete;

  // The input device takes 21 to 32766 Hz and is silent outside them.
  void tone_on(std::uint16_t divisor, double frequency) override;
  void tone_off() override;
  std::string description() const override { return "pcspkr (" + path_ + ")"; }

 private:
  bool open_input(const std::string& input_dir);
  bool open_console(const std::vector<std::string>& consoles);
  void send_tone(int hertz);

  int fd_ = -1;
  bool console_ = false;  // the console's ioctl, not the input device
  std::string path_;
};

}  // namespace rt

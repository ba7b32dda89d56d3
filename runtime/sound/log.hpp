// The sound log (QUORVAN_SOUND_LOG=FILE), appended to, one line each:
//   "476 Hz 1 tick", "19 Hz 3 ticks"  a tone, written as it ends: 1193180 / divisor
//                                     rounded to whole hertz, and how many changes
//                                     of the tick count it lasted (0 for a tone
//                                     shorter than the next tick, as the counter
//                                     timing gives)
//   "# speaker: audio (default)"      a note: the speaker chosen, or why a backend
//                                     could not start
// Only a regular file is taken: a FIFO would stall the start until someone
// reads it, and a device or a directory is no log.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/sound/sound.hpp"

namespace rt {

// "476 Hz 1 tick".
std::string tone_line(const ToneRecord& tone);

class SoundLog {
 public:
  // Never waits (a FIFO with no reader is refused at once). A log that cannot
  // be used takes nothing; problem() says why.
  explicit SoundLog(const std::string& path);
  ~SoundLog();
  SoundLog(const SoundLog&) = delete;
  SoundLog& operator=(const SoundLog&) = delete;

  void note(std::string_view text);  // "# text"
  void tone(const ToneRecord& tone);

  // Empty when the log is written; else what is wrong with it, e.g.
  // "/tmp/x is not a regular file".
  const std::string& problem() const { return problem_; }

 private:
  void line(std::string text);
  int fd_ = -1;
  std::string problem_;
};

// A speaker that plays through another and logs every tone.
class LoggingSpeaker final : public Speaker {
 public:
  LoggingSpeaker(std::unique_ptr<Speaker> inner, std::unique_ptr<SoundLog> log, const Clock& clock);
  // A tone still sounding is logged as it stands.
  ~LoggingSpeaker() override;
  void tone_on(std::uint16_t divisor, double frequency) override;
  void tone_off() override;
  std::string description() const override { return inner_->description(); }

 private:
  std::unique_ptr<Speaker> inner_;
  std::unique_ptr<SoundLog> log_;
  ToneMeter meter_;
};

}  // namespace rt

// The sound log's lines and the speaker that writes them.
#include "runtime/sound/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

namespace rt {

std::string tone_line(const ToneRecord& tone) {
  return std::to_string(std::lround(tone.frequency)) + " Hz " + std::to_string(tone.ticks) +
         (tone.ticks == 1 ? " tick" : " ticks");
}

SoundLog::SoundLog(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}

SoundLog::~SoundLog() {
  if (fd_ >= 0) ::close(fd_);
}

void SoundLog::note(std::string_view text) { line("# " + std::string(text)); }

void SoundLog::tone(const ToneRecord& tone) { line(tone_line(tone)); }

// One write a line, so that lines of two programs logging to one file do not mix.
void SoundLog::line(std::string text) {
  if (fd_ < 0) return;
  text += '\n';
  if (::write(fd_, text.data(), text.size()) < 0) {
    // A full disk or a vanished file: the log is a help, never a reason to stop.
  }
}

LoggingSpeaker::LoggingSpeaker(std::unique_ptr<Speaker> inner, std::unique_ptr<SoundLog> log, const Clock& clock)
    : inner_(std::move(inner)), log_(std::move(log)), meter_(clock) {}

LoggingSpeaker::~LoggingSpeaker() {
  if (auto ended = meter_.stop()) log_->tone(*ended);
}

void LoggingSpeaker::tone_on(std::uint16_t divisor, double frequency) {
  inner_->tone_on(divisor, frequency);
  if (auto ended = meter_.stop()) log_->tone(*ended);
  meter_.start(divisor, frequency);
}

void LoggingSpeaker::tone_off() {
  inner_->tone_off();
  if (auto ended = meter_.stop()) log_->tone(*ended);
}

}  // namespace rt

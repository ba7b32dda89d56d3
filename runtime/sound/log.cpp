// The sound log's lines and the speaker that writes them.
#include "runtime/sound/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace rt {

namespace {

// The log opened to append to, or -1 and why it is none. O_NONBLOCK: a FIFO
// with no reader fails at once (ENXIO) instead of holding the start, where no
// signal would end the wait; with a reader it opens and the check after it
// refuses it. On a regular file O_NONBLOCK changes nothing. O_NOCTTY: a
// terminal named by mistake does not become the program's controlling one.
int open_log(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    const int error = errno;
    // ENXIO: a FIFO with no reader, a socket, a device with nothing behind it.
    if (error == ENXIO || error == EISDIR) problem = path + " is not a regular file";
    else problem = path + " cannot be opened: " + std::strerror(error);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    problem = path + " cannot be examined: " + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    problem = path + " is not a regular file";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::string tone_line(const ToneRecord& tone) {
  return std::to_string(std::lround(tone.frequency)) + " Hz " + std::to_string(tone.ticks) +
         (tone.ticks == 1 ? " tick" : " ticks");
}

SoundLog::SoundLog(const std::string& path) { fd_ = open_log(path, problem_); }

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

// The terminal bell, once a run of tones.
#include "runtime/sound/bell.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rt {

BellSpeaker::BellSpeaker(const std::string& terminal, const Clock& clock)
    : fd_(::open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)), path_(terminal), clock_(clock) {
  if (fd_ < 0) throw SoundUnavailable("cannot open " + terminal + ": " + std::strerror(errno));
}

BellSpeaker::~BellSpeaker() { ::close(fd_); }

void BellSpeaker::tone_on(std::uint16_t, double) {
  const bool run_starts = !sounding_ && (!silent_since_ || clock_.now() - *silent_since_ > kRunGap);
  sounding_ = true;
  if (run_starts && ::write(fd_, "\a", 1) < 0) {
    // A terminal that went away rings no more.
  }
}

void BellSpeaker::tone_off() {
  if (!sounding_) return;
  sounding_ = false;
  silent_since_ = clock_.now();
}

}  // namespace rt

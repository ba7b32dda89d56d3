// The PC speaker through the input device or the console's tone ioctl.
#include "runtime/sound/pcspkr.hpp"

#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cmath>

namespace rt {

namespace {

std::vector<std::string> matches(const std::string& pattern) {
  std::vector<std::string> paths;
  glob_t found{};
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
  }
  ::globfree(&found);
  return paths;
}

bool takes_tones(int fd) {
  unsigned long codes[(SND_MAX + CHAR_BIT * sizeof(unsigned long)) / (CHAR_BIT * sizeof(unsigned long))] = {};
  if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof codes), codes) < 0) return false;
  constexpr unsigned bits = CHAR_BIT * sizeof(unsigned long);
  return (codes[SND_TONE / bits] >> (SND_TONE % bits)) & 1;
}

}  // namespace

PcSpeaker::PcSpeaker(const std::string& input_dir, const std::vector<std::string>& consoles) {
  if (!open_input(input_dir) && !open_console(consoles))
    throw SoundUnavailable("no PC speaker device to write to in " + input_dir + " or the consoles");
}

PcSpeaker::~PcSpeaker() {
  tone_off();
  ::close(fd_);
}

// The driver's own link names the speaker; any other event device must say it takes tones.
bool PcSpeaker::open_input(const std::string& input_dir) {
  for (const std::string& path : matches(input_dir + "/by-path/*-event-spkr")) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ >= 0) {
      path_ = path;
      return true;
    }
  }
  for (const std::string& path : matches(input_dir + "/event*")) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ >= 0 && takes_tones(fd_)) {
      path_ = path;
      return true;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  return false;
}

// A console that accepts "no tone" accepts tones.
bool PcSpeaker::open_console(const std::vector<std::string>& consoles) {
  for (const std::string& path : consoles) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 && ::ioctl(fd_, KIOCSOUND, 0) == 0) {
      console_ = true;
      path_ = "console " + path;
      return true;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  return false;
}

void PcSpeaker::tone_on(std::uint16_t divisor, double frequency) {
  if (console_) ::ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(divisor));
  else send_tone(static_cast<int>(std::lround(frequency)));
}

void PcSpeaker::tone_off() {
  if (console_) ::ioctl(fd_, KIOCSOUND, 0);
  else send_tone(0);
}

void PcSpeaker::send_tone(int hertz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = hertz;
  if (::write(fd_, &event, sizeof event) < 0) {
    // A speaker that went away stays silent; the cue is not worth an error.
  }
}

}  // namespace rt

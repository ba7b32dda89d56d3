// Choosing the real speaker: QUORVAN_SOUND's backends in their order, falling
// back quietly, and the sound log around whichever plays.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "runtime/lang/printable.hpp"
#include "runtime/sound/audio.hpp"
#include "runtime/sound/bell.hpp"
#include "runtime/sound/log.hpp"
#include "runtime/sound/pcspkr.hpp"
#include "runtime/sound/sound.hpp"

namespace rt {

namespace {

using Note = std::function<void(const std::string&)>;

constexpr std::string_view kAutoOrder[] = {"audio", "pcspkr", "bell"};

// The backend, or nothing (and a note saying why) when it cannot start.
std::unique_ptr<Speaker> start(std::string_view backend, const SoundSettings& settings, Clock& clock,
                               const Note& note) {
  try {
    if (backend == "audio") return std::make_unique<AudioSpeaker>(settings.audio_device);
    if (backend == "pcspkr") return std::make_unique<PcSpeaker>(settings.input_dir, settings.consoles);
    if (backend == "bell") return std::make_unique<BellSpeaker>(settings.terminal, clock);
  } catch (const std::exception& e) {
    note(std::string(backend) + ": " + e.what());
  }
  return nullptr;
}

std::unique_ptr<Speaker> choose(const SoundSettings& settings, Clock& clock, const Note& note) {
  std::string mode = settings.mode;
  std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
  if (mode == "off") return std::make_unique<SilentSpeaker>();
  if (std::find(std::begin(kAutoOrder), std::end(kAutoOrder), mode) != std::end(kAutoOrder)) {
    if (auto speaker = start(mode, settings, clock, note)) return speaker;
    return std::make_unique<SilentSpeaker>();
  }
  if (!mode.empty() && mode != "auto") note("QUORVAN_SOUND=" + settings.mode + " is not a backend: auto");
  for (std::string_view backend : kAutoOrder) {
    if (auto speaker = start(backend, settings, clock, note)) return speaker;
  }
  return std::make_unique<SilentSpeaker>();
}

// The log the settings name, or none: none asked for, or one that cannot be
// used, which `warn` is told about.
std::unique_ptr<SoundLog> open_log(const SoundSettings& settings, const SoundLogWarning& warn) {
  if (settings.log_path.empty()) return nullptr;
  auto log = std::make_unique<SoundLog>(settings.log_path);
  if (log->problem().empty()) return log;
  if (warn) warn(log->problem());
  return nullptr;
}

}  // namespace

std::unique_ptr<Speaker> make_speaker(const SoundSettings& settings, Clock& clock, const SoundLogWarning& warn) {
  std::unique_ptr<SoundLog> log = open_log(settings, warn);
  const Note note = [&log](const std::string& text) {
    if (log) log->note(text);
  };
  std::unique_ptr<Speaker> speaker = choose(settings, clock, note);
  note("speaker: " + speaker->description());
  if (!log) return speaker;
  return std::make_unique<LoggingSpeaker>(std::move(speaker), std::move(log), clock);
}

std::unique_ptr<Speaker> make_speaker_from_environment(Clock& clock) {
  SoundSettings settings;
  if (const char* mode = std::getenv("QUORVAN_SOUND")) settings.mode = mode;
  if (const char* log = std::getenv("QUORVAN_SOUND_LOG")) settings.log_path = log;
  // The path is the user's own, but may still hold bytes the terminal acts on.
  const SoundLogWarning on_stderr = [](const std::string& problem) {
    std::fprintf(stderr, "quorvan: QUORVAN_SOUND_LOG: %s; no sound log is written\n", printable(problem).c_str());
  };
  return make_speaker(settings, clock, on_stderr);
}

}  // namespace rt

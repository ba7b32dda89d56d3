// Choosing the real speaker: QUORVAN_SOUND's backends in their order, falling
// back quietly, and the sound log around whichever plays.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string_view>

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

}  // namespace

std::unique_ptr<Speaker> make_speaker(const SoundSettings& settings, Clock& clock) {
  auto log = settings.log_path.empty() ? nullptr : std::make_unique<SoundLog>(settings.log_path);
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
  return make_speaker(settings, clock);
}

}  // namespace rt

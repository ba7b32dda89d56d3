// The speaker interface, the tone meter and the recording speaker.
#include "runtime/sound/sound.hpp"

#include "runtime/lang/current.hpp"

namespace rt {

namespace {

// The counter byte counts down and turns over 256 times a tick, so the tick
// count and the byte together give a running count of its changes (24 bits).
std::uint32_t counter_reading(const Clock& clock) {
  return (static_cast<std::uint32_t>(clock.ticks()) << 8) | (0xFFu - clock.counter_byte());
}

}  // namespace

Speaker::~Speaker() = default;

void ToneMeter::start(std::uint16_t divisor, double frequency) {
  tone_ = {.divisor = divisor, .frequency = frequency, .started = clock_.now()};
  start_ticks_ = clock_.ticks();
  start_counts_ = counter_reading(clock_);
  sounding_ = true;
}

std::optional<ToneRecord> ToneMeter::stop() {
  if (!sounding_) return std::nullopt;
  sounding_ = false;
  tone_.stopped = clock_.now();
  tone_.ticks = static_cast<std::uint16_t>(clock_.ticks() - start_ticks_);
  tone_.counts = (counter_reading(clock_) - start_counts_) & 0xFFFFFFu;
  return tone_;
}

void RecordingSpeaker::tone_on(std::uint16_t divisor, double frequency) {
  touched_ = true;
  if (auto ended = meter_.stop()) tones_.push_back(*ended);
  meter_.start(divisor, frequency);
}

void RecordingSpeaker::tone_off() {
  touched_ = true;
  if (auto ended = meter_.stop()) tones_.push_back(*ended);
}

Speaker& speaker() { return *Current<SpeakerSlot>::get().speaker; }
void install_speaker(std::unique_ptr<Speaker> speaker) { Current<SpeakerSlot>::get().speaker = std::move(speaker); }

}  // namespace rt

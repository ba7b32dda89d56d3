// The audio backend's wave: a square wave that follows a schedule of tone
// changes to the sample, band-limited (PolyBLEP edges) so that high tones do
// not fold back as whistles. No device and no clock: the writer drives it.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

namespace rt {

// From `at` seconds on the tone is `frequency` Hz; 0 is silence.
struct ToneChange {
  double at = 0;
  double frequency = 0;
};

class SquareWave {
 public:
  static constexpr double kAmplitude = 0.25;  // of full scale: a cue, not an alarm
  static constexpr double kHighest = 20000;   // higher tones are played as silence

  explicit SquareWave(unsigned rate) : rate_(rate) {}
  // Changes come in the order of their times.
  void schedule(const ToneChange& change) { changes_.push_back(change); }
  // Fills `out` with the samples due from `start` seconds on, sample i at
  // start + i / rate; the changes due by then are taken.
  void render(double start, std::span<std::int16_t> out);
  // Nothing sounds and nothing is scheduled.
  bool idle() const { return changes_.empty() && !audible(frequency_); }

 private:
  bool audible(double frequency) const { return frequency > 0 && frequency <= kHighest && frequency < rate_ / 2.0; }
  void change_to(double frequency);
  double sample();

  unsigned rate_;
  std::deque<ToneChange> changes_;
  double frequency_ = 0;
  double phase_ = 0;  // 0 to 1 through one cycle; the first half is high
};

}  // namespace rt

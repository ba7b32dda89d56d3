// The square wave: the schedule taken sample by sample, and the edges smoothed.
#include "runtime/sound/wave.hpp"

#include <cmath>

namespace rt {

namespace {

// The band-limited step's correction near an edge at phase 0 (PolyBLEP):
// `t` is the phase, `dt` the phase one sample advances.
double edge_correction(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

void SquareWave::render(double start, std::span<std::int16_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double at = start + static_cast<double>(i) / rate_;
    while (!changes_.empty() && changes_.front().at <= at) {
      change_to(changes_.front().frequency);
      changes_.pop_front();
    }
    out[i] = static_cast<std::int16_t>(std::lround(sample() * kAmplitude * 32767.0));
  }
}

// A tone that follows another goes on from the phase it reached, so the change
// makes no click; one that follows silence starts its cycle afresh.
void SquareWave::change_to(double frequency) {
  if (!audible(frequency_)) phase_ = 0;
  frequency_ = frequency;
}

double SquareWave::sample() {
  if (!audible(frequency_)) return 0.0;
  const double dt = frequency_ / rate_;
  double value = phase_ < 0.5 ? 1.0 : -1.0;
  value += edge_correction(phase_, dt);
  value -= edge_correction(std::fmod(phase_ + 0.5, 1.0), dt);
  phase_ += dt;
  if (phase_ >= 1.0) phase_ -= 1.0;
  return value;
}

}  // namespace rt

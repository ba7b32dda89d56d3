// The clock: seconds since the program started, and the two PC timer views
// the sound cues count in (the BIOS tick count, the timer-0 counter byte).
// Waits sleep; they never spin a core. Tests use the virtual clock, which
// jumps forward instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>

#include <memory>

namespace rt {

class Clock {
 public:
  static constexpr double kTimerHz = 1193180.0;               // the PC timer's input
  static constexpr double kTickSeconds = 65536.0 / kTimerHz;  // one BIOS tick, ~54.9 ms
  // The timer-0 counter byte as the port gives it changes with every count;
  // a program reading it in a loop sees a change about every 256 counts.
  static constexpr double kCounterChangeSeconds = 256.0 / kTimerHz;

  virtual ~Clock() = default;
  // Seconds since the clock started; never goes back.
  virtual double now() const = 0;
  virtual void sleep_until(double seconds) = 0;

  void sleep_for(double seconds) { sleep_until(now() + seconds); }
  // The low word of the BIOS tick count.
  std::uint16_t ticks() const;
  // The byte read from the timer-0 counter (which counts down).
  std::uint8_t counter_byte() const;
  // Waits until the tick count has changed `changes` times (the first change
  // comes at the next tick), or the counter byte has.
  void wait_tick_changes(unsigned changes);
  void wait_counter_changes(unsigned changes);
};

// The real clock: std::chrono::steady_clock, waits with nanosleep.
class SteadyClock final : public Clock {
 public:
  SteadyClock();
  double now() const override;
  void sleep_until(double seconds) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// A clock that only moves when something waits on it, at once.
class VirtualClock final : public Clock {
 public:
  double now() const override { return now_; }
  void sleep_until(double seconds) override {
    if (seconds > now_) now_ = seconds;
  }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0;
};

// The clock of the current run: a virtual one until a real one is installed.
struct ClockSlot {
  std::unique_ptr<Clock> clock = std::make_unique<VirtualClock>();
};
Clock& clock();
void install_clock(std::unique_ptr<Clock> clock);

}  // namespace rt

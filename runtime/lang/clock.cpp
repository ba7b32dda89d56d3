// The clock's timer views and its two implementations.
#include "runtime/lang/clock.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>

#include "runtime/lang/current.hpp"

namespace rt {

Clock& clock() { return *Current<ClockSlot>::get().clock; }
void install_clock(std::unique_ptr<Clock> clock) { Current<ClockSlot>::get().clock = std::move(clock); }

std::uint16_t Clock::ticks() const {
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(now() / kTickSeconds) & 0xFFFF);
}

std::uint8_t Clock::counter_byte() const {
  const auto counts = static_cast<std::uint64_t>(now() / kCounterChangeSeconds);
  return static_cast<std::uint8_t>(0xFF - (counts & 0xFF));
}

void Clock::wait_tick_changes(unsigned changes) {
  if (changes == 0) return;
  const double tick = std::floor(now() / kTickSeconds);
  sleep_until((tick + changes) * kTickSeconds);
}

void Clock::wait_counter_changes(unsigned changes) {
  if (changes == 0) return;
  const double count = std::floor(now() / kCounterChangeSeconds);
  sleep_until((count + changes) * kCounterChangeSeconds);
}

SteadyClock::SteadyClock() : start_(std::chrono::steady_clock::now()) {}

double SteadyClock::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void SteadyClock::sleep_until(double seconds) {
  while (true) {
    const double left = seconds - now();
    if (left <= 0) return;
    timespec ts{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
    if (nanosleep(&ts, nullptr) == 0) return;
    if (errno != EINTR) return;
    // A signal (a resize, a request to stop) woke us: the caller's own checks
    // come after the wait, so just wait out the rest.
  }
}

}  // namespace rt

// Attempts at an exclusive open, each judged by NETERR() and by whether the
// work area now holds the table; and the series of them a --wait times.
#include "app/job/open_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/printable.hpp"
#include "runtime/lang/value.hpp"

namespace app {

namespace {

constexpr double attempt_spacing = 0.5;
constexpr double stop_look = 0.05;  // how often a wait asks whether to stop

// One attempt; true when the work area holds the table.
bool attempt_open(const std::string& table, const std::string& alias, bool read_only) {
  rt::DBUSEAREA({false, rt::Value(), table, alias.empty() ? rt::Value() : rt::Value(alias), read_only, read_only});
  // The flag alone would call an open that failed some other way a success.
  return !rt::NETERR({}).logical() && rt::workarea().in_use();
}

}  // namespace

bool open_with_attempts(const std::string& table, const std::string& alias, int attempts, double wait_seconds) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt_open(table, alias, false)) return true;
    rt::clock().sleep_for(wait_seconds);
  }
  return false;
}

std::optional<double> wait_seconds_of(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
  if (whole.empty() && part.empty()) return std::nullopt;
  if (!digits(whole) || !digits(part) || whole.size() > 9 || part.size() > 9) return std::nullopt;
  double seconds = 0;
  for (char c : whole) seconds = seconds * 10 + (c - '0');
  double scale = 0.1;
  for (char c : part) {
    seconds += (c - '0') * scale;
    scale /= 10;
  }
  if (seconds > longest_wait_seconds) return std::nullopt;
  return seconds;
}

std::string wait_value_refused(std::string_view text) {
  return "--wait takes a number of seconds from 0 to " + seconds_said(longest_wait_seconds) +
         " (such as 30 or 2.5), not " + rt::printable(text);
}

std::string seconds_said(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string said = text;
  said.erase(said.find_last_not_of('0') + 1);
  if (said.back() == '.') said.pop_back();
  return said + (said == "1" ? " second" : " seconds");
}

Attempts attempt_for(double seconds, rt::Clock& clock, const std::function<bool()>& attempt,
                     const std::function<bool()>& stopped) {
  const double end = clock.now() + seconds;
  while (true) {
    if (attempt()) return Attempts::succeeded;
    if (stopped()) return Attempts::stopped;
    if (clock.now() >= end) return Attempts::gave_up;
    const double next = std::min(end, clock.now() + attempt_spacing);
    while (clock.now() < next) {
      clock.sleep_until(std::min(next, clock.now() + stop_look));
      if (stopped()) return Attempts::stopped;
    }
  }
}

Attempts open_within(const std::string& table, const std::string& alias, bool read_only, double seconds,
                     const std::function<bool()>& stopped) {
  return attempt_for(
      seconds, rt::clock(), [&] { return attempt_open(table, alias, read_only); }, stopped);
}

}  // namespace app

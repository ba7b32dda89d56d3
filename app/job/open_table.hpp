// Opening a table that another program may hold, for the job: a series of
// attempts half a second apart, nothing drawn and nothing asked. The screens
// ask the user after a failed series (toolkit's SNET_USE); the command says
// so and ends. The command's --wait gives the series a time instead of a
// count, and a stop signal ends it at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rt {
class Clock;
}

namespace app {

// Opens `table` in the current work area under `alias` for exclusive use,
// read and write: up to `attempts` attempts, each refused one followed by a
// wait of `wait_seconds` on the runtime's clock. True when the work area
// holds the table; false when another program held it every time. A failure
// other than a lock held elsewhere raises the runtime's error, as the open
// does.
bool open_with_attempts(const std::string& table, const std::string& alias, int attempts, double wait_seconds);

// The longest wait --wait takes: a day.
inline constexpr double longest_wait_seconds = 86400;

// The seconds of a --wait value: a whole or decimal number (digits, at most
// one point among them), 0 to a day. Nothing for any other text (a sign, an
// exponent, "inf", more than a day).
std::optional<double> wait_seconds_of(std::string_view text);

// What is said of a --wait value wait_seconds_of refuses.
std::string wait_value_refused(std::string_view text);

// Seconds as a message says them: "1 second", "30 seconds", "0.3 seconds".
std::string seconds_said(double seconds);

// How a series of attempts ended.
enum class Attempts { succeeded, gave_up, stopped };

// `attempt` made at once and then every half second until `seconds` have
// passed on `clock` (the last attempt at the end of the wait), until one
// succeeds. `stopped` is asked between attempts and every 50 ms of a wait: when
// it says so, the series ends there.
Attempts attempt_for(double seconds, rt::Clock& clock, const std::function<bool()>& attempt,
                     const std::function<bool()>& stopped);

// Opens `table` as open_with_attempts does (for a dry run: shared and read
// only), attempting for `seconds` on the runtime's clock.
Attempts open_within(const std::string& table, const std::string& alias, bool read_only, double seconds,
                     const std::function<bool()>& stopped);

}  // namespace app

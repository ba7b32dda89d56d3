// Turns the bytes a terminal sends for key presses into the runtime's key codes.
// A pure object: it is fed bytes with the time they arrived and asked to settle
// a lone Esc once its wait is over; reading the terminal and waiting are the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/ui/keys.hpp"

namespace rt {


class KeyDecoder {
 public:
  // `esc_timeout_ms`: how long an Esc waits for the rest of a sequence before it
  // counts as the Esc key (QUORVAN_ESC_MS, 50 by default).
  explicit KeyDecoder(int esc_timeout_ms = 50);

  // Bytes read from the terminal at `now_ms`; returns the keys they complete.
  // A sequence or character cut off at the end waits for the next feed. If the
  // wait of an earlier partial sequence is already over at `now_ms`, that one
  // is settled first, exactly as timeout(now_ms) would.
  std::vector<int> feed(std::string_view bytes, std::int64_t now_ms);

  // Settles a partial sequence whose wait is over at `now_ms`: a lone Esc
  // becomes Esc, "Esc O" becomes Alt-O, anything longer cut off is dropped.
  // Returns no keys while the wait goes on or nothing is pending.
  std::vector<int> timeout(std::int64_t now_ms);

  // Milliseconds until timeout() has something to settle (0 when it is due
  // now); nullopt when nothing is pending, so poll() may wait for ever.
  std::optional<int> ms_until_timeout(std::int64_t now_ms) const;

  // Longest escape sequence kept; anything longer is skipped to its end.
  static constexpr std::size_t kMaxSequence = 32;

 private:
  enum class State {
    ground,      // between keys
    escape,      // ESC seen
    csi,         // ESC [ and parameters
    console_fn,  // ESC [ [ : the console's F1-F5 wait for one letter
    ss3,         // ESC O and parameters
    overlong,    // a sequence past kMaxSequence, skipped up to its final byte
    utf8,        // inside a multi-byte character
  };

  // What a state did with a byte: took it, or settled the pending input and
  // gave the byte back to start something new.
  enum class Byte { taken, given_back };

  void step(std::uint8_t byte, std::vector<int>& out);
  Byte offer(std::uint8_t byte, std::vector<int>& out);
  Byte on_ground(std::uint8_t byte, std::vector<int>& out);
  Byte on_escape(std::uint8_t byte, std::vector<int>& out);
  Byte on_csi(std::uint8_t byte, std::vector<int>& out);
  Byte on_console_fn(std::uint8_t byte, std::vector<int>& out);
  Byte on_ss3(std::uint8_t byte, std::vector<int>& out);
  Byte on_overlong(std::uint8_t byte, std::vector<int>& out);
  Byte on_utf8(std::uint8_t byte, std::vector<int>& out);

  void expire(std::int64_t now_ms, std::vector<int>& out);
  void settle(std::vector<int>& out);
  Byte settle_before(std::vector<int>& out);
  void to_ground();
  void append(std::uint8_t byte);
  void add_parameter(std::uint8_t byte);
  void finish_sequence(std::uint8_t final_byte, std::vector<int>& out);
  void start_utf8(std::uint8_t lead, bool after_esc);
  void finish_utf8(std::vector<int>& out);

  int timeout_ms_;
  State state_ = State::ground;
  std::int64_t since_ms_ = 0;  // when the pending input last grew
  std::array<char, kMaxSequence> seq_{};
  std::size_t seq_len_ = 0;
  // The character being assembled.
  char32_t code_ = 0;
  int utf8_left_ = 0;
  std::uint8_t utf8_lo_ = 0x80, utf8_hi_ = 0xBF;  // allowed range of the next byte
  bool utf8_alt_ = false;  // typed with Alt: swallowed
};

}  // namespace rt

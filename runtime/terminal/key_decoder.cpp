// The key decoder: a table of the escape sequences terminals send, and the
// state machine that finds where a sequence, an Alt key or a UTF-8 character
// ends before looking it up.
#include "runtime/terminal/key_decoder.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace rt {

namespace {

using namespace keycode;

constexpr char kEscByte = 0x1B;

// Keys whose sequence ends in a letter: ESC [ X and ESC O X (normal and
// application cursor mode), with the xterm modifier as ESC [ 1 ; m X or, in
// older xterms, ESC O m X.
struct LetterKey {
  char final;
  int key;
  int ctrl_key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp, kUp},          {'B', kDown, kDown},         {'C', kRight, kCtrlRight},
    {'D', kLeft, kCtrlLeft},  {'H', kHome, kCtrlHome},     {'F', kEnd, kCtrlEnd},
    {'P', kF1, kF1},          {'Q', function_key(2), function_key(2)},
    {'R', function_key(3), function_key(3)},               {'S', function_key(4), function_key(4)},
};

// Keys of the form ESC [ n ~, with the xterm modifier as ESC [ n ; m ~ and
// rxvt's ESC [ n ^ (Ctrl), ESC [ n $ (Shift), ESC [ n @ (Ctrl-Shift).
struct TildeKey {
  int number;
  int key;
  int ctrl_key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome, kCtrlHome},  {7, kHome, kCtrlHome},  // 7: rxvt
    {4, kEnd, kCtrlEnd},    {8, kEnd, kCtrlEnd},    // 8: rxvt
    {2, kIns, kIns},        {3, kDel, kDel},
    {5, kPgUp, kCtrlPgUp},  {6, kPgDn, kCtrlPgDn},
    {11, kF1, kF1},  // 11-14: F1-F4 of rxvt and the VT220 keyboard
    {12, function_key(2), function_key(2)},  {13, function_key(3), function_key(3)},
    {14, function_key(4), function_key(4)},  {15, function_key(5), function_key(5)},
    {17, function_key(6), function_key(6)},  {18, function_key(7), function_key(7)},
    {19, function_key(8), function_key(8)},  {20, function_key(9), function_key(9)},
    {21, function_key(10), function_key(10)},
};

// Sequences of one form only.
struct Literal {
  std::string_view bytes;
  int key;
};
constexpr Literal kLiterals[] = {
    {"\x1b[Z", kShiftTab},  // ESC TAB, the console's Shift-Tab, is an Alt form
    // The Linux console's F1-F5.
    {"\x1b[[A", kF1}, {"\x1b[[B", function_key(2)}, {"\x1b[[C", function_key(3)},
    {"\x1b[[D", function_key(4)}, {"\x1b[[E", function_key(5)},
    // rxvt: Shift-arrows ESC [ a..d, Ctrl-arrows ESC O a..d.
    {"\x1b[a", kUp}, {"\x1b[b", kDown}, {"\x1b[c", kRight}, {"\x1b[d", kLeft},
    {"\x1bOa", kUp}, {"\x1bOb", kDown}, {"\x1bOc", kCtrlRight}, {"\x1bOd", kCtrlLeft},
    // The numeric keypad in application mode, left there by another program.
    {"\x1bOM", kEnter}, {"\x1bOj", '*'}, {"\x1bOk", '+'}, {"\x1bOl", ','}, {"\x1bOm", '-'},
    {"\x1bOn", '.'}, {"\x1bOo", '/'}, {"\x1bOp", '0'}, {"\x1bOq", '1'}, {"\x1bOr", '2'},
    {"\x1bOs", '3'}, {"\x1bOt", '4'}, {"\x1bOu", '5'}, {"\x1bOv", '6'}, {"\x1bOw", '7'},
    {"\x1bOx", '8'}, {"\x1bOy", '9'},
};

// xterm's modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
constexpr int kFirstModifier = 2, kLastModifier = 16;
constexpr bool has_ctrl(int modifier) { return ((modifier - 1) & 4) != 0; }

using Table = std::vector<std::pair<std::string, int>>;

Table build_table() {
  Table t;
  const std::string esc(1, kEscByte);
  for (const LetterKey& k : kLetterKeys) {
    t.emplace_back(esc + '[' + k.final, k.key);
    t.emplace_back(esc + 'O' + k.final, k.key);
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      int key = has_ctrl(m) ? k.ctrl_key : k.key;
      t.emplace_back(esc + "[1;" + std::to_string(m) + k.final, key);
      t.emplace_back(esc + 'O' + std::to_string(m) + k.final, key);
    }
  }
  for (const TildeKey& k : kTildeKeys) {
    const std::string head = esc + '[' + std::to_string(k.number);
    t.emplace_back(head + '~', k.key);
    t.emplace_back(head + '$', k.key);
    t.emplace_back(head + '^', k.ctrl_key);
    t.emplace_back(head + '@', k.ctrl_key);
    for (int m = kFirstModifier; m <= kLastModifier; ++m)
      t.emplace_back(head + ';' + std::to_string(m) + '~', has_ctrl(m) ? k.ctrl_key : k.key);
  }
  for (const Literal& l : kLiterals) t.emplace_back(std::string(l.bytes), l.key);
  std::sort(t.begin(), t.end());
  return t;
}

// The key of a complete sequence; 0 for one that is not in the table.
int lookup(std::string_view sequence) {
  static const Table table = build_table();
  auto it = std::lower_bound(table.begin(), table.end(), sequence,
                             [](const auto& entry, std::string_view s) { return entry.first < s; });
  return it != table.end() && it->first == sequence ? it->second : 0;
}

bool is_letter(std::uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
// Parameter and intermediate bytes of a CSI sequence. '$' is left out: rxvt
// ends its Shift sequences with it (ESC [ 2 $).
bool is_csi_body(std::uint8_t b) { return b >= 0x20 && b <= 0x3F && b != '$'; }
bool is_final(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }
bool is_ss3_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_ss3_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_utf8_lead(std::uint8_t b) { return b >= 0xC2 && b <= 0xF4; }

// The key of a byte below 0x80 typed on its own; 0 for none.
int ascii_key(std::uint8_t b) {
  switch (b) {
    case 0x00: return 0;        // Ctrl-Space: 0 means "no key" to the program
    case 0x03: return kEsc;     // Ctrl-C: the program's own confirmations, not a kill
    case 0x0A: return kEnter;
    case 0x7F: return kBackspace;
    default: return b;
  }
}

}  // namespace

KeyDecoder::KeyDecoder(int esc_timeout_ms) : timeout_ms_(std::max(0, esc_timeout_ms)) {}

std::vector<int> KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  std::vector<int> out;
  expire(now_ms, out);
  for (char c : bytes) step(static_cast<std::uint8_t>(c), out);
  if (!bytes.empty()) since_ms_ = now_ms;
  return out;
}

std::vector<int> KeyDecoder::timeout(std::int64_t now_ms) {
  std::vector<int> out;
  expire(now_ms, out);
  return out;
}

std::optional<int> KeyDecoder::ms_until_timeout(std::int64_t now_ms) const {
  if (state_ == State::ground) return std::nullopt;
  std::int64_t left = since_ms_ + timeout_ms_ - now_ms;
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

void KeyDecoder::expire(std::int64_t now_ms, std::vector<int>& out) {
  if (state_ != State::ground && now_ms - since_ms_ >= timeout_ms_) settle(out);
}

// What the pending input meant if nothing more comes. A byte that cannot
// continue it settles it the same way as the wait running out does.
void KeyDecoder::settle(std::vector<int>& out) {
  switch (state_) {
    case State::escape:
      out.push_back(kEsc);
      break;
    case State::ss3:
      // "ESC O" and nothing more was Alt-O, not the start of a sequence.
      if (seq_len_ == 2) out.push_back(alt_letter('O'));
      break;
    default:
      // A sequence cut off part way (ESC [ 1 ; 5) is dropped whole: its bytes
      // must not turn up as typed text, and nobody pressed Esc.
      break;
  }
  to_ground();
}

void KeyDecoder::to_ground() {
  state_ = State::ground;
  seq_len_ = 0;
}

void KeyDecoder::append(std::uint8_t b) { seq_[seq_len_++] = static_cast<char>(b); }

KeyDecoder::Byte KeyDecoder::settle_before(std::vector<int>& out) {
  settle(out);
  return Byte::given_back;
}

void KeyDecoder::add_parameter(std::uint8_t b) {
  // The final byte must still fit behind it.
  if (seq_len_ + 1 >= kMaxSequence) {
    state_ = State::overlong;
    seq_len_ = 0;
  } else {
    append(b);
  }
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, std::vector<int>& out) {
  append(final_byte);
  if (int key = lookup({seq_.data(), seq_len_})) out.push_back(key);
  // Unknown complete sequences (F11, focus reports, mouse) are swallowed.
  to_ground();
}

void KeyDecoder::start_utf8(std::uint8_t lead, bool after_esc) {
  state_ = State::utf8;
  utf8_alt_ = after_esc;
  utf8_lo_ = 0x80;
  utf8_hi_ = 0xBF;
  if (lead < 0xE0) {
    code_ = lead & 0x1F;
    utf8_left_ = 1;
  } else if (lead < 0xF0) {
    code_ = lead & 0x0F;
    utf8_left_ = 2;
    if (lead == 0xE0) utf8_lo_ = 0xA0;  // overlong
    if (lead == 0xED) utf8_hi_ = 0x9F;  // surrogates
  } else {
    code_ = lead & 0x07;
    utf8_left_ = 3;
    if (lead == 0xF0) utf8_lo_ = 0x90;  // overlong
    if (lead == 0xF4) utf8_hi_ = 0x8F;  // beyond U+10FFFF
  }
}

void KeyDecoder::finish_utf8(std::vector<int>& out) {
  to_ground();
  if (utf8_alt_) return;
  // Every character but the C1 controls is typed as itself; which code page
  // can hold it is for whoever takes the key.
  if (code_ >= 0xA0) out.push_back(character_key(code_));
}

void KeyDecoder::step(std::uint8_t b, std::vector<int>& out) {
  // A byte is given back only after the state has gone to ground, and ground
  // takes every byte: this goes round at most twice.
  while (offer(b, out) == Byte::given_back) {
  }
}

KeyDecoder::Byte KeyDecoder::offer(std::uint8_t b, std::vector<int>& out) {
  switch (state_) {
    case State::ground: return on_ground(b, out);
    case State::escape: return on_escape(b, out);
    case State::csi: return on_csi(b, out);
    case State::console_fn: return on_console_fn(b, out);
    case State::ss3: return on_ss3(b, out);
    case State::overlong: return on_overlong(b, out);
    case State::utf8: return on_utf8(b, out);
  }
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_ground(std::uint8_t b, std::vector<int>& out) {
  if (b == kEscByte) {
    state_ = State::escape;
    seq_len_ = 0;
    append(b);
  } else if (b < 0x80) {
    if (int key = ascii_key(b)) out.push_back(key);
  } else if (is_utf8_lead(b)) {
    start_utf8(b, false);
  }
  // Stray continuation bytes and impossible leads are dropped.
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_escape(std::uint8_t b, std::vector<int>& out) {
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::csi : State::ss3;
    append(b);
  } else if (b == '\t') {
    to_ground();
    out.push_back(kShiftTab);  // the console's Shift-Tab
  } else if (is_letter(b)) {
    to_ground();
    out.push_back(alt_letter(static_cast<char>(b)));
  } else if (b >= 0x20 && b < 0x7F) {
    to_ground();  // Alt with a digit or punctuation: no code, and not typed either
  } else if (is_utf8_lead(b)) {
    to_ground();
    start_utf8(b, true);  // Alt with a non-ASCII letter: swallowed whole
  } else {
    // Esc quickly followed by another Esc, Enter, Backspace, Ctrl-C...: both
    // keys, and the second Esc may start a sequence. A stray byte after it
    // leaves the Esc alone, as ground drops the byte.
    return settle_before(out);
  }
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_csi(std::uint8_t b, std::vector<int>& out) {
  if (seq_len_ == 2 && b == '[') {
    state_ = State::console_fn;
    append(b);
  } else if (is_csi_body(b)) {
    add_parameter(b);
  } else if (is_final(b)) {
    finish_sequence(b, out);
  } else {
    // A control or non-ASCII byte inside a sequence: the sequence was broken
    // off; drop it and let the byte stand for itself.
    return settle_before(out);
  }
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_console_fn(std::uint8_t b, std::vector<int>& out) {
  if (!is_final(b)) return settle_before(out);
  finish_sequence(b, out);
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_ss3(std::uint8_t b, std::vector<int>& out) {
  if (is_ss3_parameter(b)) {
    add_parameter(b);
  } else if (is_ss3_final(b)) {
    finish_sequence(b, out);
  } else {
    // "ESC O" and then no sequence was Alt-O (ESC O ESC, ESC O 0x0D).
    return settle_before(out);
  }
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_overlong(std::uint8_t b, std::vector<int>& out) {
  if (is_csi_body(b)) return Byte::taken;
  if (!is_final(b)) return settle_before(out);
  to_ground();
  return Byte::taken;
}

KeyDecoder::Byte KeyDecoder::on_utf8(std::uint8_t b, std::vector<int>& out) {
  if (b < utf8_lo_ || b > utf8_hi_) return settle_before(out);  // cut short: dropped
  code_ = (code_ << 6) | (b & 0x3F);
  utf8_lo_ = 0x80;
  utf8_hi_ = 0xBF;
  if (--utf8_left_ == 0) finish_utf8(out);
  return Byte::taken;
}

}  // namespace rt

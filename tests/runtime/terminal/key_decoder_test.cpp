// The key decoder: every key as tmux, xterm, rxvt and the Linux console send
// it, sequences and characters cut across reads, the lone Esc and its timer,
// and input no terminal sends (garbage, runaway sequences, random bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/terminal/key_decoder.hpp"

namespace {

using rt::KeyDecoder;
using Keys = std::vector<int>;
namespace k = rt::keycode;

constexpr int kTimeout = 50;
// F2 to F10 count down from -1, so Fn is 1 - n: F10 is -9. is_key_code below accepts the same
// range.
constexpr int kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6, kF8 = -7, kF9 = -8, kF10 = -9;

// Everything `bytes` decode to when they arrive in one read and nothing follows.
Keys decode(std::string_view bytes) {
  // A new decoder per call, so bytes left pending by one case cannot change the next.
  KeyDecoder d(kTimeout);
  Keys out = d.feed(bytes, 0);
  // Ten timeouts later whatever is still pending must settle: a lone Esc comes out as a key, an
  // unfinished sequence as nothing. Without this call, cases ending in a prefix would lose their
  // last key.
  Keys rest = d.timeout(10 * kTimeout);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string show(std::string_view bytes) {
  std::string s;
  // Read as unsigned so that bytes from 0x80 up take the hex branch with two digits; a negative
  // char would print sign-extended.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      s += "ESC";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// One input and the single key code it must give. The table is also used for the cut and stream
// tests, so an entry has to be complete in itself: one that is a prefix of a longer sequence, such
// as ESC O, would merge with what follows it.
struct KeyCase {
  const char* key;
  // Views into string literals, which live as long as the program. A \x escape takes in all hex
  // digits after it, so Alt-f is written as two adjacent literals; in one literal the f would join
  // the number.
  std::string_view bytes;
  int code;
};

// The keys of the design's table as each terminal sends them.
const KeyCase kTerminalKeys[] = {
    // tmux: the same for every TERM.
    {"tmux Up", "\x1b[A", k::kUp},             {"tmux Down", "\x1b[B", k::kDown},
    {"tmux Right", "\x1b[C", k::kRight},       {"tmux Left", "\x1b[D", k::kLeft},
    {"tmux Home", "\x1b[1~", k::kHome},        {"tmux End", "\x1b[4~", k::kEnd},
    {"tmux PgUp", "\x1b[5~", k::kPgUp},        {"tmux PgDn", "\x1b[6~", k::kPgDn},
    {"tmux C-PgUp", "\x1b[5;5~", k::kCtrlPgUp}, {"tmux C-PgDn", "\x1b[6;5~", k::kCtrlPgDn},
    {"tmux Ins", "\x1b[2~", k::kIns},          {"tmux Del", "\x1b[3~", k::kDel},
    {"tmux BTab", "\x1b[Z", k::kShiftTab},     {"tmux F1", "\x1bOP", k::kF1},
    {"tmux F2", "\x1bOQ", kF2},                {"tmux F3", "\x1bOR", kF3},
    {"tmux F4", "\x1bOS", kF4},                {"tmux F5", "\x1b[15~", kF5},
    {"tmux F6", "\x1b[17~", kF6},              {"tmux F7", "\x1b[18~", kF7},
    {"tmux F8", "\x1b[19~", kF8},              {"tmux F9", "\x1b[20~", kF9},
    {"tmux F10", "\x1b[21~", kF10},            {"tmux C-Left", "\x1b[1;5D", k::kCtrlLeft},
    {"tmux C-Right", "\x1b[1;5C", k::kCtrlRight}, {"tmux C-Home", "\x1b[1;5H", k::kCtrlHome},
    {"tmux C-End", "\x1b[1;5F", k::kCtrlEnd},  {"tmux BSpace", "\x7f", k::kBackspace},
    {"tmux Enter", "\r", k::kEnter},           {"tmux Tab", "\t", k::kTab},
    {"tmux M-f", "\x1b" "f", 289},             {"tmux M-F", "\x1b" "F", 289},
    {"tmux C-c", "\x03", k::kEsc},             {"tmux C-w", "\x17", k::kCtrlEnd},
    {"tmux C-y", "\x19", k::kCtrlY},           {"tmux C-u", "\x15", k::kCtrlU},
    // Application cursor mode (tmux and xterm alike).
    {"app Up", "\x1bOA", k::kUp},              {"app Down", "\x1bOB", k::kDown},
    {"app Right", "\x1bOC", k::kRight},        {"app Left", "\x1bOD", k::kLeft},
    // xterm.
    {"xterm Home", "\x1b[H", k::kHome},        {"xterm app Home", "\x1bOH", k::kHome},
    {"xterm End", "\x1b[F", k::kEnd},          {"xterm app End", "\x1bOF", k::kEnd},
    {"xterm F1 vt220", "\x1b[11~", k::kF1},    {"xterm F2 vt220", "\x1b[12~", kF2},
    {"xterm F3 vt220", "\x1b[13~", kF3},       {"xterm F4 vt220", "\x1b[14~", kF4},
    {"xterm C-Up", "\x1b[1;5A", k::kUp},       {"xterm S-Right", "\x1b[1;2C", k::kRight},
    {"xterm M-Right", "\x1b[1;3C", k::kRight}, {"xterm C-S-Right", "\x1b[1;6C", k::kCtrlRight},
    {"xterm C-M-Left", "\x1b[1;7D", k::kCtrlLeft}, {"xterm S-End", "\x1b[1;2F", k::kEnd},
    {"xterm C-F1", "\x1b[1;5P", k::kF1},       {"xterm S-F4", "\x1b[1;2S", kF4},
    {"xterm C-F5", "\x1b[15;5~", kF5},         {"xterm C-Del", "\x1b[3;5~", k::kDel},
    {"xterm S-PgUp", "\x1b[5;2~", k::kPgUp},   {"xterm C-S-PgDn", "\x1b[6;6~", k::kCtrlPgDn},
    {"old xterm C-Right", "\x1bO5C", k::kCtrlRight}, {"old xterm S-F1", "\x1bO2P", k::kF1},
    {"xterm Backspace ^H", "\x08", k::kBackspace}, {"Enter as LF", "\n", k::kEnter},
    // The Linux console.
    {"console Home", "\x1b[1~", k::kHome},     {"console End", "\x1b[4~", k::kEnd},
    {"console F1", "\x1b[[A", k::kF1},         {"console F2", "\x1b[[B", kF2},
    {"console F3", "\x1b[[C", kF3},            {"console F4", "\x1b[[D", kF4},
    {"console F5", "\x1b[[E", kF5},            {"console F6", "\x1b[17~", kF6},
    {"console F10", "\x1b[21~", kF10},         {"console S-Tab", "\x1b\t", k::kShiftTab},
    // rxvt.
    {"rxvt Home", "\x1b[7~", k::kHome},        {"rxvt End", "\x1b[8~", k::kEnd},
    {"rxvt C-Home", "\x1b[7^", k::kCtrlHome},  {"rxvt C-End", "\x1b[8^", k::kCtrlEnd},
    {"rxvt C-PgUp", "\x1b[5^", k::kCtrlPgUp},  {"rxvt C-PgDn", "\x1b[6^", k::kCtrlPgDn},
    {"rxvt C-Left", "\x1bOd", k::kCtrlLeft},   {"rxvt C-Right", "\x1bOc", k::kCtrlRight},
    {"rxvt S-Up", "\x1b[a", k::kUp},           {"rxvt S-Del", "\x1b[3$", k::kDel},
    // Keypad left in application mode.
    {"keypad Enter", "\x1bOM", k::kEnter},     {"keypad 7", "\x1bOw", '7'},
};

TEST(KeyDecoderTest, KeysAsTerminalsSendThem) {
  for (auto& c : kTerminalKeys) EXPECT_EQ(decode(c.bytes), Keys{c.code}) << c.key << ": " << show(c.bytes);
}

TEST(KeyDecoderTest, SequencesCutAcrossReadsWithinTheTimeout) {
  for (auto& c : kTerminalKeys) {
    // Tries every place inside the sequence; one-byte keys have none and are skipped.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d(kTimeout);
      // The first part must give no key at all. With F1 as ESC O P cut after the O, a decoder that
      // is too eager would report Alt-O here and then a plain P.
      Keys out = d.feed(c.bytes.substr(0, cut), 100);
      EXPECT_TRUE(out.empty()) << c.key << " cut at " << cut;
      // One millisecond before the first part expires, the latest moment at which both parts still
      // belong together.
      out = d.feed(c.bytes.substr(cut), 100 + kTimeout - 1);
      EXPECT_EQ(out, Keys{c.code}) << c.key << " cut at " << cut;
      // A finished key leaves no timer running; otherwise the caller would wake up for nothing.
      EXPECT_FALSE(d.ms_until_timeout(100 + kTimeout).has_value()) << c.key << " cut at " << cut;
    }
  }
}

// The six bytes come 40 ms apart, so the last arrives at 200 ms, far beyond the 50 ms timeout. It
// still decodes as one key because each byte restarts the wait.
TEST(KeyDecoderTest, SequenceArrivingByteByByteWaitsFromTheLastByte) {
  KeyDecoder d(kTimeout);
  const std::string_view bytes = "\x1b[1;5C";
  Keys out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto now = static_cast<std::int64_t>(i) * (kTimeout - 10);
    // Asked before the byte is fed, when 40 ms have passed since the previous one: the unfinished
    // sequence must survive this.
    EXPECT_TRUE(d.timeout(now).empty()) << "at byte " << i;
    Keys got = d.feed(bytes.substr(i, 1), now);
    out.insert(out.end(), got.begin(), got.end());
  }
  EXPECT_EQ(out, Keys{k::kCtrlRight});
}

// Most control bytes keep their number as key code. The exceptions in the table are Ctrl-C, which
// acts as Esc (27), line feed, which becomes Enter (13), and 0x7F, which becomes Backspace (8).
TEST(KeyDecoderTest, ControlBytesAreTheirOwnCode) {
  struct {
    char byte;
    int code;
  } cases[] = {
      {'\x01', 1},  {'\x02', 2},   {'\x03', 27}, {'\x04', 4},  {'\x05', 5},  {'\x07', 7},
      {'\x08', 8},  {'\x09', 9},   {'\x0a', 13}, {'\x0d', 13}, {'\x12', 18}, {'\x15', 21},
      {'\x16', 22}, {'\x17', 23},  {'\x18', 24}, {'\x19', 25}, {'\x1a', 26}, {'\x1c', 28},
      {'\x1f', 31}, {'\x7f', 8},
  };
  for (auto& c : cases) EXPECT_EQ(decode(std::string(1, c.byte)), Keys{c.code}) << show(std::string(1, c.byte));
  // Built with an explicit length, because a view made from the literal "\0" would stop at the NUL
  // and feed no byte at all.
  EXPECT_EQ(decode(std::string(1, '\0')), Keys{}) << "NUL is no key";
}

// The codes are 256 plus the PC keyboard scan code, so they run along the keyboard rows and not
// the alphabet: Q has scan code 16 and gives 272, A has 30 and gives 286, Z has 44 and gives 300.
// Upper and lower case give the same code.
TEST(KeyDecoderTest, AltLettersByScanCode) {
  struct {
    char letter;
    int code;
  } cases[] = {
      {'q', 272}, {'w', 273}, {'e', 274}, {'r', 275}, {'t', 276}, {'y', 277}, {'u', 278},
      {'i', 279}, {'o', 280}, {'p', 281}, {'a', 286}, {'s', 287}, {'d', 288}, {'f', 289},
      {'g', 290}, {'h', 291}, {'j', 292}, {'k', 293}, {'l', 294}, {'z', 300}, {'x', 301},
      {'c', 302}, {'v', 303}, {'b', 304}, {'n', 305}, {'m', 306},
  };
  for (auto& c : cases) {
    const char upper = static_cast<char>(c.letter - 'a' + 'A');
    EXPECT_EQ(decode(std::string("\x1b") + c.letter), Keys{c.code}) << "Alt-" << c.letter;
    EXPECT_EQ(decode(std::string("\x1b") + upper), Keys{c.code}) << "Alt-" << upper;
  }
}

// ESC O is both Alt-O and the start of sequences such as ESC O P, so the decoder has to hold it
// back. A byte that cannot continue a sequence, or the timeout, turns it into Alt-O (280), and the
// byte that ended it is still decoded as its own key.
TEST(KeyDecoderTest, AltOIsNotTheStartOfASequence) {
  struct {
    const char* what;
    std::string_view bytes;
    Keys keys;
  } cases[] = {
      {"ESC O alone", "\x1bO", {280}},
      {"ESC O then Esc", "\x1bO\x1b", {280, 27}},
      {"ESC O then Enter", "\x1bO\r", {280, 13}},
      {"ESC O then an arrow", "\x1bO\x1b[A", {280, k::kUp}},
      {"ESC o", "\x1bo", {280}},
  };
  for (auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// Follows one Esc fed at 1000 with its deadline at 1050. The decoder has no clock of its own here:
// it knows just the times passed in, so the test can step through them without sleeping.
TEST(KeyDecoderTest, LoneEscWaitsForTheTimeout) {
  KeyDecoder d(kTimeout);
  EXPECT_FALSE(d.ms_until_timeout(0).has_value());
  EXPECT_TRUE(d.feed("\x1b", 1000).empty());
  EXPECT_EQ(d.ms_until_timeout(1000), kTimeout);
  EXPECT_EQ(d.ms_until_timeout(1030), kTimeout - 30);
  // At 1049 the Esc is still held, and asking too early must not lose it.
  EXPECT_TRUE(d.timeout(1000 + kTimeout - 1).empty());
  // Reading the remaining wait changes nothing: after this look at 1070 the Esc is still there for
  // the next call to deliver.
  EXPECT_EQ(d.ms_until_timeout(1000 + kTimeout + 20), 0) << "overdue is due now, never negative";
  EXPECT_EQ(d.timeout(1000 + kTimeout), Keys{k::kEsc});
  EXPECT_FALSE(d.ms_until_timeout(1000 + kTimeout).has_value());
  EXPECT_TRUE(d.timeout(5000).empty()) << "settled once";
}

// The gap alone decides between Alt-f (289) and Esc followed by f. At 49 ms they join; at exactly
// 50 ms they are already two keys.
TEST(KeyDecoderTest, AltFAgainstEscThenF) {
  struct {
    const char* what;
    int gap_ms;
    bool timeout_called;
    Keys keys;
  } cases[] = {
      {"f within the timeout", kTimeout - 1, false, {289}},
      {"f after the timeout, timeout() called", kTimeout + 10, true, {27, 'f'}},
      {"f after the timeout, timeout() not called", kTimeout + 10, false, {27, 'f'}},
      {"f exactly at the timeout", kTimeout, false, {27, 'f'}},
  };
  for (auto& c : cases) {
    KeyDecoder d(kTimeout);
    Keys out = d.feed("\x1b", 0);
    // The cases without this call show that feed() compares times itself: it must settle an
    // expired Esc before it looks at the new byte, so a late caller gets the same keys in the same
    // order.
    if (c.timeout_called) {
      Keys t = d.timeout(c.gap_ms);
      out.insert(out.end(), t.begin(), t.end());
    }
    Keys f = d.feed("f", c.gap_ms);
    out.insert(out.end(), f.begin(), f.end());
    EXPECT_EQ(out, c.keys) << c.what;
  }
}

TEST(KeyDecoderTest, TimeoutIsTheConstructorsSetting) {
  KeyDecoder slow(500);
  EXPECT_TRUE(slow.feed("\x1b", 0).empty());
  EXPECT_TRUE(slow.timeout(499).empty());
  // The rest of the sequence at 499 still joins the Esc from 0, which the 50 ms of the other tests
  // would have split.
  EXPECT_EQ(slow.feed("[A", 499), Keys{k::kUp});

  KeyDecoder instant(0);
  EXPECT_TRUE(instant.feed("\x1b", 0).empty()) << "even a zero wait needs a timeout() call";
  // The same instant as the feed is enough, since zero elapsed reaches a timeout of zero.
  EXPECT_EQ(instant.timeout(0), Keys{k::kEsc});
}

// An Esc followed by a byte that cannot join it is a key of its own, and that byte is decoded
// afresh. A printable character without an Alt code is different: it is dropped together with the
// Esc, so Alt-1 does not type a 1. For Alt-e-acute this covers both UTF-8 bytes, and the x after
// them is typed.
TEST(KeyDecoderTest, EscAndWhatFollowsIt) {
  struct {
    const char* what;
    std::string_view bytes;
    Keys keys;
  } cases[] = {
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"Esc Esc Esc", "\x1b\x1b\x1b", {27, 27, 27}},
      {"Esc then Up", "\x1b\x1b[A", {27, k::kUp}},
      {"Esc then Alt-f", "\x1b\x1b" "f", {27, 289}},
      {"Esc then Enter", "\x1b\r", {27, 13}},
      {"Esc then Backspace", "\x1b\x7f", {27, 8}},
      {"Esc then Ctrl-C", "\x1b\x03", {27, 27}},
      {"Alt-digit has no code", "\x1b" "1", {}},
      {"Alt-space has no code", "\x1b ", {}},
      {"Alt-e-acute is swallowed whole", "\x1b\xc3\xa9x", {'x'}},
      {"Esc then a stray byte", "\x1b\xff", {27}},
      {"Alt-f then text", "\x1b" "fab", {289, 'a', 'b'}},
  };
  for (auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// Whatever the decoder does not understand must vanish up to its final byte and no further, so the
// text behind it is kept. A control byte inside a sequence abandons it but still counts: ESC [ 1 ;
// Ctrl-C gives 27.
TEST(KeyDecoderTest, SequencesCutOffOrUnknownNeverLeakAsText) {
  // These strings are named locals because the table holds views into them; temporaries would be
  // gone before the loop. The 100 digits exceed a sensible parameter length, yet the digits and
  // the final ~ must all be swallowed, leaving just b.
  const std::string runaway_digits = "\x1b[" + std::string(100, '1') + "~b";
  // The Esc must end the overlong sequence and start a new one, so the arrow key after it is not
  // lost.
  const std::string runaway_then_key = "\x1b[" + std::string(40, ';') + "\x1b[A";
  const std::string runaway_ss3 = "\x1bO" + std::string(40, '5') + "Pz";
  struct {
    const char* what;
    std::string_view bytes;
    Keys keys;
  } cases[] = {
      {"ESC [ cut off", "\x1b[", {}},
      {"ESC [ 1 ; 5 cut off", "\x1b[1;5", {}},
      {"console prefix cut off", "\x1b[[", {}},
      {"F11", "\x1b[23~", {}},
      {"F12 with Ctrl", "\x1b[24;5~", {}},
      {"unknown number", "\x1b[99~x", {'x'}},
      {"unknown final", "\x1b[1;5Xy", {'y'}},
      {"unknown SS3", "\x1bOZy", {'y'}},
      {"unknown console letter", "\x1b[[Zy", {'y'}},
      {"focus in and out", "\x1b[I\x1b[O", {}},
      {"SGR mouse report", "\x1b[<0;10;5M", {}},
      {"device attributes reply", "\x1b[?62;22c", {}},
      {"bracketed paste", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
      {"intermediate byte", "\x1b[1 qz", {'z'}},
      {"Ctrl-C breaks a sequence", "\x1b[1;\x03", {27}},
      {"Esc breaks a sequence", "\x1b[1;\x1b[B", {k::kDown}},
      {"Enter breaks SS3 parameters", "\x1bO5\r", {13}},
      {"runaway parameters", runaway_digits, {'b'}},
      {"runaway ended by a new sequence", runaway_then_key, {k::kUp}},
      {"runaway SS3", runaway_ss3, {'z'}},
  };
  for (auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what << ": " << show(c.bytes);
}

// Characters beyond ASCII go through character_key, which keeps them apart from key codes with the
// same number. Malformed UTF-8 gives no key and no replacement character, and the byte that
// interrupts a character is decoded normally: C3 followed by a gives a, and E2 94 followed by ESC
// [ A gives Up.
TEST(KeyDecoderTest, TypedTextBecomesCharacterKeysBeyondAscii) {
  using rt::character_key;
  struct {
    const char* what;
    std::string_view bytes;
    Keys keys;
  } cases[] = {
      {"ASCII", "Az 9~", {'A', 'z', ' ', '9', '~'}},
      {"e acute", "\xc3\xa9", {character_key(U'é')}},
      {"u umlaut", "\xc3\xbc", {character_key(U'ü')}},
      {"sharp s", "\xc3\x9f", {character_key(U'ß')}},
      {"pound", "\xc2\xa3", {character_key(U'£')}},
      {"box line", "\xe2\x94\x82", {character_key(U'│')}},
      {"no-break space", "\xc2\xa0", {character_key(0xA0)}},
      {"euro", "\xe2\x82\xac", {character_key(U'€')}},
      {"Cyrillic", "\xd0\xb0", {character_key(U'а')}},
      {"CJK", "\xe4\xb8\xad", {character_key(U'中')}},
      {"emoji", "\xf0\x9f\x98\x80", {character_key(0x1F600)}},
      {"smiley is no Home", "\xe2\x98\xba", {character_key(0x263A)}},
      {"house is no key code", "\xe2\x8c\x82", {character_key(0x2302)}},
      {"a C1 control is not typed", "\xc2\x85", {}},
      {"stray continuation", "a\x80" "b", {'a', 'b'}},
      {"impossible bytes", "\xc0\xc1\xf5\xff", {}},
      {"overlong slash", "\xc0\xaf", {}},
      {"overlong three bytes", "\xe0\x80\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}},
      {"character cut short by ASCII", "\xc3" "a", {'a'}},
      {"character cut short by Esc", "\xe2\x94\x1b[A", {k::kUp}},
      {"character cut off at the end", "x\xe2\x94", {'x'}},
  };
  for (auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoderTest, CharacterCutAcrossReads) {
  const std::string_view box = "\xe2\x94\x82";
  // Cuts the three-byte character after its first and second byte; the first part gives nothing,
  // the second one key for the whole.
  for (std::size_t cut = 1; cut < box.size(); ++cut) {
    KeyDecoder d(kTimeout);
    EXPECT_TRUE(d.feed(box.substr(0, cut), 0).empty()) << "cut at " << cut;
    EXPECT_EQ(d.feed(box.substr(cut), 5), Keys{rt::character_key(U'│')}) << "cut at " << cut;
  }
}

// Every key code the decoder may produce.
bool is_key_code(int code) {
  // Stops at 126 because byte 0x7F is reported as 8, so 127 is not a key code.
  if (code >= 1 && code <= 126) return true;
  // Typed characters start at U+00A0, which leaves out the C1 controls, and the surrogates are no
  // characters. ASCII does not pass here, as it has its plain codes above.
  if (auto c = rt::character_of(code)) return *c >= 0xA0 && (*c < 0xD800 || *c > 0xDFFF);
  if (code >= -9 && code <= -1) return true;
  // The three ranges are the Alt letters by keyboard row; the gaps between them, such as 282 to
  // 285, belong to no letter and count as invented.
  return code == 271 || (code >= 272 && code <= 281) || (code >= 286 && code <= 294) ||
         (code >= 300 && code <= 306);
}

TEST(KeyDecoderTest, RandomBytesNeverCrashOrInventKeys) {
  // A fixed seed gives the same bytes on every run, so a round named in a failure can be reached
  // again.
  std::mt19937 rng(20240611);
  // Bytes weighted towards the ones sequences are made of.
  const std::string_view interesting = "\x1b[O;~0123456789ABCDHFPQRSZ^$@\t\r\x7f\x03";
  // One decoder for all rounds: a sequence left unfinished by one chunk meets the random bytes of
  // the next.
  KeyDecoder d(kTimeout);
  std::int64_t now = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string chunk(rng() % 12 + 1, '\0');
    for (char& ch : chunk)
      ch = rng() % 2 ? interesting[rng() % interesting.size()] : static_cast<char>(rng() % 256);
    // Steps of 0 to 99 ms against a timeout of 50, so some pending input expires and some is
    // continued.
    now += rng() % (2 * kTimeout);
    // About one round in eight drops its chunk and calls timeout() instead, which mixes both ways
    // of settling input.
    Keys keys = rng() % 8 ? d.feed(chunk, now) : d.timeout(now);
    for (int key : keys) ASSERT_TRUE(is_key_code(key)) << "key " << key << " in round " << round;
    // A wait above kTimeout would make the caller sleep past the deadline, and a negative one
    // could mean waiting forever in calls such as poll().
    if (auto wait = d.ms_until_timeout(now)) {
      ASSERT_TRUE(*wait >= 0 && *wait <= kTimeout) << *wait;
    }
  }
  // The keys are of no interest here; a full timeout after the last round must leave nothing
  // pending, whatever state the bytes led to.
  d.timeout(now + kTimeout);
  EXPECT_FALSE(d.ms_until_timeout(now + kTimeout).has_value()) << "everything settles";
}

TEST(KeyDecoderTest, StreamOfKeysCutAnywhereDecodesTheSame) {
  // Keys one after another as a fast typist or a paste sends them, cut into
  // reads at random places, each read within the timeout of the one before.
  // A lone Esc is left out: Esc then "f" within the timeout is Alt-f.
  std::vector<KeyCase> keys(std::begin(kTerminalKeys), std::end(kTerminalKeys));
  // Adds UTF-8 characters and a plain letter, so reads also end inside a character and text stands
  // directly next to sequences.
  keys.push_back({"e acute", "\xc3\xa9", rt::character_key(U'é')});
  keys.push_back({"box line", "\xe2\x94\x82", rt::character_key(U'│')});
  keys.push_back({"letter", "x", 'x'});
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    Keys expected;
    for (int n = 0; n < 20; ++n) {
      const KeyCase& key = keys[rng() % keys.size()];
      stream += key.bytes;
      expected.push_back(key.code);
    }
    KeyDecoder d(kTimeout);
    Keys got;
    std::int64_t now = 0;
    for (std::size_t at = 0; at < stream.size();) {
      // Reads of 1 to 7 bytes, limited to what is left. They can split a key or hold several, and
      // as at least one byte is taken the loop ends.
      std::size_t len = std::min<std::size_t>(rng() % 7 + 1, stream.size() - at);
      // At most 49 ms, one less than the timeout, so no pending part may expire between two reads.
      now += rng() % kTimeout;
      Keys part = d.feed(std::string_view(stream).substr(at, len), now);
      got.insert(got.end(), part.begin(), part.end());
      at += len;
    }
    // All keys are complete by now, so this should add nothing; a wrongly held or extra key would
    // show up in the comparison.
    Keys rest = d.timeout(now + kTimeout);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got, expected) << "round " << round << ": " << show(stream);
  }
}

}  // namespace

// Text routines. Each reads its arguments at the top, works on string_views of
// the argument bytes, and builds its result with one allocation; results that
// can grow past their input check max_text_length before allocating.
#include "runtime/lang/text.hpp"

#include <algorithm>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/numbers.hpp"
#include "runtime/lang/text_page.hpp"

namespace rt {

namespace {

// `search` in `text` from `from` on; on a multi-byte code page only a match
// that starts and ends on characters: a trail byte and the next lead byte
// are no character of their own.
std::size_t find_text(std::string_view text, std::string_view search, std::size_t from) {
  const CodePage& page = text_page();
  // An empty search matches at `from` itself in the plain find, so AT, RAT and replace_occurrences
  // turn one away before they call; without that, a loop stepping by search.size() would never
  // move on.
  return page.multibyte() ? page.find(text, search, from) : text.find(search, from);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Wider than the blanks that trim_left and trim_right strip: a text holding one tab passes EMPTY,
// yet ALLTRIM leaves it as it is.
bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Counts reach here already checked to be positive.
std::size_t as_size(long long count) { return static_cast<std::size_t>(count); }

// `function` is the name an argument error reports. An empty text answers false, and the test for
// it must come first because front() needs at least one byte.
Value first_byte_test(std::string_view function, const Args& args, bool (*test)(char)) {
  std::string_view text = text_argument(function, args, 0);
  return !text.empty() && test(text.front());
}

enum class PadSide { left, right, both };

// The shared body of PADL, PADR and PADC. A number or date is first turned into its display text,
// then filled or cut to the length asked for: PADL(42, 5, "0") formats 42, trims it to "42", finds
// 3 bytes missing and gives "00042".
Value pad(std::string_view function, const Args& args, PadSide side) {
  const Value& value = args[0];
  // Owns the bytes that `text` views for a number or a date, so it is declared out here to outlive
  // the branches below.
  std::string formatted;
  std::string_view text;
  if (value.is_string()) {
    text = value.text();
  } else if (value.is_number()) {
    formatted = format_number_default(value.number());
    // The default format right-aligns in at least 10 bytes; left in, those blanks would count as
    // content and PADR(42, 5) would come out blank.
    text = trim_left(formatted);
  } else if (value.is_date()) {
    formatted = format_date(value.date());
    text = formatted;
  } else {
    argument_error(function, 1, "a text, a number or a date", value);
  }
  long long length = whole_number_argument(function, args, 1);
  char fill = ' ';
  if (!args[2].is_nil()) {
    std::string_view fill_text = text_argument(function, args, 2);
    // Just the first byte of the fill is used; an empty fill text keeps the blank.
    if (!fill_text.empty()) fill = fill_text.front();
  }
  // Must come before as_size, which would turn a negative length into a huge one.
  if (length <= 0) return "";
  check_text_length(function, static_cast<double>(length));
  std::size_t wanted = as_size(length);
  // A longer text loses its end whichever side is padded: PADL("abcdef", 3) is "abc".
  if (wanted <= text.size()) return text.substr(0, wanted);

  std::size_t missing = wanted - text.size();
  // When centring, an odd byte goes to the right: "abc" in 8 bytes misses 5, so 2 go before and 3
  // after.
  std::size_t before = side == PadSide::left ? missing : side == PadSide::both ? missing / 2 : 0;
  std::string result;
  result.reserve(wanted);
  result.append(before, fill);
  result.append(text);
  result.append(missing - before, fill);
  return result;
}

}  // namespace

// `index` counts from 0, the position in the error from 1. NIL is not a text here, so callers with
// an optional argument test is_nil first.
std::string_view text_argument(std::string_view function, const Args& args, int index) {
  const Value& value = args[index];
  if (!value.is_string()) argument_error(function, index + 1, "a text", value);
  return value.text();
}

std::string_view trim_right(std::string_view text) {
  auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view trim_left(std::string_view text) {
  auto start = text.find_first_not_of(' ');
  // The npos test is needed for a text that is empty or all blanks: substr(npos) would throw.
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Replaces up to `limit` matches, beginning with match number `first` (from 1), and returns how
// many it replaced. Matches are taken left to right without overlap, and inserted text is not
// searched again: "aaaa" with "aa" to "b", first 2, limit 1 gives "aab". `out` is cleared at the
// start, so none of the views may point into it.
std::size_t replace_occurrences(std::string& out, std::string_view text, std::string_view search,
                                std::string_view replacement, std::size_t first, std::size_t limit) {
  constexpr auto npos = std::string_view::npos;
  out.clear();
  if (search.empty() || limit == 0) {
    out.assign(text);
    return 0;
  }
  std::size_t hit = find_text(text, search, 0);
  // Skipped matches are stepped over whole, and stay in the output because `copied` below starts
  // at 0.
  for (std::size_t skipped = 1; hit != npos && skipped < first; ++skipped)
    hit = find_text(text, search, hit + search.size());
  if (hit == npos) {
    out.assign(text);
    return 0;
  }

  // Enough when the replacement is no longer than the search, since the result cannot then outgrow
  // the text.
  std::size_t result_size = text.size();
  if (replacement.size() > search.size()) {
    // Growing: count the replacements first so the limit is checked and the
    // result allocated once, at its exact size.
    std::size_t count = 0;
    for (std::size_t at = hit; at != npos && count < limit; at = find_text(text, search, at + search.size())) ++count;
    // Worked out in double so that the product cannot wrap round before the limit check sees it.
    double grown = static_cast<double>(text.size()) +
                   static_cast<double>(count) * static_cast<double>(replacement.size() - search.size());
    check_text_length("STRTRAN", grown);
    result_size = static_cast<std::size_t>(grown);
  }
  out.reserve(result_size);

  // Everything in `text` before `copied` has been dealt with: written out, or replaced. Each round
  // adds the stretch up to the hit, and the last append adds the tail.
  std::size_t copied = 0;
  std::size_t replaced = 0;
  while (hit != npos) {
    out.append(text.data() + copied, hit - copied);
    out.append(replacement);
    copied = hit + search.size();
    if (++replaced == limit) break;
    hit = find_text(text, search, copied);
  }
  out.append(text.data() + copied, text.size() - copied);
  return replaced;
}

// Decides by type letter. Text counts as empty when it is "" or all white space, a number when it
// is 0 (NaN is not), a logical when false, an array when it is null or has no elements.
bool is_empty(const Value& value) {
  switch (value.type()) {
    case 'U': return true;
    case 'C':
    case 'M': return std::all_of(value.text().begin(), value.text().end(), is_white_space);
    case 'N': return value.num() == 0;
    case 'D': return value.date().empty();
    case 'L': return !value.logical();
    case 'A': return !value.array() || value.array()->empty();
    default: return false;  // a code block is never empty
  }
}

Value CHR(const Args& args) {
  // The remainder keeps the sign of the number, hence the correction below: 321 gives 65, and -1
  // gives -1, then 255.
  long long code = whole_number_argument("CHR", args, 0) % 256;
  if (code < 0) code += 256;
  return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

Value ASC(const Args& args) {
  std::string_view text = text_argument("ASC", args, 0);
  // Without the unsigned cast, bytes from 0x80 up would come out negative where char is signed.
  return text.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(text.front()));
}

// In the code page of the table text: é becomes É in 1252, а becomes А in
// 1251 (a table of the page's 256 bytes, built once per page).
Value UPPER(const Args& args) { return text_page().upper(text_argument("UPPER", args, 0)); }

// In the code page of the table text too: É becomes é in 1252.
Value LOWER(const Args& args) { return text_page().lower(text_argument("LOWER", args, 0)); }

Value SUBSTR(const Args& args) {
  std::string_view text = text_argument("SUBSTR", args, 0);
  long long start = whole_number_argument("SUBSTR", args, 1);
  auto size = static_cast<long long>(text.size());
  // A negative start counts from the end, and either kind is clamped to the first byte. In
  // "ABCDE", -2 gives offset 3 ("DE"), -9 gives 0, and a start of 0 reads as 1.
  long long from = start < 0 ? std::max(size + start, 0LL) : std::max(start - 1, 0LL);
  if (from >= size) return "";
  long long count = size - from;
  if (!args[2].is_nil()) {
    long long wanted = whole_number_argument("SUBSTR", args, 2);
    if (wanted <= 0) return "";
    count = std::min(count, wanted);
  }
  return text.substr(as_size(from), as_size(count));
}

Value LEFT(const Args& args) {
  std::string_view text = text_argument("LEFT", args, 0);
  long long count = whole_number_argument("LEFT", args, 1);
  // A count past the end needs no test, as substr cuts it to the text.
  return count <= 0 ? std::string_view() : text.substr(0, as_size(count));
}

Value RIGHT(const Args& args) {
  std::string_view text = text_argument("RIGHT", args, 0);
  long long count = whole_number_argument("RIGHT", args, 1);
  if (count <= 0) return "";
  // Keeps the subtraction below from wrapping when the count exceeds the text.
  if (as_size(count) >= text.size()) return text;
  return text.substr(text.size() - as_size(count));
}

Value AT(const Args& args) {
  std::string_view search = text_argument("AT", args, 0);
  std::string_view text = text_argument("AT", args, 1);
  // An empty search is reported as not found, where find would give a match at position 1.
  if (search.empty()) return 0;
  auto at = find_text(text, search, 0);
  return at == std::string_view::npos ? std::size_t{0} : at + 1;
}

// Both ways allow overlapping matches, so they agree: RAT("aa", "aaa") is 2. That is why the
// multi-byte loop advances by one character and not by the length of the search.
Value RAT(const Args& args) {
  std::string_view search = text_argument("RAT", args, 0);
  std::string_view text = text_argument("RAT", args, 1);
  if (search.empty()) return 0;
  std::size_t at = std::string_view::npos;
  if (text_page().multibyte()) {
    // The last match that starts on a character, found from the start.
    for (std::size_t hit = find_text(text, search, 0); hit != std::string_view::npos;
         hit = find_text(text, search, hit + text_page().char_length(text, hit)))
      at = hit;
  } else {
    at = text.rfind(search);
  }
  return at == std::string_view::npos ? std::size_t{0} : at + 1;
}

Value TRIM(const Args& args) { return trim_right(text_argument("TRIM", args, 0)); }
Value RTRIM(const Args& args) { return trim_right(text_argument("RTRIM", args, 0)); }
Value LTRIM(const Args& args) { return trim_left(text_argument("LTRIM", args, 0)); }
Value ALLTRIM(const Args& args) { return trim_left(trim_right(text_argument("ALLTRIM", args, 0))); }

Value LEN(const Args& args) {
  const Value& value = args[0];
  // Counts bytes, not characters, on a multi-byte code page too.
  if (value.is_string()) return value.text().size();
  if (value.is_array()) return value.array() ? value.array()->size() : std::size_t{0};
  argument_error("LEN", 1, "a text or an array", value);
}

Value SPACE(const Args& args) {
  long long count = whole_number_argument("SPACE", args, 0);
  if (count <= 0) return "";
  check_text_length("SPACE", static_cast<double>(count));
  return std::string(as_size(count), ' ');
}

Value REPLICATE(const Args& args) {
  std::string_view text = text_argument("REPLICATE", args, 0);
  long long times = whole_number_argument("REPLICATE", args, 1);
  if (times <= 0 || text.empty()) return "";
  // Multiplied as doubles, so a huge count is refused here; the integer product in reserve then
  // stays within the limit.
  check_text_length("REPLICATE", static_cast<double>(text.size()) * static_cast<double>(times));
  std::string result;
  result.reserve(text.size() * as_size(times));
  for (long long i = 0; i < times; ++i) result.append(text);
  return result;
}

Value STRTRAN(const Args& args) {
  std::string_view text = text_argument("STRTRAN", args, 0);
  std::string_view search = text_argument("STRTRAN", args, 1);
  std::string_view replacement = args[2].is_nil() ? std::string_view() : text_argument("STRTRAN", args, 2);
  std::size_t first = 1;
  // A start below 1 reads as the first match.
  if (!args[3].is_nil()) first = as_size(std::max(whole_number_argument("STRTRAN", args, 3), 1LL));
  // The largest size_t stands for no limit; a count given as 0 or less becomes 0 and leaves the
  // text unchanged.
  std::size_t limit = static_cast<std::size_t>(-1);
  if (!args[4].is_nil()) limit = as_size(std::max(whole_number_argument("STRTRAN", args, 4), 0LL));
  std::string result;
  replace_occurrences(result, text, search, replacement, first, limit);
  return result;
}

Value STUFF(const Args& args) {
  std::string_view text = text_argument("STUFF", args, 0);
  long long start = whole_number_argument("STUFF", args, 1);
  long long removed_count = whole_number_argument("STUFF", args, 2);
  std::string_view insert = args[3].is_nil() ? std::string_view() : text_argument("STUFF", args, 3);
  // A start past the end is moved to the end, so the insert is appended. STUFF("ABCDE", 2, 3, "x")
  // has `at` 1 and `removed` 3, giving "AxE".
  std::size_t at = start < 1 ? 0 : std::min(as_size(start - 1), text.size());
  // Clamped to what follows `at`, so at + removed never passes the end, where substr would throw.
  std::size_t removed = removed_count <= 0 ? 0 : std::min(as_size(removed_count), text.size() - at);
  check_text_length("STUFF", static_cast<double>(text.size() - removed) + static_cast<double>(insert.size()));
  std::string result;
  result.reserve(text.size() - removed + insert.size());
  result.append(text.substr(0, at));
  result.append(insert);
  result.append(text.substr(at + removed));
  return result;
}

Value PADL(const Args& args) { return pad("PADL", args, PadSide::left); }
Value PADR(const Args& args) { return pad("PADR", args, PadSide::right); }
Value PADC(const Args& args) { return pad("PADC", args, PadSide::both); }

// The first character as a letter of the table text's code page.
Value ISALPHA(const Args& args) {
  return text_page().first_is(text_argument("ISALPHA", args, 0), CodePage::LetterTest::alpha);
}
// Looks for the bytes 0 to 9 alone, without asking the code page as its neighbours do.
Value ISDIGIT(const Args& args) { return first_byte_test("ISDIGIT", args, is_digit); }
Value ISUPPER(const Args& args) {
  return text_page().first_is(text_argument("ISUPPER", args, 0), CodePage::LetterTest::upper);
}
Value ISLOWER(const Args& args) {
  return text_page().first_is(text_argument("ISLOWER", args, 0), CodePage::LetterTest::lower);
}

Value EMPTY(const Args& args) { return is_empty(args[0]); }

Value VALTYPE(const Args& args) { return std::string(1, args[0].type()); }

}  // namespace rt

// iconv handles and the byte-by-byte probe of one-byte pages. Names given here
// never carry iconv's "//" suffixes: the name parser refuses '/', so a
// character iconv cannot convert is always reported, never approximated.
#include "runtime/codepage/codepage_iconv.hpp"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace rt::codepage_detail {

namespace {

iconv_t as_iconv(void* handle) { return static_cast<iconv_t>(handle); }

const iconv_t failed_open = reinterpret_cast<iconv_t>(-1);
const std::size_t failed_call = static_cast<std::size_t>(-1);

}  // namespace

const char* native_utf32() { return std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE"; }

Iconv::Iconv(const std::string& to, const std::string& from) {
  iconv_t opened = iconv_open(to.c_str(), from.c_str());
  if (opened != failed_open) handle_ = opened;
}

Iconv::~Iconv() {
  if (handle_ != nullptr) iconv_close(as_iconv(handle_));
}

Iconv::Result Iconv::convert(std::string_view in, char* out, std::size_t capacity) {
  char* in_at = const_cast<char*>(in.data());  // iconv's signature predates const; it does not write
  std::size_t in_left = in.size();
  char* out_at = out;
  std::size_t out_left = capacity;
  Outcome outcome = Outcome::converted;
  if (iconv(as_iconv(handle_), &in_at, &in_left, &out_at, &out_left) == failed_call)
    outcome = errno == EILSEQ ? Outcome::invalid : Outcome::incomplete;
  else if (iconv(as_iconv(handle_), nullptr, nullptr, &out_at, &out_left) == failed_call)
    outcome = Outcome::incomplete;
  if (outcome != Outcome::converted) iconv(as_iconv(handle_), nullptr, nullptr, nullptr, nullptr);
  return {outcome, static_cast<std::size_t>(out_at - out)};
}

bool iconv_knows(const std::string& name) {
  return Iconv(native_utf32(), name).is_open() && Iconv(name, native_utf32()).is_open();
}

std::optional<std::array<char32_t, 256>> single_byte_chars(const std::string& name) {
  if (!iconv_knows(name)) return std::nullopt;
  Iconv to_unicode(native_utf32(), name);
  std::array<char32_t, 256> chars{};
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    char out[4 * sizeof(char32_t)];
    const Iconv::Result result = to_unicode.convert(std::string_view(&in, 1), out, sizeof out);
    // A byte that converts to nothing is a shift or an escape: a stateful page.
    if (result.outcome == Iconv::Outcome::incomplete) return std::nullopt;
    if (result.outcome == Iconv::Outcome::converted && result.produced == 0) return std::nullopt;
    chars[byte] = undefined_char;
    if (result.outcome == Iconv::Outcome::converted && result.produced == sizeof(char32_t))
      std::memcpy(&chars[byte], out, sizeof(char32_t));
  }
  for (char32_t ascii = 0x20; ascii < 0x7F; ++ascii)
    if (chars[ascii] != ascii) return std::nullopt;
  return chars;
}

}  // namespace rt::codepage_detail

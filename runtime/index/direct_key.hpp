// The key of an index read straight from the record's bytes, for the shapes
// most keys have: a field (NAME, AMOUNT, BORN, ACTIVE), UPPER() of a character
// field, and character fields and UPPER()s of them joined by + (CITY+NAME,
// CITY+UPPER(NAME)). It gives the very bytes the evaluator's value of the key
// gives (keys.hpp), without making a value per record: a character field is
// copied, upper-cased through a table of the text page's 256 bytes (multi-byte
// pages by the page's own upper case, as UPPER does), a number of the plain
// shape a field holds ("  -12.50") parsed and written as the index stores it,
// and anything else about a value (a blank or starred number, an invalid
// date) read by the table's own reading of the field. Any other key, or a name
// that is no field of the work area's table, is left to the evaluator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/codepage/codepage.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/index/header.hpp"
#include "runtime/index/keys.hpp"

namespace rt {
class WorkArea;
}

namespace rt::index {

class DirectKey {
 public:
  // The direct reading of `header.key` over the table of `area` (the field
  // access the evaluator reads) for an index of `format`, in keys of
  // `key_length` bytes; nullopt when the key is of another shape, or when its
  // values would not be of the type the index wants (the evaluator then
  // reports that). UPPER() follows the text page in force now.
  static std::optional<DirectKey> find(const KeyHeader& header, Format format, std::size_t key_length,
                                       WorkArea& area);

  KeyForm form() const { return form_; }
  // The key of the record whose bytes are `record`: key_length bytes at `out`.
  void put(std::string_view record, char* out) const;

 private:
  struct Part {
    std::uint32_t offset = 0, width = 0;
    bool upper = false;
  };
  void put_text(std::string_view record, char* out) const;
  void upper_bytes(const char* from, std::size_t n, char* to) const;
  void put_number(std::string_view bytes, char* out) const;
  void put_date(std::string_view bytes, char* out) const;

  KeyForm form_ = KeyForm::text;
  std::size_t length_ = 0;
  std::size_t decimals_ = 0;
  std::vector<Part> parts_;      // a text key's fields, in order
  dbf::Field field_;             // a number, date or logical key's field
  std::array<unsigned char, 256> upper_{};  // one-byte pages: each byte's upper case
  bool ascii_plain_ = false;                // and below 0x80 only a-z change
  std::optional<CodePage> multibyte_page_;  // multi-byte pages: upper-cased by the page
};

// A number as a field holds it when it is plain: blanks, an optional sign,
// digits, and a point with digits after it, at most 15 digits in all (so that
// `digits / 10^decimals` is the double the text reads as). Nullopt otherwise.
struct PlainNumber {
  bool negative = false;
  std::uint64_t digits = 0;
  std::size_t decimals = 0;
  std::string_view text;  // from the first digit to the last, without the sign
};
std::optional<PlainNumber> plain_number(std::string_view bytes);

}  // namespace rt::index

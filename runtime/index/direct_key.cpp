// Keys read straight from the record's bytes: the shape of the key found in
// its parsed tree once, then each record's key written from its fields.
#include "runtime/index/direct_key.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/dbf/convert.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/parser.hpp"
#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"

namespace rt::index {

namespace {

// The field a plain NAME node stands for in `area`, by the evaluator's rule
// (a field of the current work area first); nullptr for anything else.
const dbf::Field* field_of(const expr::Node& node, WorkArea& area) {
  if (node.kind != expr::Kind::name) return nullptr;
  const FieldAccess::Slot slot = area.find_field("", node.name);
  if (slot.kind != FieldAccess::Slot::Kind::field) return nullptr;
  return &area.field_info(slot.index);
}

const dbf::Field* upper_field_of(const expr::Node& node, WorkArea& area) {
  if (node.kind != expr::Kind::call || node.function != &UPPER || node.kids.size() != 1) return nullptr;
  return field_of(*node.kids[0], area);
}

// The character fields of a text key, left to right: a field, UPPER() of one,
// or a sum of those. False when the tree is anything else.
constexpr std::size_t most_parts = 8;
bool text_parts(const expr::Node& node, WorkArea& area, std::vector<std::pair<const dbf::Field*, bool>>& parts) {
  if (node.kind == expr::Kind::add && node.kids.size() == 2)
    return text_parts(*node.kids[0], area, parts) && text_parts(*node.kids[1], area, parts);
  if (parts.size() == most_parts) return false;
  const dbf::Field* upper = upper_field_of(node, area);
  const dbf::Field* field = upper ? upper : field_of(node, area);
  if (!field || field->value_type() != 'C') return false;
  parts.emplace_back(field, upper != nullptr);
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\0'; }

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::optional<PlainNumber> plain_number(std::string_view bytes) {
  while (!bytes.empty() && is_blank(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && is_blank(bytes.back())) bytes.remove_suffix(1);
  PlainNumber n;
  if (!bytes.empty() && (bytes.front() == '-' || bytes.front() == '+')) {
    n.negative = bytes.front() == '-';
    bytes.remove_prefix(1);
  }
  std::size_t i = 0, count = 0;
  for (; i < bytes.size() && is_digit(bytes[i]); ++i, ++count) n.digits = n.digits * 10 + (bytes[i] - '0');
  if (i == 0) return std::nullopt;
  if (i < bytes.size()) {
    if (bytes[i] != '.' || i + 1 == bytes.size()) return std::nullopt;
    for (++i; i < bytes.size() && is_digit(bytes[i]); ++i, ++count, ++n.decimals)
      n.digits = n.digits * 10 + (bytes[i] - '0');
    if (i < bytes.size()) return std::nullopt;
  }
  if (count > 15) return std::nullopt;
  n.text = bytes;
  return n;
}

std::optional<DirectKey> DirectKey::find(const KeyHeader& header, Format format, std::size_t key_length,
                                         WorkArea& area) {
  if (field_access() != &area || !area.in_use()) return std::nullopt;
  std::shared_ptr<const expr::Program> program;
  try {
    program = expr::parse(header.key, false);
  } catch (const Error&) {
    return std::nullopt;  // the evaluator reports it
  }
  const expr::Node& root = *program->root;
  DirectKey key;
  key.length_ = key_length;
  key.decimals_ = header.decimals;

  const bool numeric_ndx = format == Format::ndx && header.type != KeyType::character;
  std::vector<std::pair<const dbf::Field*, bool>> parts;
  if (!numeric_ndx && text_parts(root, area, parts)) {
    key.form_ = KeyForm::text;
    for (const auto& [field, upper] : parts) key.parts_.push_back({field->offset, field->width, upper});
    const CodePage& page = text_page();
    if (page.multibyte()) {
      key.multibyte_page_ = page;
    } else {
      std::string all(256, '\0');
      for (std::size_t b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
      const std::string upper = page.upper(all);
      key.ascii_plain_ = true;
      for (std::size_t b = 0; b < 256; ++b) {
        key.upper_[b] = static_cast<unsigned char>(upper[b]);
        const std::size_t ascii = b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b;
        if (b < 0x80 && key.upper_[b] != ascii) key.ascii_plain_ = false;
      }
    }
    return key;
  }

  const dbf::Field* field = field_of(root, area);
  if (!field) return std::nullopt;
  key.field_ = *field;
  const char type = field->value_type();
  if (numeric_ndx) {
    if (type != 'N' && type != 'D') return std::nullopt;
    key.form_ = KeyForm::ordered_double;
  } else if (format == Format::ntx && type == 'N') {
    key.form_ = KeyForm::ntx_number;
  } else if (format == Format::ntx && type == 'D') {
    key.form_ = KeyForm::ntx_date;
  } else if (format == Format::ntx && type == 'L') {
    key.form_ = KeyForm::ntx_logical;
  } else {
    return std::nullopt;
  }
  return key;
}

void DirectKey::put(std::string_view record, char* out) const {
  if (form_ == KeyForm::text) return put_text(record, out);
  const std::string_view bytes = record.substr(field_.offset, field_.width);
  switch (form_) {
    case KeyForm::ordered_double:
      if (field_.value_type() == 'D') return put_date(bytes, out);
      return put_number(bytes, out);
    case KeyForm::ntx_number: return put_number(bytes, out);
    case KeyForm::ntx_date: return put_date(bytes, out);
    case KeyForm::ntx_logical: {
      const char c = bytes.empty() ? ' ' : bytes[0];
      out[0] = c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F';
      std::memset(out + 1, ' ', length_ - 1);
      return;
    }
    case KeyForm::text: return;
  }
}

// Eight bytes at a time while they are all below 0x80 and the page changes
// only a-z there (the last eight overlapping the ones before), the table
// otherwise.
void DirectKey::upper_bytes(const char* from, std::size_t n, char* to) const {
  const auto by_table = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) to[i] = static_cast<char>(upper_[static_cast<unsigned char>(from[i])]);
  };
  if (!ascii_plain_ || n < 8) return by_table(0, n);
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  for (std::size_t i = 0;; i += 8) {
    if (i + 8 > n) i = n - 8;
    std::uint64_t w;
    std::memcpy(&w, from + i, 8);
    if (w & highs) {
      by_table(i, i + 8);
    } else {
      // The high bit of each byte set where it is at least 'a', and where it is past 'z'.
      const std::uint64_t from_a = w + ones * (0x80 - 'a'), past_z = w + ones * (0x80 - 'z' - 1);
      const std::uint64_t lower = from_a & ~past_z & highs;
      w -= lower >> 2;  // 0x80 >> 2 is the 0x20 between the cases
      std::memcpy(to + i, &w, 8);
    }
    if (i + 8 == n) return;
  }
}

void DirectKey::put_text(std::string_view record, char* out) const {
  std::size_t at = 0;
  for (const Part& part : parts_) {
    if (at == length_) return;
    const std::size_t n = std::min<std::size_t>(part.width, length_ - at);
    const char* from = record.data() + part.offset;
    if (!part.upper) {
      std::memcpy(out + at, from, n);
    } else if (multibyte_page_) {
      // Upper case of the whole field, then cut: a character across the cut
      // is upper-cased as UPPER() of the field would have it.
      const std::string upper = multibyte_page_->upper(std::string_view(from, part.width));
      std::memcpy(out + at, upper.data(), n);
    } else {
      upper_bytes(from, n, out + at);
    }
    at += n;
  }
  std::memset(out + at, ' ', length_ - at);
}

void DirectKey::put_number(std::string_view bytes, char* out) const {
  const std::optional<PlainNumber> plain = plain_number(bytes);
  double value = 0;
  if (plain) {
    value = static_cast<double>(plain->digits) / powers_of_ten[plain->decimals];
    if (plain->negative) value = -value;
  } else {
    value = dbf::read_value(field_, bytes).num();
  }
  if (form_ == KeyForm::ordered_double) return put_ordered_double(value, out);

  // The NTX text: the digits as they stand when they have the key's decimals
  // and room (leading zeros are the zeros the blanks become), else made by
  // STR()'s rules.
  const std::string_view text = plain ? plain->text : std::string_view();
  const bool as_stored = plain && plain->decimals == decimals_ && text.size() <= length_;
  if (!as_stored) {
    const std::string key = ntx_number_key(value, length_, decimals_);
    std::memcpy(out, key.data(), length_);
    return;
  }
  const std::size_t pad = length_ - text.size();
  std::memset(out, '0', pad);
  std::memcpy(out + pad, text.data(), text.size());
  if (value < 0)
    for (std::size_t i = 0; i < length_; ++i)
      if (is_digit(out[i])) out[i] = static_cast<char>(0x5C - out[i]);
}

void DirectKey::put_date(std::string_view bytes, char* out) const {
  const Date date = dbf::read_value(field_, bytes).date();
  if (form_ == KeyForm::ordered_double) return put_ordered_double(date.julian, out);
  const std::string text = date.empty() ? std::string(8, ' ') : format_date_key(date);
  const std::size_t n = std::min(text.size(), length_);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, ' ', length_ - n);
}

}  // namespace rt::index

// Fields found once, and the fast paths: reading operands as views of text.
#include "runtime/expr/fast.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/expr/eval.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"

namespace rt::expr {

namespace {

bool is_field_reference(const Node& n) { return n.kind == Kind::name || n.kind == Kind::field; }

TextOperand operand_shape(const Node& n) {
  if (n.kind == Kind::constant && n.constant.is_text()) return TextOperand::constant;
  if (is_field_reference(n)) return TextOperand::field;
  if (n.kind == Kind::call && n.function == &UPPER && n.kids.size() == 1 && is_field_reference(*n.kids[0]))
    return TextOperand::upper_field;
  return TextOperand::none;
}

bool takes_texts(Kind kind) {
  switch (kind) {
    case Kind::equal:
    case Kind::exact_equal:
    case Kind::not_equal:
    case Kind::less:
    case Kind::less_equal:
    case Kind::greater:
    case Kind::greater_equal:
    case Kind::contains: return true;
    default: return false;
  }
}

// The most bytes upper-cased to one byte that a search looks for one by one:
// a letter's two cases. (A few pages have three for one letter: I, i and the
// dotless i of CP850 and CP857. Those needles are searched for in the text
// upper-cased.)
constexpr std::size_t max_sources = 2;

// Upper case on a one-byte page: the page's own upper() of every byte, kept
// for the page last asked for on this thread. Of UTF-8 it holds the upper
// case of the bytes below 0x80 and leaves the others as they are (each of
// them alone is no character).
struct UpperTable {
  // That page: a copy keeps its tables from being given to another page
  // while this table is kept.
  std::optional<CodePage> page;
  std::array<unsigned char, 256> map{};
  bool ascii_plain = false;  // below 0x80, a-z to A-Z and nothing else changes
  // For each byte, the bytes upper-cased to it, in order: the first
  // max_sources of them, and their count up to max_sources + 1 ("more").
  std::array<std::array<unsigned char, max_sources>, 256> sources{};
  std::array<std::uint8_t, 256> source_count{};
};

void build_upper_table(UpperTable& table, const CodePage& page) {
  std::string bytes(256, '\0');
  for (std::size_t b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  const std::string upper = page.upper(bytes);
  table.ascii_plain = true;
  table.source_count.fill(0);
  for (std::size_t b = 0; b < 256; ++b) {
    const unsigned char to = static_cast<unsigned char>(upper[b]);
    table.map[b] = to;
    const std::size_t ascii = b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b;
    if (b < 0x80 && to != ascii) table.ascii_plain = false;
    std::uint8_t& count = table.source_count[to];
    if (count < max_sources) table.sources[to][count] = static_cast<unsigned char>(b);
    if (count <= max_sources) ++count;
  }
  table.page = page;
}

// Asked for every record: inline, and built again only for another page.
[[gnu::always_inline]] inline const UpperTable& upper_table(const CodePage& page) {
  thread_local UpperTable table;
  if (!table.page || !table.page->same_page(page)) build_upper_table(table, page);
  return table;
}

// Sixteen bytes at a time (GCC's vector extension: SSE2 on x86-64, plain
// code elsewhere).
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// Upper-cases the sixteen bytes at `in` into `to` when they are all below
// 0x80, a-z to A-Z; false, with nothing written, when one is not.
inline bool upper_ascii_16(const char* in, char* to) {
  Bytes16 bytes;
  std::memcpy(&bytes, in, 16);
  std::uint64_t halves[2];
  std::memcpy(halves, &bytes, 16);
  if ((halves[0] | halves[1]) & 0x8080808080808080u) return false;
  // Below 0x80 the signed comparisons are the plain ones.
  typedef signed char Signed16 __attribute__((vector_size(16)));
  const Signed16 s = reinterpret_cast<Signed16>(bytes);
  const Bytes16 lower = reinterpret_cast<Bytes16>((s >= 'a') & (s <= 'z'));
  bytes -= lower & 0x20;
  std::memcpy(to, &bytes, 16);
  return true;
}

// `text` upper-cased through `table` into `out`: sixteen bytes at a time while
// they are all below 0x80 (the last sixteen overlapping the ones before), byte
// by byte through the table otherwise.
void upper_into(std::string& out, std::string_view text, const UpperTable& table) {
  out.resize(text.size());
  const char* in = text.data();
  char* to = out.data();
  const std::size_t n = text.size();
  const auto by_table = [&](std::size_t from, std::size_t end) {
    for (std::size_t k = from; k < end; ++k) to[k] = static_cast<char>(table.map[static_cast<unsigned char>(in[k])]);
  };
  if (!table.ascii_plain || n < 16) return by_table(0, n);
  for (std::size_t i = 0;; i += 16) {
    if (i + 16 > n) i = n - 16;  // the last block overlaps: the same bytes give the same result
    if (!upper_ascii_16(in + i, to + i)) by_table(i, i + 16);
    if (i + 16 == n) return;
  }
}

// Where in the sixteen bytes at `p` the first `a` or `b` is, or 16.
inline std::size_t first_of_either_16(const char* p, unsigned char a, unsigned char b) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, 16);
  const Bytes16 hits = reinterpret_cast<Bytes16>((bytes == a) | (bytes == b));  // 0xFF where one is
  std::uint64_t halves[2];
  std::memcpy(halves, &hits, 16);
  if ((halves[0] | halves[1]) == 0) return 16;
  if constexpr (std::endian::native == std::endian::little) {
    return halves[0] != 0 ? static_cast<std::size_t>(std::countr_zero(halves[0])) / 8
                          : 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
  }
  for (std::size_t k = 0;; ++k)
    if (static_cast<unsigned char>(p[k]) == a || static_cast<unsigned char>(p[k]) == b) return k;
}

// The first of the `n` bytes at `p` that is `a` or `b`, or nullptr: sixteen
// bytes at a time, the last sixteen overlapping the ones before, one pass for
// both (two memchr calls would each read the whole field when neither
// occurs, as in most records).
[[gnu::always_inline]] inline const char* find_either(const char* p, std::size_t n, unsigned char a, unsigned char b) {
  if (n < 16) {
    for (std::size_t k = 0; k < n; ++k)
      if (static_cast<unsigned char>(p[k]) == a || static_cast<unsigned char>(p[k]) == b) return p + k;
    return nullptr;
  }
  for (std::size_t i = 0;; i += 16) {
    if (i + 16 > n) i = n - 16;  // the bytes it shares with the block before hold neither
    const std::size_t k = first_of_either_16(p + i, a, b);
    if (k < 16) return p + i + k;
    if (i + 16 == n) return nullptr;
  }
}

// Whether `needle` occurs in `text` upper-cased through `table`, found without
// upper-casing the text: each byte that upper-cases to the needle's first is
// looked for (memchr for one, find_either for two), and the rest of the
// needle is compared through the table where one is found. For a needle whose
// first byte has at most max_sources bytes upper-cased to it.
[[gnu::always_inline]] inline bool found_upper_cased(std::string_view needle, std::string_view text,
                                                     const UpperTable& table) {
  if (needle.empty() || needle.size() > text.size()) return false;
  const unsigned char first = static_cast<unsigned char>(needle[0]);
  const std::size_t count = table.source_count[first];
  if (count == 0) return false;
  const unsigned char a = table.sources[first][0], b = count > 1 ? table.sources[first][1] : a;
  const char* const begin = text.data();
  const std::size_t starts = text.size() - needle.size() + 1;  // where a match may begin
  for (std::size_t from = 0; from < starts;) {
    const char* at = a == b ? static_cast<const char*>(std::memchr(begin + from, a, starts - from))
                            : find_either(begin + from, starts - from, a, b);
    if (!at) return false;
    std::size_t k = 1;
    while (k < needle.size() && table.map[static_cast<unsigned char>(at[k])] == static_cast<unsigned char>(needle[k]))
      ++k;
    if (k == needle.size()) return true;
    from = static_cast<std::size_t>(at - begin) + 1;
  }
  return false;
}

// The current record's text of a name or ALIAS->NAME node, when it is a
// character field.
[[gnu::always_inline]] inline std::optional<std::string_view> field_text(const Node& n) {
  FieldAccess* fields = field_access();
  if (!fields) return std::nullopt;
  const FieldAccess::Slot& slot = field_slot(n, *fields);
  if (slot.kind != FieldAccess::Slot::Kind::field) return std::nullopt;
  return fields->slot_text(slot.index);
}

// What an operand gives, as UPPER() would give it.
[[gnu::always_inline]] inline std::optional<std::string_view> operand_text(const Node& n) {
  switch (n.operand) {
    case TextOperand::constant: return std::string_view(n.constant_text);
    case TextOperand::field: return field_text(n);
    case TextOperand::upper_field: {
      const std::optional<std::string_view> text = field_text(*n.kids[0]);
      if (!text) return std::nullopt;
      const CodePage& page = text_page();
      if (page.multibyte())
        n.upper_buffer = page.upper(*text);
      else
        upper_into(n.upper_buffer, *text, upper_table(page));
      return std::string_view(n.upper_buffer);
    }
    case TextOperand::none: break;
  }
  return std::nullopt;
}

}  // namespace

void choose_fast_paths(Node& root) {
  for (const NodePtr& kid : root.kids) choose_fast_paths(*kid);
  switch (root.kind) {
    case Kind::not_: root.fast = root.kids.size() == 1 && root.kids[0]->fast; return;
    case Kind::and_:
    case Kind::or_: root.fast = root.kids.size() == 2 && root.kids[0]->fast && root.kids[1]->fast; return;
    default: break;
  }
  if (!takes_texts(root.kind) || root.kids.size() != 2) return;
  const TextOperand left = operand_shape(*root.kids[0]);
  const TextOperand right = operand_shape(*root.kids[1]);
  if (left == TextOperand::none || right == TextOperand::none) return;
  for (const NodePtr& kid : root.kids) {
    kid->operand = kid == root.kids[0] ? left : right;
    if (kid->operand == TextOperand::constant) kid->constant_text = kid->constant.text();
  }
  root.fast = true;
}

std::optional<bool> fast_verdict(const Node& n) {
  switch (n.kind) {
    case Kind::not_: {
      const std::optional<bool> verdict = fast_verdict(*n.kids[0]);
      if (!verdict) return std::nullopt;
      return !*verdict;
    }
    // As the general evaluator: the right side only when the left does not
    // decide. Without a verdict on either side the general evaluator takes
    // the node, the left side again included.
    case Kind::and_:
    case Kind::or_: {
      const std::optional<bool> left = fast_verdict(*n.kids[0]);
      if (!left) return std::nullopt;
      if (*left == (n.kind == Kind::or_)) return left;
      return fast_verdict(*n.kids[1]);
    }
    default: break;
  }
  const std::optional<std::string_view> left = operand_text(*n.kids[0]);
  if (!left) return std::nullopt;
  if (n.kind == Kind::contains && n.kids[1]->operand == TextOperand::upper_field) {
    // A $ UPPER(FIELD) on a one-byte page, or of a text of bytes below 0x80
    // in UTF-8: searched for in the field as it is. (In UTF-8 upper case
    // keeps each character's length, so no other character becomes one of
    // those bytes, and such bytes match only where characters start and end.)
    const std::optional<std::string_view> text = field_text(*n.kids[1]->kids[0]);
    if (!text) return std::nullopt;
    const CodePage& page = text_page();
    if (left->empty()) return false;
    if (!page.multibyte() || (page.utf8() && all_ascii(*left))) {
      const UpperTable& table = upper_table(page);
      if (table.source_count[static_cast<unsigned char>(left->front())] <= max_sources)
        return found_upper_cased(*left, *text, table);
    }
  }
  const std::optional<std::string_view> right = operand_text(*n.kids[1]);
  if (!right) return std::nullopt;
  return compare_texts(n.kind, *left, *right);
}

const FieldAccess::Slot& field_slot(const Node& n, FieldAccess& fields) {
  const std::uint64_t generation = fields.generation();
  if (n.slot_generation != generation) {
    n.slot = fields.find_field(n.alias, n.name);
    n.slot_generation = generation;
  }
  return n.slot;
}

}  // namespace rt::expr

// Sorting keys as numbers: the eight bytes after the bytes every key shares
// ("CUSTOMER " of "CUSTOMER 1234") as an unsigned number, the rest compared
// only when those are equal, the position last. Most comparisons end at the
// number, and an item of the sort is sixteen bytes.
#include "runtime/index/key_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#include "runtime/index/large_buffer.hpp"

namespace rt::index {

namespace {

// The first `length` (up to 8) bytes at `key` as a big-endian number,
// zero-filled: numbers compare as the bytes do. `readable`: the bytes that
// may be read from `key` (eight read at once where there are eight).
std::uint64_t prefix_of(const char* key, std::size_t length, std::size_t readable) {
  if (length == 0) return 0;
  if (readable >= 8 && std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, key, 8);
    v = __builtin_bswap64(v);
    return length >= 8 ? v : v & ~(~std::uint64_t{0} >> (8 * length));
  }
  unsigned char b[8] = {};
  std::memcpy(b, key, std::min<std::size_t>(length, 8));
  std::uint64_t v = 0;
  for (unsigned char c : b) v = v << 8 | c;
  return v;
}

struct Item {
  std::uint64_t high;
  std::uint32_t index;
};

// Runs work(p) for p = 0 .. parts - 1, each on its own thread but the first.
template <class Work>
void side_by_side(std::size_t parts, const Work& work) {
  std::vector<std::jthread> threads;
  for (std::size_t p = 1; p < parts; ++p) threads.emplace_back([&work, p] { work(p); });
  work(0);
}

// One piece of a merge: a[a_from, a_to) and b[b_from, b_to) into out + a_from + b_from.
struct Piece {
  const Item *a, *b;
  Item* out;
  std::size_t a_from, a_to, b_from, b_to;
};

// The merge of the sorted runs a and b into `out` cut into `pieces`: a cut
// evenly, b where each cut's item would go. No two items are equal (the
// position decides last), so each piece holds exactly its share.
template <class Before>
void cut_merge(const Item* a, std::size_t na, const Item* b, std::size_t nb, Item* out, std::size_t pieces,
               const Before& before, std::vector<Piece>& to_do) {
  std::size_t a_from = 0, b_from = 0;
  for (std::size_t k = 1; k <= pieces; ++k) {
    const std::size_t a_to = k == pieces ? na : na * k / pieces;
    const std::size_t b_to =
        k == pieces || a_to >= na ? nb
                                  : static_cast<std::size_t>(std::lower_bound(b + b_from, b + nb, a[a_to], before) - b);
    to_do.push_back({a, b, out, a_from, a_to, b_from, b_to});
    a_from = a_to, b_from = b_to;
  }
}

}  // namespace

std::vector<std::uint32_t> key_order(std::string_view bytes, std::size_t length, bool descending, bool unique) {
  const std::size_t n = length == 0 ? 0 : bytes.size() / length;
  const char* const keys = bytes.data();
  constexpr std::size_t small = 1 << 16;
  const std::size_t parts =
      n < small ? 1 : std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::size_t> bounds;
  for (std::size_t p = 0; p <= parts; ++p) bounds.push_back(n * p / parts);

  // The bytes every key shares with the first.
  std::vector<std::size_t> shared_in(parts, length);
  side_by_side(parts, [&](std::size_t p) {
    std::size_t& shared = shared_in[p];
    for (std::size_t i = std::max<std::size_t>(bounds[p], 1); i < bounds[p + 1] && shared > 0; ++i)
      while (shared > 0 && std::memcmp(keys, keys + i * length, shared) != 0) --shared;
  });
  const std::size_t from = n < 2 ? 0 : *std::min_element(shared_in.begin(), shared_in.end());
  const std::size_t after = std::min(length, from + 8);

  auto rest = [&](const Item& a, const Item& b) {
    return after >= length ? 0 : std::memcmp(keys + a.index * length + after, keys + b.index * length + after, length - after);
  };
  auto order = [&](const Item& a, const Item& b) {
    if (a.high != b.high) return (a.high < b.high) ? -1 : 1;
    return rest(a, b);
  };
  const auto before = [&](const Item& a, const Item& b) {
    const int c = order(a, b);
    if (c != 0) return descending ? c > 0 : c < 0;
    return a.index < b.index;
  };

  // Each part made and sorted on its own thread, then merged two by two into
  // the other buffer, every level with all the threads.
  const LargeArray<Item> first(n), second(parts > 1 ? n : 0);
  side_by_side(parts, [&](std::size_t p) {
    Item* items = first.data();
    for (std::size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
      const char* key = keys + i * length;
      items[i] = {prefix_of(key + from, length - from, bytes.size() - (i * length + from)), static_cast<std::uint32_t>(i)};
    }
    std::sort(items + bounds[p], items + bounds[p + 1], before);
  });
  Item* in = first.data();
  Item* out = second.data();
  for (std::size_t width = 1; width < parts; width *= 2) {
    const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
    std::vector<Piece> to_do;
    for (std::size_t p = 0; p < parts; p += 2 * width) {
      const std::size_t begin = bounds[p], middle = bounds[std::min(parts, p + width)],
                        end = bounds[std::min(parts, p + 2 * width)];
      cut_merge(in + begin, middle - begin, in + middle, end - middle, out + begin,
                std::max<std::size_t>(1, parts / pairs), before, to_do);
    }
    side_by_side(to_do.size(), [&](std::size_t k) {
      const Piece& c = to_do[k];
      std::merge(c.a + c.a_from, c.a + c.a_to, c.b + c.b_from, c.b + c.b_to, c.out + c.a_from + c.b_from, before);
    });
    std::swap(in, out);
  }

  std::vector<std::uint32_t> positions;
  positions.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (unique && i > 0 && order(in[i], in[i - 1]) == 0) continue;
    positions.push_back(in[i].index);
  }
  return positions;
}

}  // namespace rt::index

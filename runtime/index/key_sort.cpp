// Sorting keys as numbers: the eight bytes after the bytes every key shares
// ("CUSTOMER " of "CUSTOMER 1234") as an unsigned number, the rest compared
// only when those are equal, the position last. Most comparisons end at the
// number, and an item of the sort is sixteen bytes.
#include "runtime/index/key_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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

// Runs work(p) for p = 0 .. parts - 1, each on its own thread but the first;
// a part whose thread cannot be had (a limit on threads) is run here.
template <class Work>
void side_by_side(std::size_t parts, const Work& work) {
  std::vector<std::jthread> threads;
  std::vector<std::size_t> here = {0};
  for (std::size_t p = 1; p < parts; ++p) {
    try {
      threads.emplace_back([&work, p] { work(p); });
    } catch (const std::system_error&) {
      here.push_back(p);
    }
  }
  for (std::size_t p : here) work(p);
}

// `n` keys cut into parts of near equal size, one for a small set, up to four
// for a large one: the first position of each part, and n after the last.
std::vector<std::size_t> part_bounds(std::size_t n) {
  constexpr std::size_t small = 1 << 16;
  const std::size_t parts =
      n < small ? 1 : std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::size_t> bounds;
  for (std::size_t p = 0; p <= parts; ++p) bounds.push_back(n * p / parts);
  return bounds;
}

// The keys as the sort sees them: `count` keys of `length` bytes each, one
// after the other.
struct Keys {
  Keys(std::string_view bytes, std::size_t key_length)
      : data(bytes.data()), size(bytes.size()), length(key_length), count(length == 0 ? 0 : size / length) {}
  const char* key(std::size_t i) const { return data + i * length; }

  const char* data;
  std::size_t size;
  std::size_t length;
  std::size_t count;
};

// The number of bytes every key shares with the first, each part's keys
// compared on their own thread.
std::size_t shared_bytes(const Keys& keys, const std::vector<std::size_t>& bounds) {
  const std::size_t parts = bounds.size() - 1;
  std::vector<std::size_t> shared_in(parts, keys.length);
  side_by_side(parts, [&](std::size_t p) {
    std::size_t& shared = shared_in[p];
    for (std::size_t i = std::max<std::size_t>(bounds[p], 1); i < bounds[p + 1] && shared > 0; ++i)
      while (shared > 0 && std::memcmp(keys.data, keys.key(i), shared) != 0) --shared;
  });
  return keys.count < 2 ? 0 : *std::min_element(shared_in.begin(), shared_in.end());
}

// The order of two items: by their number, then by the bytes after it, then
// by their position (whichever way the keys go).
class Before {
 public:
  Before(const Keys& keys, std::size_t from, bool descending)
      : keys_(keys.data), length_(keys.length), after_(std::min(keys.length, from + 8)), descending_(descending) {}
  bool operator()(const Item& a, const Item& b) const {
    const int c = order(a, b);
    if (c != 0) return descending_ ? c > 0 : c < 0;
    return a.index < b.index;
  }

 private:
  int order(const Item& a, const Item& b) const {
    if (a.high != b.high) return (a.high < b.high) ? -1 : 1;
    return rest(a, b);
  }
  int rest(const Item& a, const Item& b) const {
    if (after_ >= length_) return 0;
    return std::memcmp(keys_ + a.index * length_ + after_, keys_ + b.index * length_ + after_, length_ - after_);
  }

  const char* keys_;
  std::size_t length_;
  std::size_t after_;
  bool descending_;
};

// Each part's items made (the number of the key's bytes from `from`, its
// position) and sorted, on its own thread.
void sort_parts(const Keys& keys, std::size_t from, const std::vector<std::size_t>& bounds, const Before& before,
                const LargeArray<Item>& items) {
  side_by_side(bounds.size() - 1, [&](std::size_t p) {
    for (std::size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
      const char* key = keys.key(i);
      items[i] = {prefix_of(key + from, keys.length - from, keys.size - (i * keys.length + from)),
                  static_cast<std::uint32_t>(i)};
    }
    std::sort(items.data() + bounds[p], items.data() + bounds[p + 1], before);
  });
}

// cut[p][q]: where piece q of the merge begins in sorted part p. The pieces
// are cut at items of a sample of every part.
std::vector<std::vector<std::size_t>> merge_cuts(const LargeArray<Item>& items, const std::vector<std::size_t>& bounds,
                                                 const Before& before) {
  const std::size_t parts = bounds.size() - 1;
  constexpr std::size_t per_part = 64;
  std::vector<Item> sample;
  for (std::size_t p = 0; p < parts; ++p)
    for (std::size_t s = 0; s < per_part; ++s) {
      const std::size_t size = bounds[p + 1] - bounds[p];
      if (size > 0) sample.push_back(items[bounds[p] + s * size / per_part]);
    }
  std::sort(sample.begin(), sample.end(), before);
  std::vector<std::vector<std::size_t>> cut(parts, std::vector<std::size_t>(parts + 1));
  for (std::size_t p = 0; p < parts; ++p) {
    cut[p][0] = bounds[p];
    cut[p][parts] = bounds[p + 1];
    for (std::size_t q = 1; q < parts; ++q)
      cut[p][q] = static_cast<std::size_t>(std::lower_bound(items.data() + cut[p][q - 1], items.data() + bounds[p + 1],
                                                            sample[q * sample.size() / parts], before) -
                                           items.data());
  }
  return cut;
}

// The sorted parts merged into the positions, in as many pieces side by
// side, each piece of the parts' items between its cuts, written after the
// items of all the parts before its cuts.
std::vector<std::uint32_t> merge_parts(const LargeArray<Item>& items, const std::vector<std::size_t>& bounds,
                                       const Before& before) {
  const std::size_t parts = bounds.size() - 1;
  const std::vector<std::vector<std::size_t>> cut = merge_cuts(items, bounds, before);
  std::vector<std::uint32_t> positions(items.size());
  side_by_side(parts, [&](std::size_t q) {
    std::size_t out = 0;
    std::vector<std::size_t> head(parts), end(parts);
    for (std::size_t p = 0; p < parts; ++p) out += cut[p][q] - bounds[p], head[p] = cut[p][q], end[p] = cut[p][q + 1];
    for (;;) {
      std::size_t least = parts;
      for (std::size_t p = 0; p < parts; ++p)
        if (head[p] < end[p] && (least == parts || before(items[head[p]], items[head[least]]))) least = p;
      if (least == parts) return;
      positions[out++] = items[head[least]++].index;
    }
  });
  return positions;
}

// Of each run of equal keys, the first kept: equal keys are equal in all their bytes.
void keep_first_of_each_key(const Keys& keys, std::vector<std::uint32_t>& positions) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (i == 0 || std::memcmp(keys.key(positions[i]), keys.key(positions[kept - 1]), keys.length) != 0)
      positions[kept++] = positions[i];
  positions.resize(kept);
}

}  // namespace

std::vector<std::uint32_t> key_order(std::string_view bytes, std::size_t length, bool descending, bool unique) {
  const Keys keys(bytes, length);
  const std::vector<std::size_t> bounds = part_bounds(keys.count);
  const std::size_t from = shared_bytes(keys, bounds);
  const Before before(keys, from, descending);
  const LargeArray<Item> items(keys.count);
  sort_parts(keys, from, bounds, before, items);
  std::vector<std::uint32_t> positions = merge_parts(items, bounds, before);
  if (unique) keep_first_of_each_key(keys, positions);
  return positions;
}

}  // namespace rt::index

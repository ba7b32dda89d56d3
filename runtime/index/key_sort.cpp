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

  // Each part made and sorted on its own thread.
  const LargeArray<Item> items(n);
  side_by_side(parts, [&](std::size_t p) {
    for (std::size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
      const char* key = keys + i * length;
      items[i] = {prefix_of(key + from, length - from, bytes.size() - (i * length + from)), static_cast<std::uint32_t>(i)};
    }
    std::sort(items.data() + bounds[p], items.data() + bounds[p + 1], before);
  });

  // Then the sorted parts merged into the positions, in as many pieces side
  // by side: the pieces cut at items of a sample of every part, each piece
  // of the parts' items before its cut and from the cut before.
  constexpr std::size_t per_part = 64;
  std::vector<Item> sample;
  for (std::size_t p = 0; p < parts; ++p)
    for (std::size_t s = 0; s < per_part; ++s) {
      const std::size_t size = bounds[p + 1] - bounds[p];
      if (size > 0) sample.push_back(items[bounds[p] + s * size / per_part]);
    }
  std::sort(sample.begin(), sample.end(), before);
  // cut[p][q]: where piece q begins in part p.
  std::vector<std::vector<std::size_t>> cut(parts, std::vector<std::size_t>(parts + 1));
  for (std::size_t p = 0; p < parts; ++p) {
    cut[p][0] = bounds[p];
    cut[p][parts] = bounds[p + 1];
    for (std::size_t q = 1; q < parts; ++q)
      cut[p][q] = static_cast<std::size_t>(std::lower_bound(items.data() + cut[p][q - 1], items.data() + bounds[p + 1],
                                                            sample[q * sample.size() / parts], before) -
                                           items.data());
  }
  std::vector<std::uint32_t> positions(n);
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

  if (unique) {  // the first of each key: equal keys are equal in all their bytes
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (i == 0 || std::memcmp(keys + std::size_t{positions[i]} * length, keys + std::size_t{positions[kept - 1]} * length,
                                length) != 0)
        positions[kept++] = positions[i];
    positions.resize(kept);
  }
  return positions;
}

}  // namespace rt::index

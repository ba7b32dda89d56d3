// The order of keys against a plain stable sort of them: sets small enough to
// sort in one part and large enough to sort in four and merge, keys that
// share a prefix (or share it only in the first part), that differ only past
// their first eight bytes, that are
// shorter than eight bytes, many equal; ascending, descending, unique.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "runtime/index/key_sort.hpp"

namespace {

// `count` keys of `length` bytes: a shared start, then a few letters from a
// small alphabet (so that many are equal), the rest blank but for a letter
// now and then at the far end. The keys at `odd` start with another letter
// each: none of the start is shared then.
std::string make_keys(std::size_t count, std::size_t length, std::size_t shared, unsigned seed,
                      const std::vector<std::size_t>& odd) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key(length, ' ');
    for (std::size_t k = 0; k < length; ++k) {
      if (k < shared) key[k] = 'S';
      else if (k < shared + 3) key[k] = "ABCz\xe9"[random() % 5];
      else if (k + 1 == length && random() % 4 == 0) key[k] = static_cast<char>('a' + random() % 3);
    }
    bytes += key;
  }
  for (std::size_t i = 0; i < odd.size(); ++i) bytes[odd[i] * length] = static_cast<char>('R' + 2 * (i % 2));
  return bytes;
}

std::vector<std::uint32_t> plain_order(const std::string& bytes, std::size_t length, bool descending, bool unique) {
  std::vector<std::uint32_t> order(bytes.size() / length);
  std::iota(order.begin(), order.end(), 0u);
  const auto compare = [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(bytes.data() + a * length, bytes.data() + b * length, length);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = compare(a, b);
    return descending ? c > 0 : c < 0;
  });
  if (unique)
    order.erase(std::unique(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) == 0; }),
                order.end());
  return order;
}

TEST(KeyOrder, IsTheStableSortOfTheKeysBytes) {
  struct Set {
    std::size_t count, length, shared;
    std::vector<std::size_t> odd = {};
  };
  // The last sets share a start in their first part only: keys of the later
  // parts, sorted on their own threads, break it.
  const Set sets[] = {{0, 10, 0},      {1, 10, 0},     {7, 3, 0},       {90000, 5, 5},   {5000, 30, 9},
                      {200003, 30, 9}, {150000, 6, 2}, {100000, 40, 20}, {70001, 8, 0},
                      {70000, 20, 12, {69999}}, {70000, 12, 10, {40000, 52500, 69000}}};
  unsigned seed = 1;
  for (const Set& set : sets) {
    const std::string bytes = make_keys(set.count, set.length, set.shared, seed++, set.odd);
    for (const bool descending : {false, true})
      for (const bool unique : {false, true}) {
        const std::string what = std::to_string(set.count) + " keys of " + std::to_string(set.length) +
                                 (set.odd.empty() ? "" : " whose start is broken past the first part") +
                                 (descending ? " descending" : "") + (unique ? " unique" : "");
        EXPECT_EQ(rt::index::key_order(bytes, set.length, descending, unique),
                  plain_order(bytes, set.length, descending, unique))
            << what;
      }
  }
}

}  // namespace

// Fuzz target: the key decoder fed the input in chunks. Each chunk is led by a
// control byte: low nibble + 1 = its length, high nibble x 10 ms = the time that
// passed before it. Cutting the bytes into chunks that arrive at one instant
// must not change the keys; with time passing, only crashes are looked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/terminal/key_decoder.hpp"

namespace {

struct Chunk {
  std::string_view bytes;
  int gap_ms;
};

std::vector<Chunk> chunks(std::string_view in) {
  std::vector<Chunk> out;
  while (!in.empty()) {
    auto control = static_cast<std::uint8_t>(in.front());
    in.remove_prefix(1);
    std::size_t length = std::min<std::size_t>((control & 0x0F) + 1, in.size());
    out.push_back({in.substr(0, length), (control >> 4) * 10});
    in.remove_prefix(length);
  }
  return out;
}

void append(std::vector<int>& to, const std::vector<int>& keys) { to.insert(to.end(), keys.begin(), keys.end()); }

void check_wait(const rt::KeyDecoder& decoder, std::int64_t now) {
  std::optional<int> wait = decoder.ms_until_timeout(now);
  if (wait && (*wait < 0 || *wait > 50)) {
    std::fprintf(stderr, "ms_until_timeout gave %d\n", *wait);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Chunk> parts = chunks(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string joined;
  for (const Chunk& c : parts) joined += c.bytes;

  // At one instant: whole, then in chunks.
  rt::KeyDecoder whole;
  std::vector<int> expected = whole.feed(joined, 0);
  append(expected, whole.timeout(1000));
  rt::KeyDecoder cut;
  std::vector<int> got;
  for (const Chunk& c : parts) append(got, cut.feed(c.bytes, 0));
  append(got, cut.timeout(1000));
  if (got != expected) {
    std::fprintf(stderr, "chunked feeding gave %zu keys, whole feeding %zu\n", got.size(), expected.size());
    std::abort();
  }

  // With time passing between the chunks.
  rt::KeyDecoder timed;
  std::int64_t now = 0;
  for (const Chunk& c : parts) {
    now += c.gap_ms;
    check_wait(timed, now);
    timed.feed(c.bytes, now);
    check_wait(timed, now);
  }
  now += 1000;
  timed.timeout(now);
  if (timed.ms_until_timeout(now)) {
    std::fprintf(stderr, "a partial sequence is still pending after its wait\n");
    std::abort();
  }
  return 0;
}

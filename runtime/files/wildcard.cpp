// Wildcard matching: linear backtracking on the last "*" seen, so a pattern of
// many stars cannot take exponential time.
#include "runtime/files/wildcard.hpp"

namespace rt::dbf {

namespace {

// Folds ASCII a to z only, whatever the locale; other bytes must match exactly.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and retry: "*AB" on "AAB" fails at the second A,
      // restarts at n = 1 and matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Whatever is left needs characters the name no longer has: "AB?" fails on "AB".
  return p == pattern.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob(pattern, name)) return true;
  // The length test must come first: on a shorter pattern size() - 2 would wrap and substr would
  // throw.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace rt::dbf

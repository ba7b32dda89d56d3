// The ways a search text finds its matches in a field: exactly (the plain
// way), with letters in either case, as whole words only, or as a pattern.
// The pass asks one Matcher for every record's new value and never knows
// which one it has; the texts it hands in are in the table's code page.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/codepage/codepage.hpp"

namespace app {

// The ways chosen besides Literal; none of them: plain matching.
struct MatchWays {
  bool ignore_case = false;
  bool whole_words = false;
  bool pattern = false;
  bool any() const { return ignore_case || whole_words || pattern; }
};

// "Ignore case, Whole words, Pattern" (those chosen); empty for none.
std::string ways_named(const MatchWays& ways);

class Matcher {
 public:
  virtual ~Matcher() = default;
  // Writes into `out` (its capacity reused) the field's bytes with every match
  // of `search` replaced by `replacement`, left to right and never
  // overlapping, cut at `width` bytes before a whole character. False, with
  // `out` as it was, when nothing matches or the search is empty.
  virtual bool replace(std::string& out, std::string_view field, std::string_view search,
                       std::string_view replacement, std::size_t width) = 0;
  // Whether the last new value was cut at the width.
  bool cut() const { return cut_; }

 protected:
  bool cut_ = false;
};

// The matcher of the ways chosen, for text in `page`.
std::unique_ptr<Matcher> make_matcher(const MatchWays& ways, const rt::CodePage& page);

// Why a pattern (in `page`) cannot be used, with the library's reason, or why
// the replacement names a group the pattern does not have; none when both
// can be used. A pattern that is a literal expression is thrown out as an
// rt::Error on its first record instead.
std::optional<std::string> pattern_fault(std::string_view pattern, std::string_view replacement,
                                         bool ignore_case, const rt::CodePage& page);

}  // namespace app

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
#include <vector>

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

// Where one replacement went: the match in the old value and what took its
// place in the new one, as byte offsets and lengths.
struct Mark {
  std::size_t old_at = 0, old_size = 0;
  std::size_t new_at = 0, new_size = 0;
};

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
  // From now on each replace keeps where it replaced, left to right, in
  // `marks` (none: they are not kept, which is the pass's own way and costs
  // nothing). A replacement the cut at the width reached is marked as far as it
  // stayed.
  void keep_marks(std::vector<Mark>* marks) { marks_ = marks; }
  const std::vector<Mark>* marks() const { return marks_; }

 protected:
  bool cut_ = false;
  std::vector<Mark>* marks_ = nullptr;
  void start_marks() const {
    if (marks_) marks_->clear();
  }
  void mark(std::size_t old_at, std::size_t old_size, std::size_t new_at, std::size_t new_size) const {
    if (marks_) marks_->push_back({old_at, old_size, new_at, new_size});
  }
  // The marks of a new value of `size` bytes, after its cut.
  void end_marks(std::size_t size) const;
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

// The options of the search in the screens: F2 in the search form opens a
// small form of Yes/No entries, the ways of matching (Ignore case, Whole
// words, Pattern) and how the pass goes (Show the changes first, Ask at each
// change); while any is on, a line under the search form names them; a line
// of its own says that F2 holds them. The choice lives in variables of the
// main procedure, so the next turn starts from it.
#pragma once

#include "app/job/matchers.hpp"
#include "runtime/lang/value.hpp"

namespace app {

inline constexpr int ways_key = -1;  // F2

// The ways chosen so far (none before the first F2).
MatchWays screen_ways();

// How the pass goes, as chosen so far (neither before the first F2).
struct ScreenOptions {
  bool show_first = false;  // a pass that writes nothing first, and its changes to look at
  bool ask_each = false;    // each change asked about before it is written
};
ScreenOptions screen_pass_options();

// While the search form reads: F2 bound, its hint and the line shown; then
// none of them.
class WaysKey {
 public:
  WaysKey();
  ~WaysKey();
  WaysKey(const WaysKey&) = delete;
  WaysKey& operator=(const WaysKey&) = delete;

 private:
  rt::Value hint_hidden_;  // what the hint covers
};

}  // namespace app

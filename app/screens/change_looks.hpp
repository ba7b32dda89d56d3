// The looks at the changes around a pass on the screen: the words of the box
// over the changes a look first found, and over those a pass made; and F3
// beside the question after the pass, which opens the latter.
#pragma once

#include "app/job/change_list.hpp"
#include "app/job/change_store.hpp"
#include "app/job/pass_engine.hpp"
#include "app/screens/change_view.hpp"

namespace app {

inline constexpr int look_key = -2;  // F3
// The changes a pass keeps for F3 after it: the first ones, so that keeping
// them costs the pass the same on a table of any size (a look at the changes
// first keeps them all).
inline constexpr std::uint64_t kept_after_pass = 10000;

// The summary's last line while F3 can be pressed.
inline constexpr const char* look_key_line = "F3 = Look at the changes made";

// "37 records would change (2 of them cut at the field's width)" and the keys
// of a look first.
BrowseTexts looked_texts(const PassTally& tally, const ChangeStore& found);

// While the question after the pass waits: F3 opens the box over `made`,
// whose values are of code page `page` (none: F3 does nothing).
class LookKey {
 public:
  LookKey(const ChangeStore* made, const rt::CodePage& page);
  ~LookKey();
  LookKey(const LookKey&) = delete;
  LookKey& operator=(const LookKey&) = delete;
};

}  // namespace app

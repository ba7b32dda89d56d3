// Changes to look at one by one, as the screens' box of changes scrolls
// through them: those a pass that writes nothing would make, or those a pass
// just made. A list may be longer than memory holds: each change is read
// when it is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/job/matchers.hpp"

namespace app {

// One change, as it is kept: the record, whether it is marked deleted and
// whether the new value was cut at the field's width, the old and new value
// (a character field's without its trailing blanks, a memo's whole) in the
// table's code page, and where each replacement went.
struct StoredChange {
  std::uint32_t record = 0;
  bool deleted = false;
  bool cut = false;
  std::string before, after;
  std::vector<Mark> marks;
};

class ChangeList {
 public:
  virtual ~ChangeList() = default;
  // How many changes the list holds.
  virtual std::uint64_t size() const = 0;
  // The change at `index` (0 to size() - 1); raises rt::Error when it cannot
  // be read back.
  virtual StoredChange at(std::uint64_t index) const = 0;
};

}  // namespace app

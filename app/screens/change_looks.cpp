// The words of the boxes of changes, and F3 beside the question after a pass.
#include "app/screens/change_looks.hpp"

#include <string>

#include "app/job/summary.hpp"
#include "runtime/ui/ui.hpp"

namespace app {

namespace {

// Only exactly 1 takes the singular, so 0 gives "0 records" and 1234 gives "1,234 records".
std::string records(std::uint64_t n) { return grouped(n) + (n == 1 ? " record" : " records"); }

// The words of the box over the changes a pass made.
BrowseTexts made_texts(const ChangeStore& made) {
  std::string heading = records(made.offered()) + " changed";
  // The heading counts the changes offered, the box lists those kept: 12,000 offered with 10,000
  // kept reads "12,000 records changed (the first 10,000 shown)".
  if (made.left_out()) heading += " (the first " + grouped(made.size()) + " shown)";
  if (const std::optional<std::string> fault = made.fault()) heading += "; " + *fault;
  return {.heading = heading, .keys = "Enter or Esc = close", .empty = "No record was changed"};
}

}  // namespace

BrowseTexts looked_texts(const PassTally& tally, const ChangeStore& found) {
  std::string heading = records(tally.changed) + " would change";
  if (tally.cut > 0) heading += " (" + grouped(tally.cut) + " of them cut at the field's width)";
  if (tally.stopped)
    heading += "; the look stopped after record " + grouped(tally.last_record) + " of " + grouped(tally.record_count);
  if (const std::optional<std::string> fault = found.fault()) heading += "; " + *fault;
  return {.heading = heading,
          .keys = "Enter = Replace all   Esc = Back to the form",
          .empty = "No record would change"};
}

LookKey::LookKey(const ChangeStore* made, const rt::CodePage& page) {
  if (!made) return;
  // The block holds its own copy of the page but only a pointer to the store, so the store must
  // outlive this object. The heading is built anew at each F3.
  rt::ui().menu_other_key = [made, page](int key) {
    if (key == look_key) browse_changes(*made, made_texts(*made), page);
  };
}

// Clears the handler even when the constructor set none; one set earlier is not put back.
LookKey::~LookKey() { rt::ui().menu_other_key = nullptr; }

}  // namespace app

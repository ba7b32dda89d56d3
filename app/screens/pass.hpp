// The replace pass: every visible record of the open table, from the top, gets
// the search text in the chosen character field replaced, the new value shown
// in a box in the middle of the screen and written back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/job/pass_engine.hpp"

namespace app {

// The tilde rule: trailing blanks removed, then every "~" made a blank.
std::string tilde_rule(std::string_view text);

// The progress box's reference columns for a field width: TC and BC, and the
// width the box is laid out for (at most 73, so box and shadow stay on screen).
struct Geometry {
  int tc = 0;
  int bc = 0;
  int shown_width = 0;
};
Geometry progress_geometry(int field_width);

enum class PassEnd { finished, stopped_by_user, failed };

struct PassOutcome {
  PassEnd end = PassEnd::finished;
  PassTally tally;
  // The backup could not be made before the first write: nothing was
  // written, the table is closed, and the fault is the caller's to tell.
  std::optional<rt::Error> backup_fault;
};

// How a pass goes on the screen.
struct PassSetup {
  bool dry_run = false;   // a look at the changes first: nothing is written
  bool ask_each = false;  // each change is asked about before it is written
  ChangeLog* changes = nullptr;  // every change counted goes here, if anywhere
  // Made before the first record is written (the backup); raises rt::Error
  // when it cannot be.
  std::function<void()> before_first_write;
};

// Runs the pass with FSEARCH, SVALUE, RVALUE and LITERAL as the search form
// left them. A fault of a literal expression (or of the filter) on a record
// stops the pass: the records done stay written, the table is closed and the
// fault is shown with the record's number.
PassOutcome replace_pass(const PassSetup& setup = {});

}  // namespace app

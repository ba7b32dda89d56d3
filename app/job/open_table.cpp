// Attempts at an exclusive open, each judged by NETERR() and by whether the
// work area now holds the table.
#include "app/job/open_table.hpp"

#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/value.hpp"

namespace app {

bool open_with_attempts(const std::string& table, const std::string& alias, int attempts, double wait_seconds) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    rt::DBUSEAREA({false, rt::Value(), table, alias.empty() ? rt::Value() : rt::Value(alias), false, false});
    // The flag alone would call an open that failed some other way a success.
    if (!rt::NETERR({}).logical() && rt::workarea().in_use()) return true;
    rt::clock().sleep_for(wait_seconds);
  }
  return false;
}

}  // namespace app

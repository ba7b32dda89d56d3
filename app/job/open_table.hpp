// Opening a table that another program may hold, for the job: a series of
// attempts half a second apart, nothing drawn and nothing asked. The screens
// ask the user after a failed series (toolkit's SNET_USE); the command says
// so and ends.
#pragma once

#include <string>

namespace app {

// Opens `table` in the current work area under `alias` for exclusive use,
// read and write: up to `attempts` attempts, each refused one followed by a
// wait of `wait_seconds` on the runtime's clock. True when the work area
// holds the table; false when another program held it every time. A failure
// other than a lock held elsewhere raises the runtime's error, as the open
// does.
bool open_with_attempts(const std::string& table, const std::string& alias, int attempts, double wait_seconds);

}  // namespace app

// SNET_USE: opening a table that other programs may hold, with a series of
// attempts a short wait apart and, when a series fails, the user's say on
// whether another series follows.
#pragma once

#include "runtime/lang/value.hpp"

namespace toolkit {

// SNET_USE(file, alias, exclusive, tries, interactive, question): true when the
// table is open in the current work area. Each attempt opens `file` there
// (for exclusive use when `exclusive` is true, else in the SET(8) mode; with
// `alias` unless it is empty); an attempt refused by a lock held elsewhere is
// followed by a wait of up to half a second that a key ends (and is used up
// by). After `tries` refused attempts, `interactive` asks MESSYN(question) and
// a yes starts a new series. A failure other than a lock held elsewhere
// raises the runtime's error, as the open does.
rt::Value SNET_USE(const rt::Args& args);

}  // namespace toolkit

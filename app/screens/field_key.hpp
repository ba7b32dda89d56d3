// The Alt-F key of the search-specification form: L_DB_LIST binds it before
// the form and unbinds it after; LIST_DB, its handler, offers the open table's
// fields and types the character field picked into the field-name entry.
#pragma once

#include "runtime/lang/value.hpp"

namespace app {

// L_DB_LIST(P1): true binds Alt-F (key code 289) to LIST_DB and gives true;
// anything else unbinds it and gives false.
rt::Value L_DB_LIST(const rt::Args& args);

// LIST_DB(routine, line, variable): acts only in the entry whose name ends in
// "V1"; shows the field list until a character field is picked (typed into the
// keyboard buffer with Enter) or the list is left with Esc.
rt::Value LIST_DB(const rt::Args& args);

}  // namespace app

// The code page a user names for every table (QUORVAN_CODEPAGE), over what
// the table's .cpg file and language driver say.
#pragma once

#include <string>

namespace app {

// QUORVAN_CODEPAGE, empty when unset.
std::string codepage_setting();

// Empty when the setting is unset or names a code page; otherwise what is
// wrong with it, for a message before the screens start.
std::string codepage_setting_fault();

}  // namespace app

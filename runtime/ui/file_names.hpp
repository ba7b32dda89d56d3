// The code page file names are shown in: the one the locale reads them in,
// wherever a name appears on the screen (the file list, the questions and
// messages about a table or its backup, the error report).
#pragma once

#include "runtime/codepage/codepage.hpp"

namespace rt {

// The locale's charset (nl_langinfo(CODESET)) as a code page; UTF-8 when the
// locale's charset is none this program converts (the C locale: names are
// then most likely UTF-8).
CodePage file_name_page();

}  // namespace rt

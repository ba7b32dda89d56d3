// The pick lists: the file list (POPEX) and the boxed list of texts (MCHOICE)
// with its key handler, and the small routines that feed them: STRIPSKEL for
// a wildcard's folder, FILLARR for field types and widths, ALENG for a count.
#pragma once

#include <string>
#include <string_view>

#include "runtime/codepage/codepage.hpp"
#include "runtime/lang/value.hpp"

namespace toolkit {

// POPEX(skeleton[, title]): the names of the files matching the wildcard in a
// boxed list headed "[" + title + "]" ("Select: " when the title is no text);
// the chosen name behind the wildcard's folder prefix, or "" for a blank
// wildcard, no match, or a list left without choosing. The cursor is on after.
rt::Value POPEX(const rt::Args& args);

// The code page the locale reads file names in (nl_langinfo(CODESET)); UTF-8
// when the locale's charset is none this program converts (the C locale).
rt::CodePage file_name_page();
// A file name as the file list shows it, in `page`: its characters as they
// are (control bytes show as the PC's glyphs), each byte that is no
// character of the page as \xNN.
std::string shown_file_name(std::string_view name, const rt::CodePage& page);

// STRIPSKEL(filespec): the text up to and including its last "/", "\" or ":";
// "" when it holds none of them.
rt::Value STRIPSKEL(const rt::Args& args);

// MCHOICE(array, top, left, bottom, right[, title[, alph_ret[, last_choic]]]):
// the position (from 1) of the item chosen from the array (or from the array
// held by the variable the text `array` names), 0 when none is chosen or there
// are no items. The box shrinks to the items; `bottom` is its lowest row. The
// cursor is on and the colour setting as before after the call. The items
// are CP437 text, or, given `page`, text of that code page.
rt::Value MCHOICE(const rt::Args& args);
rt::Value MCHOICE(const rt::Args& args, const rt::CodePage& page);

// S_MC_UDF_(modep): MCHOICE's key handler, called by the list chooser. Enter
// chooses, Esc leaves, a first letter jumps (and chooses, when ALPH_RET says
// so), and moving past either end goes round to the other. Reads FIRST_LTRS
// and ALPH_RET, the privates of the MCHOICE that runs it.
rt::Value S_MC_UDF_(const rt::Args& args);

// FILLARR(fieldnames, ftypes[, flengths[, fdecs]]): "". Stores the type letter
// of each name in ftypes and, when given, its width in flengths and its
// decimals in fdecs, in place.
rt::Value FILLARR(const rt::Args& args);

// ALENG(array): how many elements of the array are not NIL; 0 for no array.
rt::Value ALENG(const rt::Args& args);

}  // namespace toolkit

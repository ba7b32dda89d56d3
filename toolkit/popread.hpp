// POPREAD, the pop-up entry form: one to five labelled entries in a framed
// box, edited in one read straight into the caller's variables. VAR2CHAR and
// VARLEN, the text form of a value and its length, size the form's box.
#pragma once

#include "runtime/lang/value.hpp"

namespace toolkit {

// POPREAD(below, m1, @v1, p1 [, m2, @v2, p2 ...]): "". Each complete triple of
// prompt, variable (by reference) and picture is an entry, at most five; the
// entries stand under their prompts when `below` is true, beside them
// otherwise. A first triple whose prompt is a number places the box instead
// (top row, left column) when both its first values are numbers; its entries
// then start at triple 2. The box is centred otherwise. Afterwards GETLIST is
// empty, the cursor hidden, the colour setting as before and the box gone;
// LASTKEY() is the key that ended the form (27 after Esc).
rt::Value POPREAD(const rt::Args& args);

// VAR2CHAR(name): the text form of the value that the expression text names:
// a text as it is, a date by DTOC, a number in its default STR width,
// ".T."/".F.", "" for a memo; NIL for any other type (or a text that does not
// evaluate).
rt::Value VAR2CHAR(const rt::Args& args);

// VARLEN(value): the length of the value's text form (as VAR2CHAR gives it):
// 3 for a logical, 0 for a memo; 0 as well for the types that have none.
rt::Value VARLEN(const rt::Args& args);

}  // namespace toolkit

// The system's table routines, working on the current work area. The read-only
// ones (DELETED RECNO RECCOUNT LASTREC EOF_ BOF FCOUNT FIELDPOS ALIAS DBFILTER
// NETERR) are safe for the expression evaluator to call; the others move the
// record pointer, open or close.
#pragma once

#include "runtime/lang/value.hpp"

namespace rt {

// SET(8[, setting]): SET EXCLUSIVE, the only setting kept here. The setting
// is a logical or "ON"/"OFF"; the previous one is returned as a logical.
inline constexpr int set_exclusive = 8;
Value SET(const Args& args);

// DBUSEAREA([new_area], [driver], file, [alias], [shared], [read_only]): opens
// `file` in the work area, closing what was open. `shared` NIL follows
// SET(8). A lock held elsewhere sets NETERR() and leaves the area empty.
Value DBUSEAREA(const Args& args);
Value DBCLOSEAREA(const Args& args);  // DBCLOSEAREA(): writes back and closes
Value DBCLOSEALL(const Args& args);   // DBCLOSEALL(): the same for every area
Value DBCOMMIT(const Args& args);     // DBCOMMIT(): changes to the disk now
Value NETERR(const Args& args);       // NETERR([setting]): whether the last open met a lock
Value ALIAS(const Args& args);        // ALIAS(): the work area's alias, "" when empty

Value DBGOTOP(const Args& args);     // DBGOTOP(): first visible record
Value DBGOBOTTOM(const Args& args);  // DBGOBOTTOM(): last visible record
Value DBGOTO(const Args& args);      // DBGOTO(recno): that record, filter or not
Value DBSKIP(const Args& args);      // DBSKIP([count]): count visible records on (1)

Value EOF_(const Args& args);      // EOF(): past the last visible record (EOF is a <cstdio> macro)
Value BOF(const Args& args);       // BOF(): a backward skip went past the first
Value RECNO(const Args& args);     // RECNO(): the record number, RECCOUNT() + 1 at EOF
Value RECCOUNT(const Args& args);  // RECCOUNT(): the records in the table
Value LASTREC(const Args& args);   // LASTREC(): the same
Value DELETED(const Args& args);   // DELETED(): the current record carries the deletion mark
Value FCOUNT(const Args& args);    // FCOUNT(): the fields of the table
Value FIELDPOS(const Args& args);  // FIELDPOS(name): the field's number from 1, 0 when none
// AFIELDS([names], [types], [widths], [decimals]): fills each array given, up
// to its length; returns the number of fields filled.
Value AFIELDS(const Args& args);

Value DBSETFILTE(const Args& args);  // DBSETFILTE(block[, text]): the filter of positioning
Value DBCLEARFIL(const Args& args);  // DBCLEARFIL(): no filter
Value DBFILTER(const Args& args);    // DBFILTER(): the filter's text, "" when none

// __COPYFILE(source, target[, replace]): copies byte for byte (see
// copy_file): the target is replaced only by a complete copy that has reached
// the disk, and with `replace` false (the default is true) not at all: a
// target that exists when the copy is moved into place fails it. The
// open table is never the target; as the source it is copied with the changes
// still in memory, through its own descriptor.
Value __COPYFILE(const Args& args);

}  // namespace rt

// The table routines: argument checking around the work area's methods.
#include "runtime/dbf/routines.hpp"

#include <cmath>
#include <optional>

#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"
#include "runtime/lang/error.hpp"

namespace rt {

namespace {

WorkArea& area() { return workarea(); }

// Positions count from 0 in `args` but from 1 in the message, hence index + 1. NIL gives an empty
// optional, so a caller can tell an argument left out from an explicit false.
std::optional<bool> optional_logical(const Args& args, int index, std::string_view routine) {
  const Value& v = args[index];
  if (v.is_nil()) return std::nullopt;
  if (!v.is_logical()) argument_error(routine, index + 1, "a logical value", v);
  return v.logical();
}

// NIL and an empty text give the same result, so callers cannot tell them apart.
std::string optional_text(const Args& args, int index, std::string_view routine) {
  const Value& v = args[index];
  if (v.is_nil()) return {};
  if (!v.is_text()) argument_error(routine, index + 1, "a text", v);
  return v.text();
}

// A whole number argument, limited to what a record count can be.
std::int64_t whole_number(const Value& v, std::string_view routine, int position) {
  if (!v.is_number()) argument_error(routine, position, "a number", v);
  double n = v.num();
  // NaN and values beyond the limits are dealt with before the cast, because converting a double
  // that does not fit the integer type is undefined behaviour. What remains is cut toward zero:
  // 2.9 gives 2 and -0.5 gives 0.
  if (std::isnan(n)) return 0;
  if (n > 1e10) return std::int64_t{10000000000};
  if (n < -1e10) return -std::int64_t{10000000000};
  return static_cast<std::int64_t>(n);
}

// Blanks are dropped wherever they stand and ASCII letters raised to capitals, so " on " reads as
// "ON". Any other text, the empty one included, falls through to the argument error, as does a
// value of another type.
bool setting_value(const Value& v) {
  if (v.is_logical()) return v.logical();
  if (v.is_text()) {
    std::string s;
    for (char c : v.text())
      if (c != ' ') s += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (s == "ON") return true;
    if (s == "OFF") return false;
  }
  argument_error("SET", 2, "a logical value or \"ON\"/\"OFF\"", v);
}

}  // namespace

Value SET(const Args& args) {
  const Value& which = args[0];
  if (!which.is_number()) argument_error("SET", 1, "a number", which);
  if (which.num() != set_exclusive)
    dbf::misuse("SET",
                "setting " + std::to_string(whole_number(which, "SET", 1)) + " is not kept by this program");
  // Read before the change below, so the caller gets the old setting and can restore it later.
  // With a NIL setting the call only asks.
  bool previous = area().exclusive_default();
  if (!args[1].is_nil()) area().set_exclusive_default(setting_value(args[1]));
  return previous;
}

Value DBUSEAREA(const Args& args) {
  // The results of these two calls are dropped; they are made only so that an argument of the
  // wrong type still raises an error.
  optional_logical(args, 0, "DBUSEAREA");  // a new area: there is only the one
  optional_text(args, 1, "DBUSEAREA");     // the driver: there is only the one
  if (!args[2].is_text() || args[2].text().empty()) argument_error("DBUSEAREA", 3, "a file name", args[2]);
  std::string alias = optional_text(args, 3, "DBUSEAREA");
  // Kept optional all the way to use(), where an empty value is not the same as false; read_only
  // has no such third state and becomes false when NIL.
  std::optional<bool> shared = optional_logical(args, 4, "DBUSEAREA");
  bool read_only = optional_logical(args, 5, "DBUSEAREA").value_or(false);
  // Every argument has been checked by now, so a bad one raises its error while the table already
  // open is still untouched.
  area().use(args[2].text(), alias, shared, read_only);
  return {};
}

Value DBCLOSEAREA(const Args&) {
  area().close();
  return {};
}

Value DBCLOSEALL(const Args&) {
  area().close();
  return {};
}

Value DBCOMMIT(const Args&) {
  area().commit();
  return {};
}

Value NETERR(const Args& args) {
  bool previous = area().neterr();
  // The condition tests whether a setting was given, not what it is: a false argument still
  // reaches set_neterr() and clears the flag.
  if (std::optional<bool> set = optional_logical(args, 0, "NETERR")) area().set_neterr(*set);
  return previous;
}

Value ALIAS(const Args&) { return area().alias(); }

Value DBGOTOP(const Args&) {
  area().go_top();
  return {};
}

Value DBGOBOTTOM(const Args&) {
  area().go_bottom();
  return {};
}

Value DBGOTO(const Args& args) {
  // The limit of 1e10 lies above the largest 32-bit record number, so a cut-down value still
  // counts as out of range: 1e12 becomes 1e10 and then 0, never a wrapped record number.
  std::int64_t recno = whole_number(args[0], "DBGOTO", 1);
  // Anything outside the table goes to the end, as a record number past it does.
  area().go_to(recno < 1 || recno > 0xFFFFFFFFll ? 0 : static_cast<std::uint32_t>(recno));
  return {};
}

Value DBSKIP(const Args& args) {
  // Only NIL means one record on; an explicit 0 is passed as 0, and a negative count goes
  // backwards.
  area().skip(args[0].is_nil() ? 1 : whole_number(args[0], "DBSKIP", 1));
  return {};
}

Value EOF_(const Args&) { return area().eof(); }
Value BOF(const Args&) { return area().bof(); }
Value RECNO(const Args&) { return Value(area().recno()); }
Value RECCOUNT(const Args&) { return Value(area().reccount()); }
Value LASTREC(const Args&) { return Value(area().reccount()); }
Value DELETED(const Args&) { return area().deleted(); }
Value FCOUNT(const Args&) { return Value(area().field_count()); }

Value FIELDPOS(const Args& args) {
  if (!args[0].is_text()) argument_error("FIELDPOS", 1, "a field name", args[0]);
  std::optional<std::size_t> index = area().field_index(args[0].text());
  // field_index() counts from 0, so the first field gives 1 and 0 is free to mean that there is no
  // such field.
  return Value(index ? *index + 1 : 0);
}

Value AFIELDS(const Args& args) {
  std::size_t count = area().field_count();
  bool any = false;
  // All four arguments are checked before any array is written, so a wrong one leaves the others
  // unchanged. The shortest array sets the count for all: with 10 fields and arrays of 6 and 4
  // elements, both get 4.
  for (int i = 0; i < 4; ++i) {
    const Value& v = args[i];
    if (v.is_nil()) continue;
    if (!v.is_array()) argument_error("AFIELDS", i + 1, "an array", v);
    any = true;
    count = std::min(count, v.array()->size());
  }
  if (!any) return Value(0);
  for (std::size_t f = 0; f < count; ++f) {
    const dbf::Field& field = area().field_info(f);
    // In the order of the arguments, so that facts[i] belongs in the array at args[i]; a NIL
    // argument is passed over below.
    Value facts[4] = {Value(field.name), Value(std::string(1, field.value_type())), Value(field.width),
                      Value(field.decimals)};
    for (int i = 0; i < 4; ++i)
      if (args[i].is_array()) (*args[i].array())[f] = facts[i];
  }
  return Value(count);
}

Value DBSETFILTE(const Args& args) {
  if (!args[0].is_block()) argument_error("DBSETFILTE", 1, "a code block", args[0]);
  if (!area().in_use()) dbf::misuse("DBSETFILTE", "no table is open in the work area");
  // The text is only what DBFILTER() gives back; the block is what is handed over as the
  // condition. A text of the wrong type raises its error before set_filter() runs, so the earlier
  // filter stays.
  area().set_filter(args[0].block(), optional_text(args, 1, "DBSETFILTE"));
  return {};
}

Value DBCLEARFIL(const Args&) {
  area().clear_filter();
  return {};
}

Value DBFILTER(const Args&) { return area().filter_text(); }

Value __COPYFILE(const Args& args) {
  if (!args[0].is_text() || args[0].text().empty()) argument_error("__COPYFILE", 1, "a file name", args[0]);
  if (!args[1].is_text() || args[1].text().empty()) argument_error("__COPYFILE", 2, "a file name", args[1]);
  const std::string& source = args[0].text();
  const std::string& target = args[1].text();
  const Existing existing =
      optional_logical(args, 2, "__COPYFILE").value_or(true) ? Existing::replace : Existing::keep;
  WorkArea& area = workarea();
  // Renaming over the open table would leave our descriptor on the old,
  // unlinked file, and every later change would vanish with it.
  if (area.holds_file(target))
    throw Error(Error::Kind::file, "Cannot copy " + source + " to " + target + ": the target is the open table",
                {.operation = "copy", .filename = target});
  if (area.holds_file(source)) {
    // The copy holds the changes still in the record window, and is read
    // through the descriptor that holds the table's lock.
    area.table().flush();
    // flush() has waited for the write and raises its fault, so a copy never starts from a file
    // that lacks the changed records.
    copy_file(area.table().descriptor(), source, target, existing);
  } else {
    copy_file(source, target, existing);
  }
  return {};
}

}  // namespace rt

// Field bytes to values and back: how each field type reads, and how an
// assigned value becomes the field's bytes (or is refused).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf/format.hpp"
#include "runtime/lang/value.hpp"

namespace rt::dbf {

// The Julian day number of a proleptic Gregorian date (2000-01-01 is 2451545),
// and back. Kept here so the table engine needs no other date code.
std::int32_t julian_day(int year, int month, int day);
void civil_date(std::int32_t julian, int& year, int& month, int& day);

// The value of a field from its bytes (exactly field.width of them):
// C the bytes as they are; N/F a Number with the field's width and decimals,
// blank 0; D a Date, blank or unreadable the empty date; L true for T t Y y;
// M an empty memo (memo files are never opened); any other type NIL.
Value read_value(const Field& field, std::string_view bytes);

// The field's bytes for `value`, exactly field.width of them. A text for a
// character field is cut or blank-filled. A value of another type than the
// field's, a number that does not fit, or a field of a type this engine keeps
// as bytes raises an rt::Error naming the field and `path`.
std::string encode_value(const Field& field, const Value& value, const std::string& path);

}  // namespace rt::dbf

// Array routines the replace program uses on file lists: sorting and filling.
#pragma once

#include "runtime/lang/value.hpp"

namespace rt {

// ASORT(array[, start[, count]]): sorts ascending in place and returns the
// array. Texts in byte order, numbers, dates, logicals (false first); values of
// different types are grouped: NIL, logical, number, date, text, the rest.
Value ASORT(const Args& args);

// AFILL(array, value[, start[, count]]): stores value in the elements from
// start (1) on, count of them (to the end); returns the array.
Value AFILL(const Args& args);

}  // namespace rt

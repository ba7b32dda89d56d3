// The functions an expression may call, by name: the language's own, and
// those a part above adds (the table engine's RECNO, DELETED, ...). Every one
// works on its arguments and the current record alone: none touches files,
// runs commands or changes state outside the expression, because filter and
// literal texts are typed by the user.
#pragma once

#include <span>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt::expr {

using Function = Value (*)(const Args&);

struct NamedFunction {
  const char* name;
  Function function;
};

// Adds functions to the table (a name already there keeps its function).
// Called while the program is put together, before any expression is compiled.
void add_functions(std::span<const NamedFunction> functions);

// The function of that name (any case; ten characters count), or nullptr.
Function find_function(std::string_view name);

}  // namespace rt::expr

// The functions an expression may call, by name. Every one works on its
// arguments alone: none touches files, runs commands or changes state outside
// the expression, because filter and literal texts are typed by the user.
#pragma once

#include <string_view>

#include "runtime/value.hpp"

namespace rt::expr {

using Function = Value (*)(const Args&);

// The function of that name (any case; ten characters count), or nullptr.
Function find_function(std::string_view name);

}  // namespace rt::expr

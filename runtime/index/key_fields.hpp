// The fields a key expression or FOR condition names, found in the tree the
// expression parser makes of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt::index {

// Every NAME and ALIAS->NAME the expression reads (a name may stand for a
// field or a variable: the table tells), upper case and cut to the ten
// characters a field name keeps, each once, in the order they first appear.
// Raises the parser's rt::Error for a text that does not compile.
std::vector<std::string> names_read(std::string_view expression);

}  // namespace rt::index

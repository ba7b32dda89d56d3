// The function table: every function an expression may call, by name. Lookups
// happen when an expression is compiled, never per evaluation.
#include "runtime/expr/functions.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>

#include "runtime/expr/expr.hpp"
#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/numbers.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/transform.hpp"

namespace rt::expr {

namespace {

// IIF and IF with three arguments are compiled as choices (only the branch
// taken is evaluated); these entries serve any other count, which they refuse.
Value iif_needs_three(const Args& args) {
  throw Error(Error::Kind::argument,
              "Argument error: IIF expects 3 arguments, got " + std::to_string(args.count()),
              {.operation = "IIF"});
}

constexpr NamedFunction entries[] = {
    // text
    {"CHR", CHR}, {"ASC", ASC}, {"UPPER", UPPER}, {"LOWER", LOWER}, {"SUBSTR", SUBSTR},
    {"LEFT", LEFT}, {"RIGHT", RIGHT}, {"AT", AT}, {"RAT", RAT}, {"TRIM", TRIM}, {"RTRIM", RTRIM},
    {"LTRIM", LTRIM}, {"ALLTRIM", ALLTRIM}, {"LEN", LEN}, {"SPACE", SPACE}, {"REPLICATE", REPLICATE},
    {"STRTRAN", STRTRAN}, {"STUFF", STUFF}, {"PADL", PADL}, {"PADR", PADR}, {"PADC", PADC},
    {"ISALPHA", ISALPHA}, {"ISDIGIT", ISDIGIT}, {"ISUPPER", ISUPPER}, {"ISLOWER", ISLOWER},
    {"EMPTY", EMPTY}, {"VALTYPE", VALTYPE}, {"TRANSFORM", TRANSFORM}, {"TYPE", TYPE},
    // numbers
    {"STR", STR}, {"VAL", VAL}, {"INT", INT}, {"ROUND", ROUND}, {"ABS", ABS}, {"MIN", MIN},
    {"MAX", MAX}, {"MOD", MOD},
    // dates
    {"DTOC", DTOC}, {"CTOD", CTOD}, {"DTOS", DTOS}, {"STOD", STOD}, {"DATE", DATE}, {"YEAR", YEAR},
    {"MONTH", MONTH}, {"DAY", DAY},
    // choices
    {"IIF", iif_needs_three}, {"IF", iif_needs_three},
};

// Ten characters of a name count, as with variables.
std::string key(std::string_view name) {
  std::string k(name.substr(0, 10));
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

std::unordered_map<std::string, Function>& table() {
  static auto* functions = [] {
    auto* map = new std::unordered_map<std::string, Function>;
    for (const NamedFunction& e : entries) map->emplace(key(e.name), e.function);
    return map;
  }();
  return *functions;
}

}  // namespace

void add_functions(std::span<const NamedFunction> functions) {
  for (const NamedFunction& f : functions) table().emplace(key(f.name), f.function);
}

Function find_function(std::string_view name) {
  auto it = table().find(key(name));
  return it == table().end() ? nullptr : it->second;
}

}  // namespace rt::expr

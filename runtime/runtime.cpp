// The composition root: the table engine's functions join the expression
// language's function table, so filters can ask RECNO(), DELETED(), ...
#include "runtime/runtime.hpp"

#include "runtime/dbf/routines.hpp"
#include "runtime/expr/functions.hpp"

namespace rt {

namespace {

// The functions of the current table an expression may call; none of them
// moves the record pointer.
constexpr expr::NamedFunction table_functions[] = {
    {"DELETED", DELETED}, {"RECNO", RECNO}, {"RECCOUNT", RECCOUNT}, {"LASTREC", LASTREC}, {"EOF", EOF_},
    {"BOF", BOF}, {"FCOUNT", FCOUNT}, {"FIELDPOS", FIELDPOS}, {"ALIAS", ALIAS}, {"DBFILTER", DBFILTER},
};

}  // namespace

Runtime::Runtime() {
  static const bool added = (expr::add_functions(table_functions), true);
  (void)added;
}

Runtime::~Runtime() = default;

}  // namespace rt

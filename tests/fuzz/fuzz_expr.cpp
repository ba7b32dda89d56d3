// Fuzz target: the input as expression text, typed (which never throws) and
// evaluated on the first record of a small fixed table and past its end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

// One runtime for the whole run, with PEOPLE.DBF open: evaluating changes neither.
struct Fixture {
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  Fixture() {
    dbftest::TableBuilder b;
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("ACTIVE", 'L', 1);
    b.field("NOTES", 'M', 10).field("ID", 'I', 4);
    b.record({"Smith", "12.50", "20000101", "T", "", "abcd"});
    b.record({"Jones", "-3.00", "", "F", "", "wxyz"}, true);
    rt::workarea().use(dir.write("PEOPLE.DBF", b.bytes()));
    rt::memvars().assign("MV", rt::Value("variable"));
  }
};

void evaluate(std::string_view text) {
  try {
    rt::Expression(text).evaluate();
  } catch (const rt::Error&) {
    // Syntax, unknown names, type clashes, limits: all reported, none fatal.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string type = rt::type_of(text);
  static const char* const known[] = {"C", "N", "D", "L", "M", "A", "B", "U", "UE", "UI"};
  bool ok = false;
  for (const char* k : known) ok = ok || type == k;
  if (!ok) {
    std::fprintf(stderr, "type_of gave '%s'\n", type.c_str());
    std::abort();
  }
  rt::WorkArea& area = rt::workarea();
  area.go_top();
  evaluate(text);
  area.go_bottom();
  area.skip();
  evaluate(text);
  return 0;
}

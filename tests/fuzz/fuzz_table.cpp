// Fuzz target: the input bytes as a table file T.DBF, opened by the work area,
// walked forwards and backwards with every field read, one character field
// assigned, then closed. A refused table (rt::Error) is a correct answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

void read_record(rt::WorkArea& area) {
  (void)area.deleted();
  for (std::size_t i = 0; i < area.field_count(); ++i) {
    (void)area.field_bytes(i);
    (void)area.field_value(i).type();
  }
}

void exercise(const std::string& path) {
  rt::RuntimeScope scope;
  rt::WorkArea& area = rt::workarea();
  // A small window, so that even small tables are read in several blocks.
  area.set_window_bytes(64);
  if (!area.use(path)) return;
  std::optional<std::size_t> text_field;
  for (std::size_t i = 0; i < area.field_count() && !text_field; ++i)
    if (area.field_info(i).value_type() == 'C') text_field = i;

  for (area.go_top(); !area.eof(); area.skip()) read_record(area);
  read_record(area);  // past the end, where fields read blank
  for (area.go_bottom(); !area.bof(); area.skip(-1)) read_record(area);
  if (text_field) {
    area.go_top();
    try {
      area.assign(*text_field, rt::Value("fuzzed text"));
    } catch (const rt::Error&) {
      // An empty table has no record to assign to.
    }
  }
  area.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dbftest::ScratchDir dir;
  std::string path = dir.write("T.DBF", std::string(reinterpret_cast<const char*>(data), size));
  try {
    exercise(path);
  } catch (const rt::Error&) {
    // The engine refused the table or a record of it.
  }
  return 0;
}

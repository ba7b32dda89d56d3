// The array routines of the pick lists: FILLARR, the type, width and decimals
// of each field named in an array, and ALENG, the count of elements that hold
// a value.
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/expr/expr.hpp"
#include "runtime/lang/arrays.hpp"
#include "runtime/lang/memvar.hpp"
#include "toolkit/picklist.hpp"
#include "toolkit/popread.hpp"

namespace toolkit {

namespace {

// Writes element k (from 0) of a receiving array; an array too short for it,
// or no array, is left as it is.
void store(const rt::Value& array, std::size_t k, rt::Value value) {
  if (!array.is_array() || k >= array.array()->size()) return;
  (*array.array())[k] = std::move(value);
}

}  // namespace

rt::Value FILLARR(const rt::Args& args) {
  rt::PrivateFrame frame;
  const rt::Value& fieldnames = args[0];
  const rt::Value& ftypes = args[1];
  const rt::Value& flengths = args[2];
  const rt::Value& fdecs = args[3];
  // 1.
  const int p = args.count();
  // 2.
  const auto n = static_cast<std::size_t>(ALENG({fieldnames}).num());
  // 3.
  if (p >= 4 && fdecs.is_array()) rt::AFILL({fdecs, 0});
  // 4.
  for (std::size_t k = 0; k < n; ++k) {
    const rt::Value& name = (*fieldnames.array())[k];
    const std::string type = rt::TYPE({name}).text();
    store(ftypes, k, rt::Value(type));
    if (p < 3) continue;
    if (type == "C") {
      store(flengths, k, VARLEN({rt::evaluate(name.text())}));
    } else if (type == "N") {
      const int width = static_cast<int>(VARLEN({rt::evaluate(name.text())}).num());
      store(flengths, k, rt::Value(width));
      // The decimals: the characters after the first "." of the text form.
      const rt::Value text = VAR2CHAR({name});
      const std::size_t point = text.is_text() ? text.text().find('.') : std::string::npos;
      if (p >= 4 && point != std::string::npos) store(fdecs, k, rt::Value(width - static_cast<int>(point + 1)));
    } else if (type == "D") {
      store(flengths, k, rt::Value(8));
    } else if (type == "L") {
      store(flengths, k, rt::Value(1));
    } else if (type == "M") {
      store(flengths, k, rt::Value(10));
    }
    // "U", and anything else, stores no width.
  }
  // 5.
  return rt::Value("");
}

rt::Value ALENG(const rt::Args& args) {
  rt::PrivateFrame frame;
  std::size_t count = 0;
  if (args[0].is_array())
    for (const rt::Value& element : *args[0].array())
      if (!element.is_nil()) ++count;
  return rt::Value(count);
}

}  // namespace toolkit

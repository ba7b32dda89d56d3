// The FoxPro single index (.IDX): a standard header of 512 bytes, or, with the
// compact option, a compact header of 1024 (both laid out in compact.hpp).
// Read only: such an index is rebuilt by its own program.
#pragma once

#include "runtime/index/header.hpp"
#include "runtime/index/reader.hpp"

namespace rt::index::idx {

KeyHeader read(const Reader& file);

}  // namespace rt::index::idx

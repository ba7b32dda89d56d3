// The FoxPro compound index (.CDX): a compact tree whose keys are the tags'
// names (10 bytes) and whose record numbers are the offsets of the tags'
// headers, each a compact header of its own (compact.hpp). Read only: such an
// index is rebuilt by its own program.
#pragma once

#include <vector>

#include "runtime/index/header.hpp"
#include "runtime/index/reader.hpp"

namespace rt::index::cdx {

// Every tag: its name, key expression, FOR condition and flags.
std::vector<KeyHeader> read(const Reader& file);

}  // namespace rt::index::cdx

// The screens' part in the index files: the box that lists, before the pass,
// the indexes the change will make stale, and the question after the pass
// whether to rebuild the .NDX and .NTX ones (default No).
#pragma once

#include <string>

#include "app/job/indexes.hpp"
#include "app/job/pass_engine.hpp"

namespace app {

// Finds the indexes of the open table for the field FSEARCH names and, when
// any uses it or any file could not be read, shows them in a message box.
IndexReport tell_indexes(const std::string& table);

// After a pass that changed records, with the table still open: asks whether
// to rebuild the indexes this program writes, and rebuilds them on Yes; an
// older backup of an index is replaced, a file of another kind never.
void offer_rebuild(IndexReport& report, const PassTally& tally);

}  // namespace app

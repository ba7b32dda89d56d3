// What a pass did, in words, which both faces show: for the screen after
// every pass (beside "Do another replacement?") and for the command line's
// one line; and the numbers in them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/job/indexes.hpp"
#include "app/job/pass_engine.hpp"

namespace app {

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t n);

struct PassContext {
  std::string table;   // as listed, e.g. CUSTOMER.DBF
  std::string backup;  // e.g. CUSTOMER.$$$; empty when none was made
  std::string filter;  // as set; empty for none
  const IndexReport* indexes = nullptr;  // the index files of the table, when they were looked for
  // How a file's name shows in the lines; none: its bytes as they are.
  std::function<std::string(const std::string&)> shown_name;
  // The table's code page ("1252") and where it came from ("language driver
  // 0x57"); empty when not told.
  std::string codepage_name, codepage_from;
  // The filter compares text with "=" against a shorter constant (filter_note.hpp).
  bool prefix_note = false;
  MatchWays ways;  // how the search matched
  // The screens: the command that puts the backup back is named.
  bool tell_restore = false;
};

// Whether the pass changed a memo field (or a field among others that is
// one): its memo file was backed up with the table.
bool with_memo_file(const PassTally& tally);

// "3,109 of 200,000 records visited changed" and the rest, one line each,
// each at most `width` characters.
std::vector<std::string> summary_lines(const PassTally& tally, const PassContext& context, std::size_t width = 68);

// The command line's: "T.DBF: 37 records visited, 13 changed; backup T.$$$",
// or, with no backup (a pass that changed nothing), "...; no backup made
// (nothing changed)". A pass over several fields adds each field's count
// after the total, which counts a record once.
std::string summary_line(const PassTally& tally, const PassContext& context, bool dry_run);

}  // namespace app

// The replace command's --pairs=FILE: the search texts and their
// replacements, a pair a line, the search, a tab, the replacement. In either
// text \t stands for a tab, \n for a line feed, \r for a carriage return,
// \\ for a backslash and \# for "#"; a backslash before any other character
// is kept as it is (so a pattern's \d or \1 is written as itself). An empty
// line and a line whose first character is # are skipped; a carriage return
// at the end of a line (a file written with CR LF) is not part of it. A line
// with no tab or more than one, or with an empty search text, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One pair of the file, its texts as the file gives them (the locale's
// charset), with its line number.
struct PairLine {
  std::size_t line = 0;
  std::string search, replacement;
};

// A line that is not a pair: its number and what is wrong with it.
struct PairsFault {
  std::size_t line = 0;
  std::string why;
};

// The pairs of a file's text, in order; throws PairsFault at the first bad line.
std::vector<PairLine> parse_pairs(std::string_view text);

// The most a pairs file may hold.
inline constexpr std::size_t longest_pairs_file = std::size_t{16} << 20;

// The whole text of `name`, or of standard input for "-"; throws PairsFault
// (line 0) with the reason when it cannot be read, is not a regular file (a
// FIFO, a device, a folder) or holds more than longest_pairs_file.
std::string read_pairs_file(const std::string& name);

}  // namespace app

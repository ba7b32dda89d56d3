// Which code page a table's text is in, decided when the table is opened, in
// this order: a setting that names one (QUORVAN_CODEPAGE, --codepage); else a
// .cpg file beside the table with the same base name, in any case, as GIS
// programs write; else the table's language-driver byte; else CP437, the DOS
// default. The conversion itself is the language's (runtime/codepage/codepage.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/codepage/codepage.hpp"

namespace rt::dbf {

struct TableCodePage {
  CodePage page;
  std::string reason;  // where it came from, for messages: "T.cpg says UTF-8", ...
};

// The code page of the table at `path` with that language-driver byte.
// `setting` empty: none given. A setting no code page answers to is an
// rt::Error (kind argument) naming it; a .cpg file that names none is passed
// over, as GIS readers do.
TableCodePage table_codepage(const std::string& path, std::uint8_t language_driver, std::string_view setting = {});

// The code page of the table file at `path` before it is opened (its
// language-driver byte read from its header; a file too short to have one
// counts as unmarked): the program shows and takes the table's text in it
// from the moment the table is chosen.
TableCodePage table_codepage_of_file(const std::string& path, std::string_view setting = {});

// The .cpg file beside the table at `path` (same folder, same base name, the
// extension .cpg in any case), or nullopt.
std::optional<std::string> cpg_file_of(const std::string& path);

}  // namespace rt::dbf

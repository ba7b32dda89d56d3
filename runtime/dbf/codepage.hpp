// Which code page a table's text is in, decided when the table is opened, in
// this order: a setting that names one (QUORVAN_CODEPAGE, --codepage); else a
// .cpg file beside the table with the same base name, in any case, as GIS
// programs write; else the table's language-driver byte; else UTF-8 when the
// text of its character fields reads as UTF-8 and nothing else (detected);
// else CP437, the DOS default. The conversion itself is the language's (runtime/codepage/codepage.hpp).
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
  // Where it came from, in a word: "option", "environment", ".cpg",
  // "language driver 0x57", "detected" or "default".
  std::string from;
};

// Where a setting comes from: --codepage, or QUORVAN_CODEPAGE.
enum class SettingFrom { environment, option };

// The code page of the table at `path` with that language-driver byte.
// `setting` empty: none given. A setting no code page answers to is an
// rt::Error (kind argument) naming it; a .cpg file that names none is passed
// over, as GIS readers do. A table that declares no page is read through
// `fd` (an open table's descriptor; -1: the file is opened here) to see
// whether its text is UTF-8; a declared page is never overridden by that.
TableCodePage table_codepage(const std::string& path, std::uint8_t language_driver, std::string_view setting = {},
                             SettingFrom setting_from = SettingFrom::environment, int fd = -1);

// Whether the character fields of the table read through `fd` hold bytes
// above 0x7F, all of them in well-formed UTF-8 sequences, at least one of
// them of more than one byte: looked at in the records of the first 4 MiB.
bool holds_utf8_text(int fd, const std::string& path);

// "code page 1252 (language driver 0x57)": which page, and why, for a line.
std::string told(const TableCodePage& page);
// "1252", "UTF-8": the page's name as a user gives it.
std::string short_name(const CodePage& page);

// The code page of the table file at `path` before it is opened (its
// language-driver byte read from its header; a file too short to have one
// counts as unmarked): the program shows and takes the table's text in it
// from the moment the table is chosen.
TableCodePage table_codepage_of_file(const std::string& path, std::string_view setting = {});

// The .cpg file beside the table at `path` (same folder, same base name, the
// extension .cpg in any case), or nullopt.
std::optional<std::string> cpg_file_of(const std::string& path);

}  // namespace rt::dbf

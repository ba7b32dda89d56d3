// The names a table gives the files and work area the program makes for it:
// the backup beside it and the alias it is opened under; and the two parts of
// a path; and names compared as the program finds files.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The table's name up to its last "." (in its own name, not a folder's),
// then ".$$$": NAME.DBF gives NAME.$$$ as always, MY.DATA.DBF gives
// MY.DATA.$$$, so two tables never share one backup.
std::string backup_name(const std::string& table);

// The table's own name (no folder) up to its first ".".
std::string alias_of(const std::string& table);

// The folder of `path` ("." for a bare name, "/" at the root) and its own
// name after the last "/".
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

// Names as the program finds files: the same letters, ASCII ones in either
// case.
bool same_letters(std::string_view a, std::string_view b);

}  // namespace app

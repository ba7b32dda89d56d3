// Backup and alias names, and the parts of a path.
#include "app/job/names.hpp"

namespace app {

std::string backup_name(const std::string& table) {
  const std::size_t dot = table.rfind('.');
  const std::size_t slash = table.rfind('/');
  // A dot in a folder's name is no extension: data.d/CITY gives data.d/CITY.$$$.
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? table.substr(0, dot) : table) + ".$$$";
}

std::string alias_of(const std::string& table) {
  const std::size_t slash = table.rfind('/');
  const std::string file = table.substr(slash == std::string::npos ? 0 : slash + 1);
  // The first dot here, where backup_name takes the last: MY.DATA.DBF gives MY. With no dot the
  // whole name is taken.
  return file.substr(0, file.find('.'));
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A slash at 0 needs its own case, since the text before it is empty.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_letters(std::string_view a, std::string_view b) {
  // Bytes outside a to z must be equal as they are, whatever the locale.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace app

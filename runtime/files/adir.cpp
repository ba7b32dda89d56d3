// ADIR: the files of a folder that match a DOS wildcard.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files/files.hpp"
#include "runtime/files/wildcard.hpp"
#include "runtime/lang/error.hpp"

namespace rt {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The names in `folder` matching `pattern` that are regular files (a link to
// one counts). A folder that cannot be read has no files, as in DOS.
std::vector<std::string> matching_files(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  int dir_fd = ::dirfd(dir.get());
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.' || !dbf::wildcard_match(pattern, name)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      regular = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Value ADIR(const Args& args) {
  std::string wildcard = "*.*";
  if (!args[0].is_nil()) {
    if (!args[0].is_text()) argument_error("ADIR", 1, "a wildcard text", args[0]);
    wildcard = args[0].text();
  }
  if (!args[1].is_nil() && !args[1].is_array()) argument_error("ADIR", 2, "an array", args[1]);

  std::size_t slash = wildcard.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : wildcard.substr(0, slash);
  std::string pattern = slash == std::string::npos ? wildcard : wildcard.substr(slash + 1);
  if (pattern.empty()) pattern = "*.*";

  std::vector<std::string> names = matching_files(folder, pattern);
  if (args[1].is_array()) {
    std::vector<Value>& into = *args[1].array();
    for (std::size_t i = 0; i < names.size() && i < into.size(); ++i) into[i] = Value(names[i]);
  }
  return Value(names.size());
}

}  // namespace rt

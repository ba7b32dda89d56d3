// The rebuild of an index file, so that the file is either the old index or
// the whole new one, and the old one is kept.
#include "runtime/index/rebuild.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"
#include "runtime/index/keys.hpp"
#include "runtime/index/ndx.hpp"
#include "runtime/index/ntx.hpp"
#include "runtime/lang/error.hpp"

namespace rt::index {

namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The new file's name: beside the old one, named for this process, so that
// two programs rebuilding at once do not share it.
std::string new_name(const std::string& path) { return path + "." + std::to_string(::getpid()) + ".new"; }

void sync_folder(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its lasting is less sure
  sync_file(fd);
  ::close(fd);
}

// The process that a new file's name is for, when `name` is `index`.PID.new.
std::optional<long> process_of(const std::string& name, const std::string& index) {
  constexpr std::string_view suffix = ".new";
  const std::size_t from = index.size() + 1, digits_end = name.size() - suffix.size();
  if (name.size() <= from + suffix.size() || name.compare(0, index.size(), index) != 0 || name[index.size()] != '.' ||
      name.compare(digits_end, suffix.size(), suffix) != 0 || digits_end - from > 9)
    return std::nullopt;
  long pid = 0;
  for (std::size_t i = from; i < digits_end; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// Whether process `pid` runs (one of another user's included). This
// process is not rebuilding while it asks: a file of its number is older.
bool running(long pid) {
  if (pid <= 0 || pid > INT_MAX || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

bool can_rebuild(Format format) { return format == Format::ndx || format == Format::ntx; }

std::uint64_t rebuild(const std::string& path, Format format, const KeyHeader& header, WorkArea& area,
                      const std::string& backup, Existing backup_existing) {
  if (!can_rebuild(format))
    throw Error(Error::Kind::unsupported, path + " is a " + format_name(format) +
                                              " file, which its own program rebuilds");
  struct stat old {};
  if (::stat(path.c_str(), &old) != 0) dbf::os_failure("read", path, errno);
  const SortedKeys keys = collect_keys(area, header, format);

  const std::string fresh = new_name(path);
  ::unlink(fresh.c_str());  // one left by a process of this number that was killed
  try {
    PageFile out(fresh, format == Format::ndx ? ndx::page_size : ntx::page_size);
    if (format == Format::ndx) ndx::write(header, keys, out);
    else ntx::write(header, keys, out);
    if (::chmod(fresh.c_str(), old.st_mode & 07777) != 0) dbf::os_failure("write", fresh, errno);
    out.finish();
    copy_file(path, backup, backup_existing);
    if (::rename(fresh.c_str(), path.c_str()) != 0) dbf::os_failure("rename " + fresh + " to", path, errno);
  } catch (...) {
    ::unlink(fresh.c_str());
    throw;
  }
  sync_folder(path);
  return keys.size();
}

std::vector<std::string> remove_cut_rebuilds(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string index = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = folder_of(path);
  std::vector<std::string> removed;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return removed;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::optional<long> pid = process_of(name, index);
    if (!pid || running(*pid)) continue;
    const std::string left = slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
    struct stat st {};
    if (::lstat(left.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(left.c_str()) == 0) removed.push_back(name);
  }
  return removed;
}

}  // namespace rt::index

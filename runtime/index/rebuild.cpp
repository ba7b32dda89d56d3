// The rebuild of an index file, so that the file is either the old index or
// the whole new one, and the old one is kept.
#include "runtime/index/rebuild.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool can_rebuild(Format format) { return format == Format::ndx || format == Format::ntx; }

std::uint64_t rebuild(const std::string& path, Format format, const KeyHeader& header, WorkArea& area,
                      const std::string& backup) {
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
    copy_file(path, backup);
    if (::rename(fresh.c_str(), path.c_str()) != 0) dbf::os_failure("rename " + fresh + " to", path, errno);
  } catch (...) {
    ::unlink(fresh.c_str());
    throw;
  }
  sync_folder(path);
  return keys.size();
}

}  // namespace rt::index

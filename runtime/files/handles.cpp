// Files by handle, file tests with DOS-style wildcards, deletion and the
// environment. Paths are used as given ("/" separates); opening tables and
// reading saved variables are left to their own files.
#include "runtime/files/handles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "runtime/files/wildcard.hpp"
#include "runtime/lang/current.hpp"
#include "runtime/lang/error.hpp"

namespace rt {

namespace {

// A name holding a NUL byte would reach the system cut short and name some other file.
bool usable_path(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

const std::string& name_argument(std::string_view function, const Args& args) {
  if (!args[0].is_text()) argument_error(function, 1, "a file name", args[0]);
  return args[0].text();
}

bool exists_not_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool any_match(const std::string& dir, std::string_view pattern) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return false;
  std::string prefix = dir.back() == '/' ? dir : dir + '/';
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (dbf::wildcard_match(pattern, name) && exists_not_directory(prefix + std::string(name))) return true;
  }
  return false;
}

int open_file(const std::string& path, int flags, unsigned permissions, FileTable& table, std::set<int>& open) {
  if (!usable_path(path)) {
    table.set_error_from_errno(ENOENT);
    return -1;
  }
  int fd = ::open(path.c_str(), flags | O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(permissions));
  if (fd < 0) {
    table.set_error_from_errno(errno);
    return -1;
  }
  open.insert(fd);
  table.clear_error();
  return fd;
}

}  // namespace

FileTable::~FileTable() {
  for (int fd : open_) ::close(fd);
}

int FileTable::create(const std::string& path, unsigned permissions) {
  return open_file(path, O_TRUNC, permissions, *this, open_);
}

int FileTable::create_new(const std::string& path, unsigned permissions) {
  return open_file(path, O_EXCL, permissions, *this, open_);
}

bool FileTable::close(int handle) {
  if (open_.erase(handle) == 0) {
    error_ = 6;
    return false;
  }
  // The descriptor is released even when close reports an error, so it leaves
  // the table either way.
  if (::close(handle) != 0) {
    set_error_from_errno(errno);
    return false;
  }
  error_ = 0;
  return true;
}

void FileTable::set_error_from_errno(int errnum) { error_ = dos_error_code(errnum); }

int dos_error_code(int errnum) {
  switch (errnum) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EBUSY:
    case ETXTBSY: return 32;
    case EAGAIN: return 33;
    case ENOSPC:
    case EDQUOT: return 39;
    case EEXIST: return 80;
    case EINVAL: return 87;
    default: return 31;
  }
}

bool file_exists(std::string_view name_view) {
  std::string name(name_view);
  if (!usable_path(name)) return false;
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  if (last.find_first_of("*?") == std::string_view::npos) return exists_not_directory(name);
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  return any_match(dir, last);
}

FileTable& files() { return Current<FileTable>::get(); }

Value FILE(const Args& args) { return Value(file_exists(name_argument("FILE", args))); }

Value FCREATE(const Args& args) {
  const std::string& name = name_argument("FCREATE", args);
  const Value& attribute = args[1];
  unsigned permissions = 0666;
  if (attribute.is_number()) {
    double a = attribute.num();
    if (std::isfinite(a) && a >= 0 && a < 256 && (static_cast<int>(a) & 1)) permissions = 0444;
  } else if (!attribute.is_nil()) {
    argument_error("FCREATE", 2, "a number", attribute);
  }
  return Value(files().create(name, permissions));
}

Value FERROR(const Args&) { return Value(files().error()); }

Value FCLOSE(const Args& args) {
  const Value& handle = args[0];
  if (!handle.is_number()) argument_error("FCLOSE", 1, "a file handle", handle);
  FileTable& table = files();
  double h = handle.num();
  // Only a whole number that is one of our handles is passed on; anything else
  // could name a descriptor this table never opened.
  if (!(h >= 0 && h <= 1e9 && h == std::floor(h)) || !table.is_open(static_cast<int>(h))) {
    table.close(-1);  // records the bad-handle code
    return Value(false);
  }
  return Value(table.close(static_cast<int>(h)));
}

Value FERASE(const Args& args) {
  const std::string& name = name_argument("FERASE", args);
  FileTable& table = files();
  if (!usable_path(name)) {
    table.set_error_from_errno(ENOENT);
    return Value(-1);
  }
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    table.set_error_from_errno(EACCES);
    return Value(-1);
  }
  if (::unlink(name.c_str()) != 0) {
    table.set_error_from_errno(errno);
    return Value(-1);
  }
  table.clear_error();
  return Value(0);
}

Value GETE(const Args& args) {
  const Value& name = args[0];
  if (!name.is_text()) argument_error("GETE", 1, "a variable name", name);
  const std::string& n = name.text();
  // getenv would read "A=B" as a prefix of some other entry, and a NUL cuts the name short.
  if (n.empty() || n.find_first_of(std::string_view("=\0", 2)) != std::string::npos) return Value("");
  const char* value = std::getenv(n.c_str());
  return Value(value ? std::string(value) : std::string());
}

}  // namespace rt

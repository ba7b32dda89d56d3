// The user's output files, written whole under a temporary name and renamed.
#include "app/job/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "app/job/names.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

// Output goes to a hidden temporary in the target's own folder, and finish() renames it over the
// target, so a reader of the name meets either the old content or the complete new one. The
// constructor picks between that route and writing directly into a FIFO or device; an empty
// temporary_ marks the direct route for finish() and the destructor. Call finish() once at most,
// since it gives up the stream.
[[noreturn]] void cannot_make(const std::string& what, const std::string& name, const std::string& why, int err) {
  throw rt::Error(rt::Error::Kind::file, what + " " + name + " cannot be made: " + why,
                  {.operation = "create", .filename = name, .os_code = err});
}

}  // namespace

OutputFile::OutputFile(const std::string& what, const std::string& name) : target_(name) {
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) cannot_make(what, name, "it is a folder", EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // O_NONBLOCK: a FIFO no program reads is refused at once, not waited on;
    // once open, the writes wait as they should.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      const int err = errno;
      cannot_make(what, name, err == ENXIO ? std::string("no program reads it") : std::strerror(err), err);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    stream_ = ::fdopen(fd, "w");
    return;
  }
  // The link is resolved first because rename would replace the link itself, not the file it leads
  // to.
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::unique_ptr<char, void (*)(void*)> resolved(exists ? ::realpath(name.c_str(), nullptr) : nullptr, std::free);
    if (!resolved) cannot_make(what, name, "it is a symbolic link that leads to no file", ENOENT);
    target_ = resolved.get();
  }
  const std::size_t slash = target_.rfind('/');
  const std::string start = slash == std::string::npos ? "." : target_.substr(0, slash + 1) + ".";
  // For "out/list.txt" and process 123 the first try is "out/.list.txt.123-0.tmp"; the base is cut
  // to 64 bytes to leave room for the suffix.
  const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 64);
  int fd = -1;
  for (int n = 0; fd < 0; ++n) {
    temporary_ = start + base + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    // Only a name already taken leads to another try, up to 100 names (0 to 99).
    if (fd < 0 && (errno != EEXIST || n == 99)) {
      const int err = errno;
      temporary_.clear();
      cannot_make(what, name, "no file can be made in " + folder_of(target_) + ": " + std::strerror(err), err);
    }
  }
  if (exists) ::fchmod(fd, st.st_mode & 07777);  // the older file's permissions
  stream_ = ::fdopen(fd, "w");
}

OutputFile::~OutputFile() {
  if (stream_) std::fclose(stream_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::optional<std::string> OutputFile::finish() {
  // With stream_ null, the destructor cannot close the file a second time.
  std::FILE* file = std::exchange(stream_, nullptr);
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  int err = errno;
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (written && !temporary_.empty() && ::fsync(::fileno(file)) != 0) written = false, err = errno;
  // The close runs even after a failure, but the first error is the one kept.
  if (std::fclose(file) != 0 && written) written = false, err = errno;
  if (written && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) written = false, err = errno;
  if (!written) return std::string(std::strerror(err));
  if (temporary_.empty()) return std::nullopt;
  // Emptied only after the rename succeeds; on a failure the destructor still removes the
  // temporary.
  temporary_.clear();
  // The rename made lasting; should that fail, a crash can only bring back the older file.
  const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return std::nullopt;
}

}  // namespace app

// __COPYFILE: a byte copy that replaces its target only when complete.
//
// The copy goes to a temporary file beside the target (same folder, so the
// same file system and rename is atomic), made with an exclusive create,
// is flushed to the disk, takes the source's permission bits, and is then
// renamed over the target. Until that rename the target is untouched; after
// it the target is the whole copy. On any failure the temporary file is
// removed. A copy that must not replace a target made meanwhile (by another
// copy of this program, say) is moved into place by a rename that refuses an
// existing target. The holes of a sparse source stay holes in the copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/files/files.hpp"
#include "runtime/lang/error.hpp"

namespace rt {

namespace {

CopySyncCall copy_sync_call = ::fsync;

struct Copy {
  const std::string& source;
  const std::string& target;

  // "Cannot copy A to B: cannot write B: No space left on device"
  [[noreturn]] void fail(const std::string& what, const std::string& concerned, int errnum) const {
    std::string message = "Cannot copy " + source + " to " + target + ": " + what;
    if (errnum != 0) message += ": " + std::system_category().message(errnum);
    throw Error(Error::Kind::file, message,
                {.operation = "copy", .filename = concerned.empty() ? target : concerned, .os_code = errnum});
  }
};

// Closes a descriptor and removes the temporary file unless the copy is done.
class Temporary {
 public:
  Temporary(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {  // errno of a failed close, or 0
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }
  void keep() { path_.clear(); }  // renamed over the target: nothing to remove

 private:
  std::string path_;
  int fd_;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The copy is written to the disk as it goes, a piece at a time, so that the
// sync at its end waits for little more than the last piece, not for the
// whole file: measured on a 1.3 GB table, 0.62 s for the backup against 0.80.
constexpr std::size_t piece = std::size_t{64} << 20;

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a hint: the sync at the end is what makes the copy last.
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

bool kernel_copy_unsupported(int err) {
  // Across file systems on older kernels, on file systems without it, or on
  // special files: the plain loop below does the same job.
  return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL || err == ETXTBSY;
}

constexpr std::uint64_t to_the_end = ~std::uint64_t{0};

// The bytes of `in` from `from` up to `to` (or its end) into `out` at the
// same offsets; the offset after the last one copied. `kernel_copy` is turned
// off where the kernel cannot copy, for the runs after this one as well.
std::uint64_t copy_run(const Copy& c, int in, int out, std::uint64_t from, std::uint64_t to, bool& kernel_copy) {
  std::uint64_t at = from;
  // copy_file_range lets the kernel copy without a trip through this process,
  // and clone the blocks where the file system can.
  while (kernel_copy && at < to) {
    loff_t in_at = static_cast<loff_t>(at), out_at = static_cast<loff_t>(at);
    ssize_t n = ::copy_file_range(in, &in_at, out, &out_at, static_cast<std::size_t>(std::min(piece, to - at)), 0);
    if (n > 0) {
      start_writeback(out, at, static_cast<std::uint64_t>(n));
      at += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;  // the end, or a file system that means "not here": the loop below reads on
    if (at == from && kernel_copy_unsupported(errno)) {
      kernel_copy = false;
      break;
    }
    {
      int err = errno;  // before the message is built
      c.fail("cannot write " + c.target, c.target, err);
    }
  }
  std::vector<char> buffer;
  std::uint64_t written_back = at;  // the bytes before it are on their way to the disk
  while (at < to) {
    if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at));
    ssize_t got = ::pread(in, buffer.data(), wanted, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      {
        int err = errno;  // before the message is built
        c.fail("cannot read " + c.source, c.source, err);
      }
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(got - done),
                             static_cast<off_t>(at + static_cast<std::uint64_t>(done)));
      if (put < 0) {
        if (errno == EINTR) continue;
        {
          int err = errno;  // before the message is built
          c.fail("cannot write " + c.target, c.target, err);
        }
      }
      done += put;
    }
    at += static_cast<std::uint64_t>(got);
    if (at - written_back >= piece) {
      start_writeback(out, written_back, at - written_back);
      written_back = at;
    }
  }
  return at;
}

// Copies `in` from its start to its end, run of data by run of data: a hole
// of the source (blocks never written, as a sparse memo file has) stays a
// hole in the copy, which is then given the source's length, so a file of a
// terabyte that holds a few megabytes copies as those megabytes. Where the
// file system cannot tell its holes, the file is one run. Read at explicit
// offsets: the offset of the descriptor, which may be an open table's, is
// put back as it was. The length of the copy.
std::uint64_t copy_bytes(const Copy& c, int in, int out, std::uint64_t expected, bool kernel_copy) {
  const off_t kept = ::lseek(in, 0, SEEK_CUR);
  std::uint64_t copied = 0;
  for (std::uint64_t at = 0;;) {
    const off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // no data after `at`: a hole to the end
    if (data < 0) {
      copied = copy_run(c, in, out, at, to_the_end, kernel_copy);
      break;
    }
    const off_t hole = ::lseek(in, data, SEEK_HOLE);
    const std::uint64_t to = hole < 0 ? to_the_end : static_cast<std::uint64_t>(hole);
    copied = copy_run(c, in, out, static_cast<std::uint64_t>(data), to, kernel_copy);
    if (copied < to) break;  // the file ended there
    at = to;
  }
  if (kept >= 0) ::lseek(in, kept, SEEK_SET);
  // The hole at the end, if any: the copy is cut to the source's length.
  if (copied < expected) {
    while (::ftruncate(out, static_cast<off_t>(expected)) != 0)
      if (errno != EINTR) {
        int err = errno;  // before the message is built
        c.fail("cannot write " + c.target, c.target, err);
      }
    copied = expected;
  }
  return copied;
}

// Moves the finished copy to the target's name: over an existing target only
// when that is allowed. 0, or the errno of the failure (EEXIST: the target is there).
int move_into_place(const std::string& from, const std::string& target, Existing existing) {
  if (existing == Existing::replace) return ::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
  // File systems without it: a hard link is made only where no name is, and
  // the temporary name is then let go.
  if (::link(from.c_str(), target.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

CopySyncCall replace_copy_sync_call(CopySyncCall call) { return std::exchange(copy_sync_call, call); }

void copy_file(const std::string& source, const std::string& target, Existing existing, bool kernel_copy) {
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) {
    int err = errno;  // before the message is built
    Copy{source, target}.fail("cannot open " + source, source, err);
  }
  copy_file(in.get(), source, target, existing, kernel_copy);
}

void copy_file(int source_fd, const std::string& source, const std::string& target, Existing existing,
               bool kernel_copy) {
  Copy c{source, target};
  struct stat st;
  if (::fstat(source_fd, &st) != 0) {
    int err = errno;  // before the message is built
    c.fail("cannot examine " + source, source, err);
  }
  if (!S_ISREG(st.st_mode)) c.fail(source + " is not a regular file", source, 0);

  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string pattern = folder + "/." + base.substr(0, 64) + ".XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    int err = errno;  // before the message is built
    // A target without a folder is made in the current one: "." would say little.
    c.fail("cannot create a file in " + (slash == std::string::npos ? std::string("the current folder") : folder),
           folder, err);
  }
  Temporary temp(pattern, fd);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  std::uint64_t expected = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = copy_bytes(c, source_fd, fd, expected, kernel_copy);
  struct stat after;
  if (::fstat(source_fd, &after) != 0) {
    int err = errno;  // before the message is built
    c.fail("cannot examine " + source, source, err);
  }
  if (copied != expected || static_cast<std::uint64_t>(after.st_size) != expected)
    c.fail(source + " changed size while being copied", source, 0);

  if (::fchmod(fd, st.st_mode & 0777) != 0) {
    int err = errno;  // before the message is built
    c.fail("cannot set the permissions of " + temp.path(), temp.path(), err);
  }
  while (copy_sync_call(fd) != 0)
    if (errno != EINTR) {
      int err = errno;  // before the message is built
      c.fail("cannot write to disk " + target, target, err);
    }
  if (int err = temp.close()) c.fail("cannot write " + target, target, err);
  if (int err = move_into_place(temp.path(), target, existing)) {
    if (err == EEXIST) c.fail(target + " exists, and it is not to be replaced", target, err);
    c.fail("cannot replace " + target, target, err);
  }
  temp.keep();

  // Make the rename itself lasting. Should this fail, a crash can only bring
  // back the old target, whole; so it is not reported.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) copy_sync_call(dir.get());
}

}  // namespace rt

// The table's descriptor: opening with an open-file-description lock, and
// exact positioned reads and writes.
//
// Why one descriptor, and why OFD locks (and a whole-file flock beside them): a classic POSIX lock belongs to the
// process and dies when ANY descriptor of the file in the process is closed, so
// an innocent open/close elsewhere (a copy, a FILE() test) would silently drop
// it. An OFD lock belongs to this descriptor alone, and two of them conflict
// even inside one process. On SMB mounts byte-range locks are mandatory: a
// second descriptor of our own would be refused, so every read and write of an
// open table goes through the descriptor that holds its lock.
#include "runtime/dbf/file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runtime/dbf/errors.hpp"

namespace rt::dbf {

namespace {

// The signals that end the program by default. While a block of records is
// being written they wait, so that ending the program between two writes
// leaves only whole records behind (SIGKILL cannot be held, nor can power).
class HoldTermination {
 public:
  HoldTermination() {
    sigset_t hold;
    sigemptyset(&hold);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&hold, sig);
    held_ = pthread_sigmask(SIG_BLOCK, &hold, &previous_) == 0;
  }
  ~HoldTermination() {
    if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HoldTermination(const HoldTermination&) = delete;
  HoldTermination& operator=(const HoldTermination&) = delete;

 private:
  sigset_t previous_;
  bool held_ = false;
};

// Whether a kill could cut the write short inside it (writer.hpp).
bool crosses_a_page(std::uint64_t offset, std::size_t length) {
  static const std::uint64_t page = [] {
    long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : std::uint64_t{4096};
  }();
  return length > 0 && offset / page != (offset + length - 1) / page;
}

}  // namespace

TableFile::~TableFile() { let_go(); }

TableFile::TableFile(TableFile&& other) noexcept { *this = std::move(other); }

TableFile& TableFile::operator=(TableFile&& other) noexcept {
  if (this != &other) {
    let_go();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    read_only_ = other.read_only_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    window_ = std::move(other.window_);
    writer_ = std::move(other.writer_);
    marker_ = std::move(other.marker_);
    pending_ = std::exchange(other.pending_, Pending{});
  }
  return *this;
}

TableFile::Opened TableFile::open(const std::string& path, bool read_only, Lock lock) {
  if (fd_ >= 0) close();
  path_ = path;
  read_only_ = read_only;
  // O_NONBLOCK so that a FIFO given as a table cannot hang the open; it is
  // turned off again once the file is known to be a regular one.
  int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) os_failure("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    os_failure("open", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    os_failure("open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // A read-only descriptor can only hold a read lock; that still keeps out
  // every writer, which is what an exclusive read-only open needs.
  struct flock fl {};
  fl.l_type = lock == Lock::exclusive && !read_only ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return Opened::locked;
    os_failure("lock", path, err);
  }
  // Programs that lock the whole file with flock(2) instead of a record lock
  // (`flock -x T.DBF ...`, many a script) are kept out, and seen, too. Where
  // the file system has no such locks the record lock stands alone.
  if (::flock(fd, (fl.l_type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return Opened::locked;
  }
  fd_ = fd;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return Opened::ok;
}

std::uint64_t TableFile::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) os_failure("examine", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t TableFile::read_some(std::uint64_t offset, void* into, std::size_t length) const {
  auto* at = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd_, at + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      os_failure("read", path_, errno, true);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void TableFile::read(std::uint64_t offset, void* into, std::size_t length) const {
  std::size_t got = read_some(offset, into, length);
  if (got != length)
    damaged(path_, "the file ends at byte " + std::to_string(offset + got) +
                       ", before the end of its records (byte " + std::to_string(offset + length) + ")");
}

char* TableFile::window(std::size_t bytes) {
  if (window_.data() == nullptr && bytes > 0 && !window_.map(bytes))
    os_failure("make room for the records of", path_, errno);
  return window_.data();
}

TableFile::Written TableFile::write_some(std::uint64_t offset, const void* from, std::size_t length) const {
  if (read_only_) return {0, EBADF};
  HoldTermination hold;
  const auto* at = static_cast<const char*>(from);
  if (!crosses_a_page(offset, length)) return write_at(fd_, offset, at, length);
  return write_across_pages(offset, at, length);
}

void TableFile::mark_writes(const std::string& path, const std::string& backup) {
  MarkerStamp stamp;
  if (!stamp_for(fd_, backup, MarkerStamp::pass, stamp)) os_failure("examine", backup, errno);
  // A writer started before marks nothing: the next write starts another.
  if (!pending_.active) writer_.stop();
  marker_.arm(path, stamp);
}

bool TableFile::writer_marker(WriterProcess::Marker& marker) const {
  marker = {};
  if (!marker_.armed()) return true;
  marker.fd = marker_.descriptor();
  marker.stamp = marker_.stamp();
  if (marker.fd < 0) return false;
  marker_.handed();
  return true;
}

TableFile::Written TableFile::write_here(std::uint64_t offset, const char* at, std::size_t length) const {
  if (marker_.armed() && !marker_.mark(offset, at, length)) return {0, errno};
  Written w = write_at(fd_, offset, at, length);
  if (w.error == 0) marker_.clear();
  else marker_.written_in_part(offset, at, w.bytes);
  return w;
}

TableFile::Written TableFile::write_across_pages(std::uint64_t offset, const char* at, std::size_t length) const {
  if (window_.holds(at, length)) {
    WriterProcess::Marker marker;
    if (!writer_marker(marker)) return {0, errno};
    if (std::optional<Written> w = writer_.write(fd_, offset, window_, at, length, marker)) {
      // After a fault the next write gets a new writer, with the limits the
      // program has then.
      if (w->error != 0) writer_.stop();
      // A writer killed in the middle of the job tells nothing of how far it
      // got: the bytes are still here, so the write is made again, whole.
      if (!w->bytes_known) return write_here(offset, at, length);
      if (w->error == 0) marker_.written();  // and the writer has said so
      return *w;
    }
    // No writer could be started: the write is made here.
  }
  return write_here(offset, at, length);
}

void TableFile::start_write(std::uint64_t offset, const char* from, std::size_t length) const {
  pending_ = Pending{.active = true, .sent = false, .offset = offset, .from = from, .length = length, .done = {}};
  HoldTermination hold;
  if (read_only_) {
    pending_.done = {0, EBADF};
    return;
  }
  if (!crosses_a_page(offset, length) || !window_.holds(from, length)) {
    pending_.done = write_at(fd_, offset, from, length);
    return;
  }
  WriterProcess::Marker marker;
  if (!writer_marker(marker)) {
    pending_.done = {0, errno};
    return;
  }
  if (writer_.send(fd_, offset, window_, from, length, marker)) {
    pending_.sent = true;
    return;
  }
  // No writer could be started: the write is made here.
  pending_.done = write_here(offset, from, length);
}

TableFile::Written TableFile::finish_write() const {
  if (!pending_.active) return {};
  Written w = pending_.done;
  if (pending_.sent) {
    HoldTermination hold;
    w = writer_.receive();
    // After a fault the next write gets a new writer, with the limits the
    // program has then.
    if (w.error != 0) writer_.stop();
    // A writer killed in the middle of the job tells nothing of how far it
    // got: the bytes are still here, so the write is made again, whole.
    if (!w.bytes_known) {
      w = write_here(pending_.offset, pending_.from, pending_.length);
      if (w.error == 0) start_writeback(pending_.offset, pending_.length);
    } else if (w.error == 0) {
      marker_.written();  // and the writer has said so
    }
  } else if (w.error == 0) {
    start_writeback(pending_.offset, pending_.length);  // the writer does so for the writes it makes
  }
  pending_ = Pending{};
  return w;
}

void TableFile::write(std::uint64_t offset, const void* from, std::size_t length) const {
  Written w = write_some(offset, from, length);
  if (w.error != 0) os_failure("write", path_, w.error, w.error != EBADF);
}

void TableFile::start_writeback(std::uint64_t offset, std::size_t length) const {
  dbf::start_writeback(fd_, offset, length);
}

namespace {
TableFile::SyncCall sync_call = ::fdatasync;
}  // namespace

TableFile::SyncCall TableFile::replace_sync_call(SyncCall call) { return std::exchange(sync_call, call); }

void TableFile::sync() const {
  while (sync_call(fd_) != 0) {
    if (errno == EINTR) continue;
    // After a failed fdatasync the kernel may have dropped the dirty pages:
    // trying again could report success for data that never arrived.
    os_failure("write to disk", path_, errno);
  }
}

void TableFile::close() {
  // A write still under way is waited for (whoever starts one finishes it
  // first, to hear how it went), so that the marker is cleared when it is done.
  (void)finish_write();
  // The writer's copy of the descriptor goes first, so that this close is the
  // last one of the file and hears what the file system has to report.
  writer_.stop();
  marker_.close();
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  // Whatever close returns, the descriptor is gone (retrying could close a
  // descriptor someone else has just been given).
  if (::close(fd) != 0 && errno != EINTR) os_failure("close", path_, errno);
}

void TableFile::let_go() {
  (void)finish_write();
  writer_.stop();
  marker_.close();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace rt::dbf

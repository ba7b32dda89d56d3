// The writer process: started with fork, fed jobs through a socket pair.
//
// A socket pair rather than pipes: the program sends with MSG_NOSIGNAL, so a
// writer that has died gives an error, not a SIGPIPE that would end the
// program. The writer runs in a process group of its own, so that a signal
// meant for the program's group (Ctrl-C, a hang-up, `kill -9 -PGID`) does not
// reach it, with every signal blocked, and with no descriptor of the program
// but the table's and its end of the pair: copies of other descriptors would
// keep their files (and their locks) open for as long as it runs. Between the
// fork and its end it calls nothing but the system, as a child of a program
// that may have other threads must.
#include "runtime/dbf/writer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace rt::dbf {

void start_writeback(int fd, std::uint64_t offset, std::size_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a hint: durability still comes from fdatasync at close, so a failure
  // here (a file system without it) changes nothing.
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

Written write_at(int fd, std::uint64_t offset, const char* from, std::size_t length) {
  Written w;
  while (w.bytes < length) {
    ssize_t n = ::pwrite(fd, from + w.bytes, length - w.bytes, static_cast<off_t>(offset + w.bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      w.error = n < 0 ? errno : EIO;
      break;
    }
    w.bytes += static_cast<std::size_t>(n);
  }
  return w;
}

SharedMemory::~SharedMemory() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool SharedMemory::map(std::size_t bytes) {
  if (data_ != nullptr) ::munmap(std::exchange(data_, nullptr), std::exchange(size_, 0));
  if (bytes == 0) return true;
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return false;
  data_ = static_cast<char*>(at);
  size_ = bytes;
  return true;
}

namespace {

struct Job {
  std::uint64_t offset;  // in the file
  std::uint64_t from;    // in the shared memory
  std::uint64_t length;  // 0: the end of its work
  std::uint64_t mark;    // 1: marked in the write marker
};

struct Answer {
  std::uint64_t bytes;
  std::int32_t error;
};

// One message each way: the pair is of sequenced packets, so a message
// arrives whole or not at all.
bool send_message(int channel, const void* message, std::size_t size) {
  for (;;) {
    ssize_t n = ::send(channel, message, size, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool receive_message(int channel, void* message, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(channel, message, size, 0);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;  // the other end is gone (0), or the message is not one
  }
}

void close_range_of(unsigned first, unsigned last) {
  if (first > last) return;
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  rlimit limit{};
  unsigned end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  for (unsigned fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
}

// Every descriptor but the standard three and the ones it works with (which
// may be among the three, when the program was started with one closed; -1
// for none).
void close_all_but(int a, int b, int c) {
  unsigned keep[] = {static_cast<unsigned>(a), static_cast<unsigned>(b), static_cast<unsigned>(c)};
  for (int i = 0; i < 2; ++i)  // sorted, by hand: nothing but the system after the fork
    for (int j = 0; j + 1 < 3 - i; ++j)
      if (keep[j] > keep[j + 1]) std::swap(keep[j], keep[j + 1]);
  unsigned from = 3;
  for (unsigned k : keep) {
    if (k < from || k == ~0U) continue;
    if (k > from) close_range_of(from, k - 1);
    from = k + 1;
  }
  close_range_of(from, ~0U);
}

// A job: marked first when the writer has a marker, written, and the marker
// then told that it is done, or, when the write failed, what it wrote.
Written do_job(int fd, const char* memory, const Job& job, int marker_fd, const MarkerStamp& stamp) {
  const char* from = memory + job.from;
  const bool marked = job.mark != 0 && marker_fd >= 0;
  if (marked && !write_block_marker(marker_fd, stamp, job.offset, from, job.length)) return Written{0, errno};
  const Written w = write_at(fd, job.offset, from, job.length);
  if (w.error == 0) start_writeback(fd, job.offset, job.length);
  if (marked) {
    if (w.error == 0) (void)write_idle_marker(marker_fd);
    else (void)write_part_marker(marker_fd, stamp, job.offset, from, w.bytes);
  }
  return w;
}

[[noreturn]] void serve(int fd, int channel, const char* memory, int marker_fd, MarkerStamp stamp) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);  // a file size limit fails the write, it does not end the writer
  ::setpgid(0, 0);
  close_all_but(fd, channel, marker_fd);
  for (Job job; receive_message(channel, &job, sizeof job) && job.length != 0;) {
    const Written w = do_job(fd, memory, job, marker_fd, stamp);
    const Answer answer{w.bytes, w.error};
    if (!send_message(channel, &answer, sizeof answer)) break;
  }
  ::_exit(0);  // told to end, or nobody is left to give it work
}

}  // namespace

WriterProcess::WriterProcess(WriterProcess&& other) noexcept { *this = std::move(other); }

WriterProcess& WriterProcess::operator=(WriterProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    channel_ = std::exchange(other.channel_, -1);
    fd_ = std::exchange(other.fd_, -1);
    memory_ = std::exchange(other.memory_, nullptr);
    marker_ = std::exchange(other.marker_, Marker{});
  }
  return *this;
}

bool WriterProcess::start(int fd, const SharedMemory& memory, const Marker& marker) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  // Every signal is held over the fork: the writer keeps them held for good,
  // so that none of the program's handlers ever runs in it.
  sigset_t all, previous;
  sigfillset(&all);
  const bool held = pthread_sigmask(SIG_SETMASK, &all, &previous) == 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
    serve(fd, pair[1], memory.data(), marker.fd, marker.stamp);
  }
  if (held) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(pair[1]);
  if (pid < 0) {
    ::close(pair[0]);
    return false;
  }
  pid_ = pid;
  channel_ = pair[0];
  fd_ = fd;
  memory_ = memory.data();
  marker_ = marker;
  return true;
}

std::optional<Written> WriterProcess::write(int fd, std::uint64_t offset, const SharedMemory& memory,
                                            const char* from, std::size_t length, const Marker& marker) {
  if (!send(fd, offset, memory, from, length, marker)) return std::nullopt;
  return receive();
}

bool WriterProcess::send(int fd, std::uint64_t offset, const SharedMemory& memory, const char* from,
                         std::size_t length, const Marker& marker) {
  const bool same_marker = marker.fd == marker_.fd && marker.stamp == marker_.stamp;
  if (running() && (fd != fd_ || memory.data() != memory_ || !same_marker)) stop();
  const Job job{offset, static_cast<std::uint64_t>(from - memory.data()), length, marker.fd >= 0 ? 1u : 0u};
  if (!running() && !start(fd, memory, marker)) return false;
  if (!hand_over(&job, sizeof job)) {
    // It ended since its last job (killed, say): a new one takes this one.
    stop();
    if (!start(fd, memory, marker) || !hand_over(&job, sizeof job)) {
      stop();
      return false;
    }
  }
  return true;
}

Written WriterProcess::receive() {
  Answer answer{};
  if (!running() || !receive_message(channel_, &answer, sizeof answer)) {
    stop();
    return Written{0, EIO, false};  // the writer ended before it could tell
  }
  return Written{static_cast<std::size_t>(answer.bytes), answer.error, true};
}

bool WriterProcess::hand_over(const void* job, std::size_t size) { return send_message(channel_, job, size); }

void WriterProcess::stop() {
  if (!running()) return;
  // Told, and the pair closed: a copy of this end that some other child of
  // the program may hold does not keep the writer waiting for work.
  const Job end{0, 0, 0, 0};
  (void)send_message(channel_, &end, sizeof end);
  ::close(std::exchange(channel_, -1));
  const pid_t pid = std::exchange(pid_, -1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  fd_ = -1;
  memory_ = nullptr;
  marker_ = Marker{};
}

}  // namespace rt::dbf

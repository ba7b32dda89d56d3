// The appended memos' writes: the waiting bytes cut at the file system's
// alignment, the aligned part written by a thread of its own.
#include "runtime/dbf/memo_append.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "runtime/dbf/errors.hpp"

namespace rt::dbf {

namespace {

constexpr std::size_t alignment = PageAligned<char>::alignment;

constexpr std::size_t large_page = std::size_t{2} << 20;

bool direct_allowed = true;

struct Sent {
  int error = 0;
  bool direct_refused = false;
};

// `length` bytes at `offset`, through `direct` (O_DIRECT) while it takes
// them, the rest through `plain`.
Sent write_all(int direct, int plain, const char* from, std::size_t length, std::uint64_t offset) {
  Sent sent;
  int fd = direct;
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::pwrite(fd, from + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A file system that opens for O_DIRECT and then refuses its writes.
      if (errno == EINVAL && fd == direct) {
        fd = plain, sent.direct_refused = true;
        continue;
      }
      sent.error = errno;
      return sent;
    }
    if (n == 0) {
      sent.error = EIO;
      return sent;
    }
    done += static_cast<std::size_t>(n);
    // After a short write the rest is no longer aligned.
    if (done % alignment != 0) fd = plain;
  }
  return sent;
}

}  // namespace

void* aligned_pages(std::size_t bytes) {
  if (bytes < large_page) {
    void* p = std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  // Mapped a large page more than asked, then cut to start and end at
  // large pages.
  const std::size_t length = (bytes + large_page - 1) / large_page * large_page;
  void* mapped = ::mmap(nullptr, length + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* const raw = static_cast<char*>(mapped);
  char* const at = raw + (large_page - reinterpret_cast<std::uintptr_t>(raw) % large_page) % large_page;
  if (at != raw) ::munmap(raw, static_cast<std::size_t>(at - raw));
  if (const std::size_t after = large_page - static_cast<std::size_t>(at - raw); after != 0)
    ::munmap(at + length, after);
#ifdef MADV_HUGEPAGE
  ::madvise(at, length, MADV_HUGEPAGE);  // a hint: without it the memory is the same, only slower to send
#endif
  return at;
}

void free_aligned_pages(void* at, std::size_t bytes) {
  if (bytes < large_page)
    std::free(at);
  else
    ::munmap(at, (bytes + large_page - 1) / large_page * large_page);
}

bool MemoAppend::allow_direct(bool allowed) { return std::exchange(direct_allowed, allowed); }

MemoAppend::~MemoAppend() {
  worker_.wait();
  if (direct_fd_ >= 0) ::close(direct_fd_);
}

// A descriptor of the same file opened for O_DIRECT: through /proc, so it is
// the very file held and locked, never another one put under its name.
bool MemoAppend::direct() {
  if (direct_fd_ != -2) return direct_fd_ >= 0;
  direct_fd_ = -1;
  if (!direct_allowed) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(file_.descriptor());
  const int fd = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat mine {}, opened {};
  if (::fstat(file_.descriptor(), &mine) != 0 || ::fstat(fd, &opened) != 0 || mine.st_dev != opened.st_dev ||
      mine.st_ino != opened.st_ino) {
    ::close(fd);
    return false;
  }
  direct_fd_ = fd;
  return true;
}

void MemoAppend::check() const {
  if (failed_ != 0) os_failure("write", file_.path(), failed_, false, " (an earlier write to it failed)");
}

void MemoAppend::write_here(std::uint64_t offset, const char* from, std::size_t length) {
  TableFile::Written w = file_.write_some(offset, from, length);
  if (w.error != 0) {
    failed_ = w.error;
    os_failure("write", file_.path(), w.error, true);
  }
  written_to_ = std::max(written_to_, offset + length);
}

void MemoAppend::wait() {
  if (!flying_) return;
  worker_.wait();
  flying_ = false;
  if (refused_ && direct_fd_ >= 0) ::close(direct_fd_), direct_fd_ = -1;
  if (flying_error_ != 0) {
    failed_ = flying_error_;
    os_failure("write", file_.path(), flying_error_, true);
  }
  written_to_ = std::max(written_to_, flying_at_ + flying_length_);
}

void MemoAppend::send_some() {
  check();
  wait();
  if (!direct()) {
    finish();
    return;
  }
  // The bytes before the first aligned offset go as any write does; the
  // aligned part to the thread; what is left short of the alignment waits.
  const std::size_t head = std::min<std::size_t>((alignment - at_ % alignment) % alignment, waiting_.size());
  if (head != 0) write_here(at_, waiting_.data(), head);
  const std::size_t body = (waiting_.size() - head) / alignment * alignment;
  if (body == 0) {
    waiting_.erase(0, head);
    at_ += head;
    return;
  }
  const char* from = waiting_.data() + head;
  if (reinterpret_cast<std::uintptr_t>(from) % alignment == 0) {
    sending_.swap(waiting_);  // the buffer itself goes: `from` stays valid
    waiting_.assign(from + body, sending_.size() - head - body);
  } else {
    if (sending_.capacity() < room) sending_.reserve(room);
    sending_.assign(from, body);
    from = sending_.data();
    waiting_.erase(0, head + body);
  }
  flying_from_ = from;
  flying_length_ = body;
  flying_at_ = at_ + head;
  flying_error_ = 0;
  refused_ = false;
  at_ += head + body;
  flying_ = true;
  const auto write = [this] {
    const Sent sent = write_all(direct_fd_, file_.descriptor(), flying_from_, flying_length_, flying_at_);
    flying_error_ = sent.error;
    refused_ = sent.direct_refused;
  };
  if (!worker_.post(write)) {
    // No thread to be had: the write is made here, and ends as any does.
    write();
    wait();
  }
}

void MemoAppend::finish() {
  check();
  wait();
  if (waiting_.empty()) return;
  // The aligned part goes as every other one does: through the page cache,
  // its megabytes would take fresh pages at every commit.
  if (direct()) {
    send_some();
    wait();
    if (waiting_.empty()) return;
  }
  write_here(at_, waiting_.data(), waiting_.size());
  at_ += waiting_.size();
  waiting_.clear();
}

}  // namespace rt::dbf

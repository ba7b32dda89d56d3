// The memos a pass appends, on their way to the end of the memo file.
//
// They wait here in memory, one run of bytes from offset at(). When about
// 4 MiB wait, send_some() hands most of them to a write of their own, made
// by a worker's thread (worker.hpp) while the pass goes on, with O_DIRECT
// where the file system takes it: the file's pages are then never taken from
// the page cache one by one, which costs more than the pass itself on a
// large table. The few bytes left short of the file system's alignment stay
// for the next write. finish() makes every write, waits for it and raises
// its fault.
//
// Every byte written here lies past the header's next free block, where no
// record points yet: a kill in the middle of a write leaves dead space, never
// a damaged memo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/worker.hpp"

namespace rt::dbf {

// Memory aligned for O_DIRECT (the page size covers every device's). A
// buffer of megabytes is mapped in large pages where the system has them:
// each write through O_DIRECT pins every page it sends, and a large page is
// pinned at once where a small one is pinned 512 times.
void* aligned_pages(std::size_t bytes);
void free_aligned_pages(void* at, std::size_t bytes);

template <class T>
struct PageAligned {
  using value_type = T;
  static constexpr std::size_t alignment = 4096;
  PageAligned() = default;
  template <class U>
  PageAligned(const PageAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(aligned_pages(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_aligned_pages(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PageAligned<U>&) const { return true; }
};

using AlignedBytes = std::basic_string<char, std::char_traits<char>, PageAligned<char>>;

class MemoAppend {
 public:
  explicit MemoAppend(const TableFile& file) : file_(file) {}
  ~MemoAppend();  // waits for a write in flight; its fault is lost
  MemoAppend(const MemoAppend&) = delete;
  MemoAppend& operator=(const MemoAppend&) = delete;

  // Where the bytes waiting start; set while none wait.
  void start_at(std::uint64_t offset) { at_ = offset; }
  // The bytes waiting, to append to. They have room for two large pages:
  // fresh memory costs a fault to fill, so the same two buffers are used
  // over and over.
  AlignedBytes& bytes() {
    if (waiting_.capacity() < room) waiting_.reserve(room);
    return waiting_;
  }
  // Whether enough wait to send some.
  bool full() const { return waiting_.size() >= send_at; }
  // The first byte the file may not hold yet (written neither nor waited for).
  std::uint64_t settled_to() const { return flying_ ? flying_at_ : at_; }
  // The byte after the last one written so far.
  std::uint64_t written_to() const { return written_to_; }

  // Most of the waiting bytes to a write in flight (after the one before it
  // has ended); an earlier write's fault is raised here.
  void send_some();
  // Every waiting byte written and every write ended; raises a fault.
  void finish();

  // Whether O_DIRECT may be used (tests turn it off to try the other way);
  // returns the setting before.
  static bool allow_direct(bool allowed);

 private:
  // Two large pages, less the string's end; writes of about 4 MiB, which
  // the disks measured here take in half the time of writes of 1 or 2 MiB.
  static constexpr std::size_t room = (std::size_t{4} << 20) - 1;
  static constexpr std::size_t send_at = (std::size_t{4} << 20) - (std::size_t{64} << 10);

  void wait();
  void check() const;  // a write that failed fails every later one
  bool direct();
  void write_here(std::uint64_t offset, const char* from, std::size_t length);

  const TableFile& file_;
  AlignedBytes waiting_;
  std::uint64_t at_ = 0;
  // The write in flight: its bytes (kept here until it ends), where they go.
  AlignedBytes sending_;
  const char* flying_from_ = nullptr;
  std::size_t flying_length_ = 0;
  std::uint64_t flying_at_ = 0;
  bool flying_ = false;
  // The thread that writes, and what it found: read once the write has ended.
  Worker worker_;
  int flying_error_ = 0;
  bool refused_ = false;  // O_DIRECT refused
  std::uint64_t written_to_ = 0;
  int direct_fd_ = -2;  // -2 not tried yet, -1 none to be had
  int failed_ = 0;      // errno of a write that failed
};

}  // namespace rt::dbf

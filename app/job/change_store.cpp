// The list of changes in its two temporary files.
//
// The data file holds the changes one after another, each laid out as below
// (integers in the machine's byte order: the file is read only by the
// process that wrote it):
//
//   OFFSET   SIZE   DESCRIPTION
//   0        4      the record number
//   4        1      flags: 1 the record is marked deleted, 2 the new value was cut
//   5        4      B, the old value's length
//   9        4      A, the new value's length
//   13       4      M, the count of marks
//   17       B      the old value
//   17+B     A      the new value
//   17+B+A   16*M   the marks: old_at, old_size, new_at, new_size, 4 bytes each
//
// The index file holds, for change i, where it ends in the data file (8
// bytes); it starts where change i - 1 ends (change 0 at 0). Reading change i
// is one read of the index (two ends) and one of the data, or none when they
// are still in the buffers.
#include "app/job/change_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "runtime/dbf/errors.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

// The data file's buffer, and how many ends the index keeps in memory before
// it writes them (64 KiB).
constexpr std::size_t buffer_size = std::size_t{256} << 10;
constexpr std::size_t ends_kept = 8192;

constexpr std::size_t head_size = 17;
constexpr std::size_t mark_size = 16;
constexpr std::uint8_t flag_deleted = 1, flag_cut = 2;

std::atomic<bool> nameless{true};

std::string default_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

void put32(char* at, std::uint64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::memcpy(at, &v, 4);
}

std::uint32_t get32(const char* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// A file of our own in `folder` that no name leads to, open for reading and
// writing and closed on exec; -1 with errno set when none can be made. With
// O_TMPFILE it never has a name; else it gets a fresh one (mkostemp never
// opens a file that exists) and loses it at once.
int nameless_file(const std::string& folder) {
  if (nameless.load(std::memory_order_relaxed)) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  std::string name = folder + "/quorvan-changes-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // Only the file just made loses its name: not one put in its place since.
  struct stat made {}, named {};
  if (::fstat(fd, &made) == 0 && ::lstat(name.c_str(), &named) == 0 && made.st_dev == named.st_dev &&
      made.st_ino == named.st_ino)
    ::unlink(name.c_str());
  return fd;
}

// Writes all of `size` bytes at the file's end; `written` tells how many
// went. The errno of the write that failed, or 0.
int write_all(int fd, const char* bytes, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

ChangeStore::Scratch::~Scratch() {
  if (fd_ >= 0) ::close(fd_);
}

ChangeStore::Scratch::Scratch(Scratch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ChangeStore::Scratch& ChangeStore::Scratch::operator=(Scratch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void ChangeStore::make_nameless(bool allowed) { nameless.store(allowed, std::memory_order_relaxed); }

ChangeStore::ChangeStore() : ChangeStore(default_folder()) {}

ChangeStore::ChangeStore(const std::string& folder) : folder_(folder) {
  data_ = Scratch(nameless_file(folder_));
  if (data_.open()) index_ = Scratch(nameless_file(folder_));
  if (!index_.open()) {
    const int errnum = errno;
    data_ = Scratch();
    fault_ = "the list of changes could not be kept: no temporary file can be made in " + folder_ + ": " +
             std::system_category().message(errnum);
    return;
  }
  buffer_ = std::make_unique<char[]>(buffer_size);
  ends_.reserve(ends_kept);
}

ChangeStore::~ChangeStore() = default;

ChangeStore::ChangeStore(ChangeStore&& other) noexcept { *this = std::move(other); }

// The store moved from holds nothing and takes nothing.
ChangeStore& ChangeStore::operator=(ChangeStore&& other) noexcept {
  if (this == &other) return *this;
  folder_ = std::move(other.folder_);
  data_ = std::move(other.data_);
  index_ = std::move(other.index_);
  buffer_ = std::move(other.buffer_);
  buffered_ = std::exchange(other.buffered_, 0);
  data_on_file_ = std::exchange(other.data_on_file_, 0);
  ends_ = std::move(other.ends_);
  other.ends_.clear();
  ends_on_file_ = std::exchange(other.ends_on_file_, 0);
  kept_ = std::exchange(other.kept_, 0);
  offered_ = std::exchange(other.offered_, 0);
  fault_ = std::move(other.fault_);
  other.fault_ = "the list of changes was handed to another";
  return *this;
}

void ChangeStore::changed(const SeenChange& change) {
  ++offered_;
  if (fault_) return;
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  if (change.before.size() > most || change.after.size() > most || change.marks.size() > most) {
    stop("a value of more than 4 GiB");
    return;
  }
  char head[head_size];
  put32(head, change.record);
  head[4] = static_cast<char>((change.deleted ? flag_deleted : 0) | (change.cut ? flag_cut : 0));
  put32(head + 5, change.before.size());
  put32(head + 9, change.after.size());
  put32(head + 13, change.marks.size());
  if (!put(head, head_size) || !put(change.before.data(), change.before.size()) ||
      !put(change.after.data(), change.after.size()) || !put_marks(change))
    return;
  ends_.push_back(data_on_file_ + buffered_);
  ++kept_;
  if (ends_.size() == ends_kept) flush_index();
}

std::uint64_t ChangeStore::size() const { return kept_; }

// Appends bytes to the data file: into the buffer, which is written out when
// they do not fit; as many as the buffer holds or more go straight to the file.
bool ChangeStore::put(const void* bytes, std::size_t size) {
  if (size <= buffer_size - buffered_) {
    if (size) std::memcpy(buffer_.get() + buffered_, bytes, size);
    buffered_ += size;
    return true;
  }
  if (!flush_data()) return false;
  if (size < buffer_size) return put(bytes, size);
  std::size_t written = 0;
  const int errnum = write_all(data_.fd(), static_cast<const char*>(bytes), size, written);
  data_on_file_ += written;
  if (errnum) data_failed(errnum);
  return errnum == 0;
}

bool ChangeStore::put_marks(const SeenChange& change) {
  for (const Mark& m : change.marks) {
    char mark[mark_size];
    put32(mark, m.old_at);
    put32(mark + 4, m.old_size);
    put32(mark + 8, m.new_at);
    put32(mark + 12, m.new_size);
    if (!put(mark, mark_size)) return false;
  }
  return true;
}

bool ChangeStore::flush_data() {
  std::size_t written = 0;
  const int errnum = write_all(data_.fd(), buffer_.get(), buffered_, written);
  data_on_file_ += written;
  buffered_ = 0;
  if (errnum) data_failed(errnum);
  return errnum == 0;
}

// Writes the ends kept in memory to the index file, once the changes they
// end are all in the data file. When the index cannot be written, its ends
// stay in memory: every change stays readable, and no more are taken.
void ChangeStore::flush_index() {
  if (!flush_data()) return;
  std::size_t written = 0;
  const int errnum = write_all(index_.fd(), reinterpret_cast<const char*>(ends_.data()),
                               ends_.size() * sizeof(std::uint64_t), written);
  if (errnum) {
    stop(std::system_category().message(errnum));
    return;
  }
  ends_on_file_ += ends_.size();
  ends_.clear();
}

// The data file took only part of what it was given: the changes that end
// within what it holds are kept, the others forgotten.
void ChangeStore::data_failed(int errnum) {
  const auto whole = std::upper_bound(ends_.begin(), ends_.end(), data_on_file_);
  ends_.erase(whole, ends_.end());
  kept_ = ends_on_file_ + ends_.size();
  stop(std::system_category().message(errnum));
}

// No more changes are taken. The buffer is let go when it holds none of the
// changes kept.
void ChangeStore::stop(const std::string& reason) {
  fault_ = "the list of changes could not be kept past change " + std::to_string(kept_) + ": " + reason;
  if (buffered_ == 0) buffer_.reset();
}

void ChangeStore::read_file(const Scratch& file, void* into, std::size_t size, std::uint64_t at) const {
  auto* bytes = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file.fd(), bytes + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) rt::dbf::os_failure("read", "the list of changes in " + folder_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

std::uint64_t ChangeStore::end_of(std::uint64_t index) const {
  if (index >= ends_on_file_) return ends_[index - ends_on_file_];
  std::uint64_t end = 0;
  read_file(index_, &end, sizeof end, index * sizeof end);
  return end;
}

ChangeStore::Span ChangeStore::span_of(std::uint64_t index) const {
  if (index == 0) return {0, end_of(0)};
  if (index < ends_on_file_) {  // both ends in the index file: one read
    std::uint64_t ends[2];
    read_file(index_, ends, sizeof ends, (index - 1) * sizeof(std::uint64_t));
    return {ends[0], ends[1]};
  }
  return {end_of(index - 1), end_of(index)};
}

// The change's bytes: what of them the data file holds, then what is still
// in the buffer.
std::string ChangeStore::bytes_of(Span span, std::uint64_t index) const {
  if (span.end < span.start || span.end > data_on_file_ + buffered_)
    throw rt::Error(rt::Error::Kind::damaged,
                    "The list of changes in " + folder_ + " is damaged at change " + std::to_string(index + 1));
  std::string bytes(span.end - span.start, '\0');
  const std::uint64_t from_file = span.start < data_on_file_ ? std::min(span.end, data_on_file_) - span.start : 0;
  if (from_file) read_file(data_, bytes.data(), from_file, span.start);
  if (from_file < bytes.size())
    std::memcpy(bytes.data() + from_file, buffer_.get() + (span.start + from_file - data_on_file_),
                bytes.size() - from_file);
  return bytes;
}

StoredChange ChangeStore::at(std::uint64_t index) const {
  if (index >= kept_)
    throw rt::Error(rt::Error::Kind::argument, "The list of changes has no change " + std::to_string(index + 1) +
                                                   " (it holds " + std::to_string(kept_) + ")");
  const std::string bytes = bytes_of(span_of(index), index);
  const char* b = bytes.data();
  const auto damaged = [&] {
    return rt::Error(rt::Error::Kind::damaged,
                     "The list of changes in " + folder_ + " is damaged at change " + std::to_string(index + 1));
  };
  if (bytes.size() < head_size) throw damaged();
  const std::uint64_t before = get32(b + 5), after = get32(b + 9), marks = get32(b + 13);
  if (head_size + before + after + mark_size * marks != bytes.size()) throw damaged();
  StoredChange change;
  change.record = get32(b);
  change.deleted = (b[4] & flag_deleted) != 0;
  change.cut = (b[4] & flag_cut) != 0;
  change.before.assign(b + head_size, before);
  change.after.assign(b + head_size + before, after);
  change.marks.reserve(marks);
  for (const char* m = b + head_size + before + after; m < b + bytes.size(); m += mark_size)
    change.marks.push_back({get32(m), get32(m + 4), get32(m + 8), get32(m + 12)});
  return change;
}

}  // namespace app

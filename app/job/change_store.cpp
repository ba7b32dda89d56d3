// The list of changes in its two temporary files.
//
// The data file holds the changes one after another, each as below. A number
// is a varint: 7 bits a byte, the lowest first, the top bit set on every byte
// but the last (most of them take one byte). The new value is kept as what it
// has of its own between the start and the end it shares with the old one,
// since a replacement seldom changes more than a few bytes of a value.
//
//   FIELD     SIZE      DESCRIPTION
//   record    varint    the record number
//   flags     1         1 the record is marked deleted, 2 the new value was cut
//   B         varint    the old value's length
//   P         varint    the bytes the new value starts with from the old one's start
//   S         varint    the bytes the new value ends with from the old one's end
//   N         varint    the new value's own bytes between those (P + S <= B)
//   M         varint    the count of marks
//   old       B         the old value
//   own       N         the new value's own bytes
//   marks     M * 4     each mark's old_at, old_size, new_at, new_size (varints)
//
// The new value is old[0, P) + own + old[B - S, B). The index file holds,
// for change i, where it ends in the data file (8 bytes, in the machine's
// byte order: the file is read only by the process that wrote it); it starts
// where change i - 1 ends (change 0 at 0). Reading change i is one read of the
// index (two ends) and one of the data, or none when they are still in the
// buffers. The data file's buffer is written, with the ends of the changes
// it finishes, by the store's own thread while the pass fills the other one.
#include "app/job/change_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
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

constexpr std::size_t varint_most = 10;  // bytes of a 64-bit varint
constexpr std::size_t head_most = 1 + 6 * varint_most;
constexpr std::size_t mark_most = 4 * varint_most;
constexpr std::uint8_t flag_deleted = 1, flag_cut = 2;

std::atomic<bool> nameless{true};

std::string default_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

char* put_varint(char* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

// Reads the change's bytes front to back; a number or a length that runs
// past them makes ok() false.
class Reader {
 public:
  Reader(const char* at, const char* end) : at_(at), end_(end) {}
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && at_ < end_; shift += 7) {
      const auto byte = static_cast<unsigned char>(*at_++);
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) return value;
    }
    ok_ = false;
    return 0;
  }
  std::uint8_t byte() {
    if (at_ == end_) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::uint8_t>(*at_++);
  }
  std::string_view bytes(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(end_ - at_)) {
      ok_ = false;
      return {};
    }
    const std::string_view out(at_, size);
    at_ += size;
    return out;
  }
  bool ok() const { return ok_; }
  bool done() const { return at_ == end_; }

 private:
  const char* at_;
  const char* end_;
  bool ok_ = true;
};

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
  spare_ = std::make_unique<char[]>(buffer_size);
  flight_ = std::make_unique<Flight>();
  worker_ = std::make_unique<rt::dbf::Worker>();
  ends_.reserve(ends_kept);
}

ChangeStore::~ChangeStore() { settle(); }

ChangeStore::ChangeStore(ChangeStore&& other) noexcept { *this = std::move(other); }

// The store moved from holds nothing and takes nothing.
ChangeStore& ChangeStore::operator=(ChangeStore&& other) noexcept {
  if (this == &other) return *this;
  settle();
  other.settle();
  worker_ = std::move(other.worker_);
  spare_ = std::move(other.spare_);
  flight_ = std::move(other.flight_);
  folder_ = std::move(other.folder_);
  data_ = std::move(other.data_);
  index_ = std::move(other.index_);
  buffer_ = std::move(other.buffer_);
  buffered_ = std::exchange(other.buffered_, 0);
  data_on_file_ = std::exchange(other.data_on_file_, 0);
  data_sent_ = std::exchange(other.data_sent_, 0);
  ends_ = std::move(other.ends_);
  other.ends_.clear();
  ends_on_file_ = std::exchange(other.ends_on_file_, 0);
  kept_ = std::exchange(other.kept_, 0);
  offered_ = std::exchange(other.offered_, 0);
  most_ = std::exchange(other.most_, UINT64_MAX);
  fault_ = std::move(other.fault_);
  other.fault_ = "the list of changes was handed to another";
  return *this;
}

void ChangeStore::changed(const SeenChange& change) {
  if (++offered_ > most_ || fault_) return;
  const std::string_view before = change.before, after = change.after;
  const std::size_t common = std::min(before.size(), after.size());
  const std::size_t prefix =
      static_cast<std::size_t>(std::mismatch(before.begin(), before.begin() + common, after.begin()).first -
                               before.begin());
  const std::size_t suffix = static_cast<std::size_t>(
      std::mismatch(before.rbegin(), before.rbegin() + (common - prefix), after.rbegin()).first - before.rbegin());
  const std::string_view own = after.substr(prefix, after.size() - prefix - suffix);
  // Most changes go into the buffer's room in one piece, written in place.
  const std::size_t most = head_most + before.size() + own.size() + change.marks.size() * mark_most;
  const bool in_place = most <= buffer_size - buffered_;
  char head[head_most];
  char* const start = in_place ? buffer_.get() + buffered_ : head;
  char* end = put_varint(start, change.record);
  *end++ = static_cast<char>((change.deleted ? flag_deleted : 0) | (change.cut ? flag_cut : 0));
  end = put_varint(end, before.size());
  end = put_varint(end, prefix);
  end = put_varint(end, suffix);
  end = put_varint(end, own.size());
  end = put_varint(end, change.marks.size());
  if (in_place) {
    std::memcpy(end, before.data(), before.size());
    end += before.size();
    std::memcpy(end, own.data(), own.size());
    end += own.size();
    for (const Mark& m : change.marks) {
      end = put_varint(end, m.old_at);
      end = put_varint(end, m.old_size);
      end = put_varint(end, m.new_at);
      end = put_varint(end, m.new_size);
    }
    buffered_ += static_cast<std::size_t>(end - start);
  } else if (!put(head, static_cast<std::size_t>(end - head)) || !put(before.data(), before.size()) ||
             !put(own.data(), own.size()) || !put_marks(change)) {
    return;
  }
  ends_.push_back(data_sent_ + buffered_);
  ++kept_;
  if (ends_.size() == ends_kept) hand_off();
}

std::uint64_t ChangeStore::size() const {
  settle_to_read();
  return kept_;
}

// Appends bytes to the data file: into the buffer, which is handed to a
// write when they do not fit; as many as the buffer holds or more go straight
// to the file once the writes before them have ended.
bool ChangeStore::put(const void* bytes, std::size_t size) {
  if (size <= buffer_size - buffered_) {
    if (size) std::memcpy(buffer_.get() + buffered_, bytes, size);
    buffered_ += size;
    return true;
  }
  if (!hand_off()) return false;
  if (size < buffer_size) return put(bytes, size);
  settle();
  if (fault_) return false;
  std::size_t written = 0;
  const int errnum = write_all(data_.fd(), static_cast<const char*>(bytes), size, written);
  data_on_file_ += written;
  data_sent_ = data_on_file_;
  if (errnum) data_failed(errnum);
  return errnum == 0;
}

bool ChangeStore::put_marks(const SeenChange& change) {
  for (const Mark& m : change.marks) {
    char mark[mark_most];
    char* end = put_varint(mark, m.old_at);
    end = put_varint(end, m.old_size);
    end = put_varint(end, m.new_at);
    end = put_varint(end, m.new_size);
    if (!put(mark, static_cast<std::size_t>(end - mark))) return false;
  }
  return true;
}

// The buffer, and the ends of every change it finishes, to a write made by
// the store's thread (or here, when no thread is to be had), once the write
// before it has ended; the pass goes on in the spare buffer. False when the
// store takes no more.
bool ChangeStore::hand_off() {
  settle();
  if (fault_) return false;
  if (buffered_ == 0 && ends_.empty()) return true;
  Flight& flight = *flight_;
  flight = Flight{};
  flight.size = buffered_;
  flight.ends.swap(ends_);
  ends_.reserve(ends_kept);
  std::swap(buffer_, spare_);
  data_sent_ += buffered_;
  buffered_ = 0;
  flight.bytes = spare_.get();
  Flight* const to_do = flight_.get();
  const int data = data_.fd(), index = index_.fd();
  std::function<void()> write = [to_do, data, index] {
    to_do->data_errnum = write_all(data, to_do->bytes, to_do->size, to_do->written);
    if (to_do->data_errnum != 0 || to_do->ends.empty()) return;
    std::size_t written = 0;
    to_do->index_errnum = write_all(index, reinterpret_cast<const char*>(to_do->ends.data()),
                                    to_do->ends.size() * sizeof(std::uint64_t), written);
    to_do->ends_written = written / sizeof(std::uint64_t);
  };
  if (!worker_->post(write)) write();
  flying_ = true;
  return true;
}

// Waits for the write in flight and takes in what it did. A data write that
// failed keeps the changes whose bytes all reached the file (the ones the
// buffer took since are lost with it); an index write that failed keeps the
// ends it did not write in memory. Either way the store takes no more.
void ChangeStore::settle() {
  if (!flying_) return;
  if (worker_->posted()) worker_->wait();
  flying_ = false;
  Flight& flight = *flight_;
  data_on_file_ += flight.written;
  if (flight.data_errnum) {
    data_sent_ = data_on_file_;
    ends_.assign(flight.ends.begin(), std::upper_bound(flight.ends.begin(), flight.ends.end(), data_on_file_));
    buffered_ = 0;
    kept_ = ends_on_file_ + ends_.size();
    stop(std::system_category().message(flight.data_errnum));
    return;
  }
  ends_on_file_ += flight.ends_written;
  if (flight.index_errnum) {
    ends_.insert(ends_.begin(), flight.ends.begin() + static_cast<std::ptrdiff_t>(flight.ends_written),
                 flight.ends.end());
    stop(std::system_category().message(flight.index_errnum));
  }
}

// Reading waits for the write in flight: what the store holds does not
// change, only where its bytes are.
void ChangeStore::settle_to_read() const { const_cast<ChangeStore*>(this)->settle(); }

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
  settle_to_read();
  if (index >= kept_)
    throw rt::Error(rt::Error::Kind::argument, "The list of changes has no change " + std::to_string(index + 1) +
                                                   " (it holds " + std::to_string(kept_) + ")");
  const std::string bytes = bytes_of(span_of(index), index);
  const auto damaged = [&] {
    return rt::Error(rt::Error::Kind::damaged,
                     "The list of changes in " + folder_ + " is damaged at change " + std::to_string(index + 1));
  };
  Reader read(bytes.data(), bytes.data() + bytes.size());
  StoredChange change;
  const std::uint64_t record = read.varint();
  const std::uint8_t flags = read.byte();
  const std::uint64_t before_size = read.varint(), prefix = read.varint(), suffix = read.varint(),
                      own_size = read.varint(), marks = read.varint();
  const std::string_view before = read.bytes(before_size), own = read.bytes(own_size);
  if (!read.ok() || record > std::numeric_limits<std::uint32_t>::max() || prefix > before.size() ||
      suffix > before.size() - prefix)
    throw damaged();
  change.record = static_cast<std::uint32_t>(record);
  change.deleted = (flags & flag_deleted) != 0;
  change.cut = (flags & flag_cut) != 0;
  change.before.assign(before);
  change.after.reserve(prefix + own.size() + suffix);
  change.after.append(before.substr(0, prefix)).append(own).append(before.substr(before.size() - suffix));
  for (std::uint64_t m = 0; m < marks && read.ok(); ++m) {
    Mark mark;
    mark.old_at = read.varint();
    mark.old_size = read.varint();
    mark.new_at = read.varint();
    mark.new_size = read.varint();
    change.marks.push_back(mark);
  }
  if (!read.ok() || !read.done()) throw damaged();
  return change;
}

}  // namespace app

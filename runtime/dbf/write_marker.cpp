// The write marker's file: its head of text, rewritten in place, and the sums
// of the block's pieces after it.
#include "runtime/dbf/write_marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace rt::dbf {

namespace {

constexpr std::size_t head_length = 512;
constexpr std::uint64_t sums_at = 4096;
constexpr const char* first_line = "QUORVAN WRITE MARKER 2";
// What an earlier version wrote: one line, and no stamp.
constexpr const char* unstamped_idle = "QUORVAN WRITE MARKER: nothing under way";
constexpr const char* unstamped_block = "QUORVAN WRITE MARKER: writing %" SCNu64 " %" SCNu64;

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;

inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline std::uint64_t round(std::uint64_t acc, std::uint64_t word) { return rotl(acc + word * prime2, 31) * prime1; }
inline std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The pieces of a block: its bytes cut at every multiple of marker_piece.
std::uint64_t piece_count(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return 0;
  return (offset + length - 1) / marker_piece - offset / marker_piece + 1;
}

// Text made with the system alone: decimal numbers into a line.
class Line {
 public:
  explicit Line(char* at, std::size_t room) : at_(at), end_(at + room) {}
  Line& text(const char* s) {
    while (*s && at_ < end_) *at_++ = *s++;
    return *this;
  }
  Line& number(std::uint64_t n) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0 && at_ < end_) *at_++ = digits[--count];
    return *this;
  }
  Line& signed_number(std::int64_t n) {
    if (n < 0) {
      text("-");
      return number(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n));
    }
    return number(static_cast<std::uint64_t>(n));
  }

 private:
  char* at_;
  char* end_;
};

bool write_whole(int fd, const char* bytes, std::size_t length, std::uint64_t at) {
  for (;;) {
    const ssize_t n = ::pwrite(fd, bytes, length, static_cast<off_t>(at));
    if (n == static_cast<ssize_t>(length)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0) errno = EIO;
    return false;
  }
}

// The head: blank-filled, one line a fact, the last byte a newline.
bool write_head(int fd, const MarkerStamp* stamp, std::uint64_t offset, std::uint64_t length, std::uint64_t sums,
                std::uint64_t sums_sum, std::uint64_t last_sum) {
  char head[head_length];
  std::memset(head, ' ', sizeof head);
  Line line(head, sizeof head - 1);
  line.text(first_line).text("\n");
  if (stamp == nullptr) {
    line.text("idle\n");
  } else {
    line.text(stamp->kind == MarkerStamp::restore ? "restore\n" : "pass\n");
    line.text("block ").number(offset).text(" ").number(length).text("\n");
    line.text("table ").number(stamp->table_dev).text(" ").number(stamp->table_ino).text(" ");
    line.number(stamp->table_size).text("\n");
    line.text("backup ").number(stamp->backup_dev).text(" ").number(stamp->backup_ino).text(" ");
    line.number(stamp->backup_size).text(" ").signed_number(stamp->backup_mtime_sec).text(" ");
    line.signed_number(stamp->backup_mtime_nsec).text("\n");
    line.text("sums ").number(sums).text(" ").number(sums_sum).text(" ").number(last_sum).text("\n");
  }
  head[sizeof head - 1] = '\n';
  return write_whole(fd, head, sizeof head, 0);
}

// The sum of the sums, which the head gives: sums written in part are told.
std::uint64_t sum_of_sums(std::uint64_t acc, std::uint64_t sum) { return round(acc ^ prime1, sum); }

}  // namespace

std::uint64_t piece_sum(const char* bytes, std::size_t length) {
  std::uint64_t a = prime1 + prime2, b = prime2, c = 0, d = 0 - prime1;
  std::size_t at = 0;
  for (; at + 32 <= length; at += 32) {
    a = round(a, word_at(bytes + at));
    b = round(b, word_at(bytes + at + 8));
    c = round(c, word_at(bytes + at + 16));
    d = round(d, word_at(bytes + at + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + length;
  for (; at < length; ++at) h = round(h, static_cast<unsigned char>(bytes[at]));
  h ^= h >> 33;
  h *= prime2;
  h ^= h >> 29;
  return h;
}

bool stamp_for(int table_fd, const std::string& backup, MarkerStamp::Kind kind, MarkerStamp& stamp) {
  struct stat table {}, saved {};
  if (::fstat(table_fd, &table) != 0 || ::stat(backup.c_str(), &saved) != 0) return false;
  stamp.kind = kind;
  stamp.table_dev = table.st_dev;
  stamp.table_ino = table.st_ino;
  stamp.table_size = static_cast<std::uint64_t>(table.st_size);
  stamp.backup_dev = saved.st_dev;
  stamp.backup_ino = saved.st_ino;
  stamp.backup_size = static_cast<std::uint64_t>(saved.st_size);
  stamp.backup_mtime_sec = saved.st_mtim.tv_sec;
  stamp.backup_mtime_nsec = saved.st_mtim.tv_nsec;
  return true;
}

namespace {

// The sums of the pieces of the block at `offset` from `bytes`, `length`
// long: each but the last handed to `put` in order, with the sum of them
// all; the last one's returned. False when `put` fails.
template <typename Put>
bool each_sum(std::uint64_t offset, const char* bytes, std::uint64_t length, std::uint64_t& count,
              std::uint64_t& total, std::uint64_t& last, Put put) {
  count = 0;
  total = 0;
  last = 0;
  for (std::uint64_t at = offset, end = offset + length; at < end;) {
    const std::uint64_t next = std::min(end, (at / marker_piece + 1) * marker_piece);
    const std::uint64_t sum = piece_sum(bytes + (at - offset), static_cast<std::size_t>(next - at));
    ++count;
    if (next == end) {
      last = sum;
    } else {
      total = sum_of_sums(total, sum);
      if (!put(sum)) return false;
    }
    at = next;
  }
  return true;
}

}  // namespace

bool write_block_marker(int fd, const MarkerStamp& stamp, std::uint64_t offset, const char* bytes,
                        std::uint64_t length) {
  std::uint64_t count = 0, total = 0, last = 0;
  if (bytes != nullptr) {
    // The sums but the last go first, a few at a time, into place from byte
    // 4,096 on; the head, which names them and holds the last, comes after,
    // so a kill between the two leaves the older head in place.
    std::uint64_t batch[64];
    std::size_t in_batch = 0;
    std::uint64_t written = 0;
    const auto flush = [&] {
      if (in_batch == 0) return true;
      if (!write_whole(fd, reinterpret_cast<const char*>(batch), in_batch * sizeof batch[0],
                       sums_at + written * sizeof batch[0]))
        return false;
      written += in_batch;
      in_batch = 0;
      return true;
    };
    const bool put = each_sum(offset, bytes, length, count, total, last, [&](std::uint64_t sum) {
      batch[in_batch++] = sum;
      return in_batch < std::size(batch) || flush();
    });
    if (!put || !flush()) return false;
  }
  return write_head(fd, &stamp, offset, length, count, total, last);
}

bool write_part_marker(int fd, const MarkerStamp& stamp, std::uint64_t offset, const char* bytes,
                       std::uint64_t written) {
  // The sums of the whole pieces written are those in place already: only
  // the head changes, in one write.
  std::uint64_t count = 0, total = 0, last = 0;
  (void)each_sum(offset, bytes, written, count, total, last, [](std::uint64_t) { return true; });
  return write_head(fd, &stamp, offset, written, count, total, last);
}

bool write_idle_marker(int fd) { return write_head(fd, nullptr, 0, 0, 0, 0, 0); }

WriteMarker::~WriteMarker() { close(); }

WriteMarker::WriteMarker(WriteMarker&& other) noexcept { *this = std::move(other); }

WriteMarker& WriteMarker::operator=(WriteMarker&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    stamp_ = other.stamp_;
    fd_ = std::exchange(other.fd_, -1);
    naming_ = std::exchange(other.naming_, false);
  }
  return *this;
}

void WriteMarker::arm(const std::string& path, const MarkerStamp& stamp) {
  close();
  path_ = path;
  stamp_ = stamp;
}

int WriteMarker::descriptor() {
  if (fd_ < 0 && armed()) {
    // A file of its own, never one there already emptied in place: a name
    // left there (a link to another file, say) goes first.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return -1;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    // Its head first: sums written before any head would leave zeros there.
    if (fd_ >= 0 && !write_idle_marker(fd_)) {
      const int error = errno;
      ::close(std::exchange(fd_, -1));
      ::unlink(path_.c_str());
      errno = error;
    }
  }
  return fd_;
}

bool WriteMarker::mark(std::uint64_t offset, const char* bytes, std::uint64_t length) {
  if (descriptor() < 0) return false;
  // Once it names a block it goes on naming one (the last) until clear()
  // finds the write done: a mark that fails leaves the older one in place.
  naming_ = true;
  return write_block_marker(fd_, stamp_, offset, bytes, length);
}

void WriteMarker::written_in_part(std::uint64_t offset, const char* bytes, std::uint64_t length) {
  if (naming_ && fd_ >= 0) (void)write_part_marker(fd_, stamp_, offset, bytes, length);
}

void WriteMarker::clear() {
  if (naming_ && fd_ >= 0 && write_idle_marker(fd_)) naming_ = false;
}

void WriteMarker::close() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
    if (!naming_) ::unlink(path_.c_str());
  }
  naming_ = false;
  path_.clear();
}

std::string write_marker_name(const std::string& table) {
  const std::size_t slash = table.rfind('/');
  const std::size_t dot = table.rfind('.');
  const std::size_t end = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? table.size() : dot;
  return table.substr(0, end) + ".$$W";
}

namespace {

bool read_whole(int fd, char* into, std::size_t length, std::uint64_t at, std::size_t& got) {
  got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, into + got, length - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool inside(const MarkedBlock& block, std::uint64_t records_offset, std::uint64_t records_end) {
  return records_end >= records_offset && block.offset >= records_offset &&
         block.length <= records_end - records_offset &&
         block.offset - records_offset <= records_end - records_offset - block.length;
}

// The head's lines after the first, read into `says`; false when one is not
// as this program writes them.
bool read_head(const char* head, MarkerSays& says, std::uint64_t& sums_sum, std::uint64_t& last_sum) {
  char kind[16] = {};
  MarkerStamp& s = says.stamp;
  std::uint64_t sums = 0;
  int used = 0;
  if (std::sscanf(head, "%15s\n%n", kind, &used) != 1) return false;
  if (std::strcmp(kind, "idle") == 0) {
    says.kind = MarkerSays::Kind::nothing;
    return true;
  }
  if (std::strcmp(kind, "pass") != 0 && std::strcmp(kind, "restore") != 0) return false;
  s.kind = kind[0] == 'p' ? MarkerStamp::pass : MarkerStamp::restore;
  const int n = std::sscanf(head + used,
                            "block %" SCNu64 " %" SCNu64 "\ntable %" SCNu64 " %" SCNu64 " %" SCNu64
                            "\nbackup %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64
                            "\nsums %" SCNu64 " %" SCNu64 " %" SCNu64,
                            &says.block.offset, &says.block.length, &s.table_dev, &s.table_ino, &s.table_size,
                            &s.backup_dev, &s.backup_ino, &s.backup_size, &s.backup_mtime_sec,
                            &s.backup_mtime_nsec, &sums, &sums_sum, &last_sum);
  if (n != 13) return false;
  says.sums.resize(sums);
  says.kind = s.kind == MarkerStamp::pass ? MarkerSays::Kind::block : MarkerSays::Kind::restore;
  return true;
}

}  // namespace

MarkerSays read_write_marker(const std::string& path, std::uint64_t records_offset, std::uint64_t records_end) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  // Something there that cannot be read as a file of ours (a link, say) is
  // not taken for no marker.
  if (fd < 0) return errno == ENOENT ? MarkerSays{} : MarkerSays{.kind = MarkerSays::Kind::foreign};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  MarkerSays says{.kind = MarkerSays::Kind::foreign};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return says;
  says.written = st.st_mtim;
  char head[head_length + 1] = {};
  std::size_t got = 0;
  if (!read_whole(fd, head, head_length, 0, got)) return says;
  if (got == 0) return {};  // made, and killed before its first write
  if (std::strncmp(head, unstamped_idle, std::strlen(unstamped_idle)) == 0) return {};
  if (std::sscanf(head, unstamped_block, &says.block.offset, &says.block.length) == 2) {
    if (inside(says.block, records_offset, records_end)) says.kind = MarkerSays::Kind::unstamped;
    return says;
  }
  const std::size_t first = std::strlen(first_line);
  if (got != head_length || std::strncmp(head, first_line, first) != 0 || head[first] != '\n') return says;
  MarkerSays read{.kind = MarkerSays::Kind::foreign};
  read.written = st.st_mtim;
  std::uint64_t named = 0, last = 0;  // the sum of the sums, and the last sum, as the head gives them
  if (!read_head(head + first + 1, read, named, last)) return says;
  if (read.kind == MarkerSays::Kind::nothing) return {};
  if (!inside(read.block, records_offset, records_end)) return says;
  if (read.kind == MarkerSays::Kind::block) {
    // The sums must be those the head names, all of them, and whole: the
    // last one from the head, the others from their place.
    if (read.sums.size() != piece_count(read.block.offset, read.block.length)) return says;
    if (!read.sums.empty()) {
      const std::size_t bytes = (read.sums.size() - 1) * sizeof(std::uint64_t);
      if (!read_whole(fd, reinterpret_cast<char*>(read.sums.data()), bytes, sums_at, got) || got != bytes)
        return says;
      read.sums.back() = last;
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i + 1 < read.sums.size(); ++i) total = sum_of_sums(total, read.sums[i]);
    if (named != total) return says;
  }
  return read;
}

}  // namespace rt::dbf

// Small dBASE tables built byte by byte for the tests, byte surgery on them to
// damage them on purpose, and a scratch folder to keep them in.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbftest {

// Lays out dBASE table images in memory and keeps them on disk for the length of a test. The
// little-endian writers overwrite bytes at fixed offsets through at(), so an offset past the end
// throws and the image never grows. A TableBuilder gathers fields and records through chained
// calls, and bytes() then derives the header's lengths, count and offsets from them. Records are
// padded against the fields known at that moment, so every field must be declared before the first
// record. ScratchDir and read_file carry the images to files and back.
inline void put_u8(std::string& image, std::size_t at, std::uint8_t v) {
  image.at(at) = static_cast<char>(v);
}
inline void put_u16(std::string& image, std::size_t at, std::uint16_t v) {
  put_u8(image, at, v & 0xFF);
  put_u8(image, at + 1, v >> 8);
}
inline void put_u32(std::string& image, std::size_t at, std::uint32_t v) {
  put_u16(image, at, v & 0xFFFF);
  put_u16(image, at + 2, v >> 16);
}
// Each byte goes through uint8_t first, because a plain char of 0x80 or more may be negative and
// would smear its sign over the high bits. Bytes E1 01 give 0x01E1, which is 481.
inline std::uint16_t get_u16(const std::string& image, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(image.at(at)) |
                                    static_cast<std::uint8_t>(image.at(at + 1)) << 8);
}

class TableBuilder {
 public:
  struct Field {
    std::string name;
    char type;
    unsigned width;
    unsigned decimals;
    std::uint8_t flags;
  };

  explicit TableBuilder(std::uint8_t version = 0x03) : version_(version) {
    // Visual FoxPro keeps a 263-byte backlink after the descriptors.
    if (version == 0x30 || version == 0x31 || version == 0x32) after_descriptors_.assign(263, '\0');
  }

  TableBuilder& field(std::string name, char type, unsigned width, unsigned decimals = 0,
                      std::uint8_t flags = 0) {
    fields_.push_back({std::move(name), type, width, decimals, flags});
    return *this;
  }
  // One value per field, hidden ones included: numbers right-aligned, the rest
  // left-aligned, all blank-filled and cut to the width.
  TableBuilder& record(const std::vector<std::string>& values, bool deleted = false) {
    // The deletion mark is the record's first byte, so a C8 field holding "Ann" makes a 9-byte
    // record: a blank, "Ann" and five blanks.
    std::string r(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::string v = i < values.size() ? values[i] : std::string();
      const Field& f = fields_[i];
      // Cutting comes before padding: with a longer value, the unsigned subtraction below would
      // wrap to a huge count. Numbers too lose their right end here.
      if (v.size() > f.width) v.resize(f.width);
      std::string pad(f.width - v.size(), ' ');
      r += (f.type == 'N' || f.type == 'F') ? pad + v : v + pad;
    }
    records_.push_back(r);
    return *this;
  }
  // Character fields wider than 255 store their width's high byte in the
  // decimals byte.
  TableBuilder& wide_widths() {
    wide_ = true;
    return *this;
  }
  // Replaces whatever stood there, the constructor's backlink included.
  TableBuilder& after_descriptors(std::string bytes) {
    after_descriptors_ = std::move(bytes);
    return *this;
  }
  // The language-driver byte (29): 0x57, Windows ANSI, unless given.
  TableBuilder& language_driver(std::uint8_t ldid) {
    language_driver_ = ldid;
    return *this;
  }
  TableBuilder& eof_marker(bool present) {
    eof_marker_ = present;
    return *this;
  }
  TableBuilder& date(std::uint8_t years_since_1900, std::uint8_t month, std::uint8_t day) {
    date_[0] = years_since_1900;
    date_[1] = month;
    date_[2] = day;
    return *this;
  }

  // The 1 is the 0x0D terminator. Three fields and 6 bytes after it give 32 + 96 + 1 + 6 = 135,
  // the offset of the first record.
  std::size_t header_length() const { return 32 + 32 * fields_.size() + 1 + after_descriptors_.size(); }
  std::size_t record_length() const {
    std::size_t n = 1;
    for (const Field& f : fields_) n += f.width;
    return n;
  }

  std::string bytes() const {
    std::string image(32, '\0');
    put_u8(image, 0, version_);
    for (int i = 0; i < 3; ++i) put_u8(image, 1 + i, date_[i]);
    put_u32(image, 4, static_cast<std::uint32_t>(records_.size()));
    put_u16(image, 8, static_cast<std::uint16_t>(header_length()));
    put_u16(image, 10, static_cast<std::uint16_t>(record_length()));
    put_u8(image, 29, language_driver_);
    // Field offsets count from the start of the record, whose byte 0 is the deletion mark.
    std::uint32_t offset = 1;
    for (const Field& f : fields_) {
      std::string d(32, '\0');
      // Erases as many bytes as it inserts, so the descriptor stays 32 bytes long and a short name
      // stays NUL-filled. A name of 11 characters has no NUL after it.
      d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
      d[11] = f.type;
      put_u32(d, 12, offset);
      // A width of 300 is 0x012C: 0x2C goes to byte 16 and 0x01 to byte 17, in place of the
      // decimals.
      bool split = wide_ && f.type == 'C';
      put_u8(d, 16, static_cast<std::uint8_t>(f.width & 0xFF));
      put_u8(d, 17, static_cast<std::uint8_t>(split ? f.width >> 8 : f.decimals));
      put_u8(d, 18, f.flags);
      image += d;
      offset += f.width;
    }
    image += '\x0D';
    image += after_descriptors_;
    for (const std::string& r : records_) image += r;
    // The end marker is counted neither in the record count nor in either length.
    if (eof_marker_) image += '\x1A';
    return image;
  }

 private:
  std::uint8_t version_;
  std::vector<Field> fields_;
  std::vector<std::string> records_;
  std::string after_descriptors_;
  bool wide_ = false;
  bool eof_marker_ = true;
  std::uint8_t language_driver_ = 0x57;
  std::uint8_t date_[3] = {99, 12, 31};
};

// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvan-dbf-XXXXXX";
    // mkdtemp puts the folder's real name over the X's in place, so the pattern is the path
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still used it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p);
    return p;
  }
  // The order is whatever the directory gives, so sort before comparing.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      all.push_back(e.path().filename().string());
    return all;
  }

 private:
  std::string path_;
};

// The whole file, read in one go (tables of tens of megabytes are read back).
inline std::string read_file(const std::string& path) {
  // Opening at the end makes tellg() the file's size, hence the seek back before reading.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace dbftest

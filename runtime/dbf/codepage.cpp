// The table's code page: setting, .cpg file, language driver, CP437.
#include "runtime/dbf/codepage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstdio>
#include <fstream>
#include <memory>

#include "runtime/codepage/codepage_unicode.hpp"
#include "runtime/dbf/bytes.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/lang/error.hpp"

namespace rt::dbf {

namespace {

// Compares byte by byte. The casts matter because tolower is undefined for negative values, which
// a plain char above 0x7F can be.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The first bytes of a .cpg file, or nothing for anything but a regular file.
// A .cpg names a code page in a few bytes: a FIFO in its place must not hang
// the open, nor a device or a huge file be read whole.
std::string cpg_text(const std::string& path) {
  constexpr std::size_t most = 256;
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text(most, '\0');
  std::size_t got = 0;
  struct stat st {};
  // The type is checked on the open descriptor rather than on the path, so the file checked is the
  // file read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < most) {
      const ssize_t n = ::read(fd, text.data() + got, most - got);
      // An interrupted read is tried again; end of file or another error stops the loop and keeps
      // the bytes already read.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  // Drops the unread part of the buffer; for anything but a regular file got is still 0 and the
  // result is empty.
  text.resize(got);
  return text.substr(0, text.find('\0'));  // text ends at a NUL (a padded or sparse file)
}

}  // namespace

// Lists the folder rather than trying names, since the extension and the base name may be in any
// mix of cases. For /data/T.dbf it looks in /data for T.cpg. If several entries match, the first
// one readdir delivers wins.
std::optional<std::string> cpg_file_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // Searched for in the file name alone, so a dot in a folder's name is not taken for the start of
  // the extension. For a.b.dbf the base is a.b.
  const std::size_t dot = file.rfind('.');
  const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string wanted = base + ".cpg";
  // The deleter closes the directory on each return; the matching name is copied into a string
  // before that happens.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (same_letters(entry->d_name, wanted))
      return slash == std::string::npos ? std::string(entry->d_name) : folder + "/" + entry->d_name;
  }
  return std::nullopt;
}

TableCodePage table_codepage_of_file(const std::string& path, std::string_view setting) {
  std::ifstream in(path, std::ios::binary);
  char head[32] = {};
  in.read(head, sizeof head);
  // The driver byte is at offset 29 of the header. If the file cannot be opened or has fewer than
  // 32 bytes, the count falls short and 0 is used.
  const std::uint8_t language_driver = in.gcount() == sizeof head ? static_cast<std::uint8_t>(head[29]) : 0;
  return table_codepage(path, language_driver, setting);
}

// Each source returns as soon as it settles the page, so the order of the blocks is the order of
// precedence. The table's text is read only when none of the declared sources gave an answer.
TableCodePage table_codepage(const std::string& path, std::uint8_t language_driver, std::string_view setting,
                             SettingFrom setting_from, int fd) {
  if (!setting.empty()) {
    if (auto name = codepage_of_name(setting))
      return {CodePage(*name), "the setting names " + codepage_label(*name),
              setting_from == SettingFrom::option ? "option" : "environment"};
    throw Error(Error::Kind::argument,
                "Unknown code page \"" + std::string(setting) +
                    "\": give one such as 437, 850, 1252, 1251, ISO-8859-1 or UTF-8",
                {.operation = "code page"});
  }
  if (auto cpg = cpg_file_of(path)) {
    const std::string said = cpg_text(*cpg);
    if (auto name = codepage_of_name(said)) {
      const std::size_t slash = cpg->rfind('/');
      return {CodePage(*name), cpg->substr(slash == std::string::npos ? 0 : slash + 1) + " says " + codepage_label(*name),
              ".cpg"};
    }
  }
  if (auto name = codepage_of_language_driver(language_driver))
    return {CodePage(*name), "its language driver " + hex_byte(language_driver) + " stands for " + codepage_label(*name),
            "language driver " + hex_byte(language_driver)};
  bool utf8 = false;
  // A descriptor passed in stays the caller's: it is not closed here, and the look uses pread,
  // which leaves its file position alone.
  if (fd >= 0) {
    utf8 = holds_utf8_text(fd, path);
  } else if (const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); own >= 0) {
    struct stat st {};
    // The regular-file test comes before any reading, and the descriptor opened here is closed
    // whatever the outcome.
    utf8 = ::fstat(own, &st) == 0 && S_ISREG(st.st_mode) && holds_utf8_text(own, path);
    ::close(own);
  }
  if (utf8) return {CodePage("UTF-8"), "no code page is declared, and its text reads as UTF-8", "detected"};
  return {CodePage::cp437(), "code page 437, the DOS default", "default"};
}

bool holds_utf8_text(int fd, const std::string& path) {
  constexpr std::uint64_t looked_at = std::uint64_t{4} << 20;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size),
                                                                     max_header_read)),
                   '\0');
  // Fewer bytes than asked for, or an error, counts as not UTF-8, so the caller goes on to its
  // default.
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  Layout layout;
  try {
    layout = read_layout(ByteView(head, path), static_cast<std::uint64_t>(st.st_size), path);
  } catch (const Error&) {
    return false;  // a damaged table says so when it is opened
  }
  // These point into layout.fields, so layout must stay unchanged while they are in use.
  std::vector<const Field*> text_fields;
  for (const Field& f : layout.fields)
    if (f.type == 'C') text_fields.push_back(&f);
  // Without character fields there is nothing to judge, and a record length of 0 would divide by
  // zero below.
  if (text_fields.empty() || layout.record_length == 0) return false;
  // Read a piece of whole records at a time: the look costs no more memory
  // than a piece, whatever the table.
  constexpr std::uint64_t piece = std::uint64_t{256} << 10;
  // With records of 100 bytes the limit is 41943 records, or fewer if the table holds fewer. The
  // max with 1 still lets one record through when a single record is longer than the limit.
  const std::uint64_t records =
      std::min<std::uint64_t>(layout.record_count, std::max<std::uint64_t>(1, looked_at / layout.record_length));
  // For 100-byte records a piece is 2621 records.
  const std::uint64_t per_piece = std::max<std::uint64_t>(1, piece / layout.record_length);
  std::string bytes(static_cast<std::size_t>(std::min(records, per_piece) * layout.record_length), '\0');
  bool multibyte = false;
  for (std::uint64_t first = 0; first < records; first += per_piece) {
    const std::uint64_t count = std::min(per_piece, records - first);
    const ssize_t got = ::pread(fd, bytes.data(), static_cast<std::size_t>(count * layout.record_length),
                                static_cast<off_t>(layout.header_length + first * layout.record_length));
    // A file shorter than its header claims ends the look here, and the answer rests on the
    // records read so far.
    if (got <= 0) break;
    // Steps through whole records only; a partial record at the end of a short read is left out.
    // Records marked as deleted are looked at like the others.
    for (std::size_t at = 0; at + layout.record_length <= static_cast<std::size_t>(got); at += layout.record_length) {
      for (const Field* f : text_fields) {
        // The view ends at the field's edge, so a sequence cut off there counts as malformed
        // instead of running into the next field.
        const std::string_view text(bytes.data() + at + f->offset, f->width);
        for (std::size_t i = 0; i < text.size();) {
          if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
          }
          // ASCII was skipped above, so a length of 1 here can only mean a bad byte. For example,
          // E9 followed by a space fails because E9 needs a continuation byte next.
          const codepage_detail::Utf8Char c = codepage_detail::utf8_char_at(text, i);
          if (c.length == 1) return false;  // not UTF-8: a byte of another page
          multibyte = true;
          i += c.length;
        }
      }
    }
  }
  // False when only ASCII was seen: such text reads the same in UTF-8 and gives no evidence for
  // it, so table_codepage falls back to CP437.
  return multibyte;
}

std::string short_name(const CodePage& page) {
  // Labels without the prefix are returned whole, so a name such as UTF-8 needs no separate case.
  const std::string label = codepage_label(page.name());
  constexpr std::string_view prefix = "code page ";
  return label.starts_with(prefix) ? label.substr(prefix.size()) : label;
}

std::string told(const TableCodePage& page) {
  return "code page " + short_name(page.page) + " (" + page.from + ")";
}

}  // namespace rt::dbf

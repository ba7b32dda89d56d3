// The list of changes, a line a record.
#include "app/changes_file.hpp"

#include <cerrno>
#include <cstring>

#include "app/cli_output.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"

namespace app {

namespace {

bool ends_in_csv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".csv";
}

// A CSV field: the characters as UTF-8 (a control byte as itself, a byte the
// page does not define as U+FFFD), in double quotes, each quote doubled.
std::string csv_text(std::string_view bytes, const PageChars& chars) {
  std::string out = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const rt::Decoded d = chars.at(bytes, at);
    at += d.bytes;
    if (d.ch == U'"') out += '"';
    out += rt::utf8_of(d.ch);
  }
  return out + "\"";
}

}  // namespace

ChangesFile::ChangesFile(const std::string& name, const rt::CodePage& page)
    : name_(name), page_(page), chars_(page), csv_(ends_in_csv(name)), file_(std::fopen(name.c_str(), "w")) {
  if (!file_)
    throw rt::Error(rt::Error::Kind::file, "the changes file " + name + " cannot be made: " + std::strerror(errno),
                    {.operation = "create", .filename = name, .os_code = errno});
  if (csv_) std::fputs("record,old,new,cut\r\n", file_);
}

ChangesFile::~ChangesFile() {
  if (file_) std::fclose(file_);
}

void ChangesFile::changed(std::uint32_t record, std::string_view before, std::string_view after, bool cut) {
  before = rt::trim_right(before);
  after = rt::trim_right(after);
  std::string line;
  if (csv_) {
    line = std::to_string(record) + "," + csv_text(before, chars_) + "," + csv_text(after, chars_) + "," +
           (cut ? "true" : "false") + "\r\n";
  } else {
    line = "{\"record\":" + std::to_string(record) + ",\"old\":" + json_text(before, page_) +
           ",\"new\":" + json_text(after, page_) + ",\"cut\":" + (cut ? "true" : "false") + "}\n";
  }
  std::fwrite(line.data(), 1, line.size(), file_);
}

std::optional<std::string> ChangesFile::close() {
  std::FILE* file = file_;
  file_ = nullptr;
  const bool written = std::fflush(file) == 0 && !std::ferror(file);
  const int err = errno;
  if (std::fclose(file) != 0 || !written)
    return "the changes file " + name_ + " could not be written: " + std::strerror(written ? errno : err);
  return std::nullopt;
}

}  // namespace app

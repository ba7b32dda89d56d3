// The list of changes, a line a record.
#include "app/changes_file.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/cli_output.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"

namespace app {

namespace {

// Turns a changed record into one line of text and sends it to a temporary file or to standard
// output. The constructor picks the form and the stream from the name, changed() appends to that
// stream, and close() flushes it and reports a failure. Write errors are not looked at record by
// record: the stream's error flag keeps them until close(), which has to come last and just once,
// as it gives up the stream.
bool ends_in_csv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Folds A to Z alone, so LIST.CSV counts as CSV whatever the locale.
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
    : name_(name), page_(page), chars_(page), csv_(ends_in_csv(name)) {
  if (name == "-") {
    file_ = stdout;
  } else {
    out_.emplace("the changes file", name);
    file_ = out_->stream();
  }
  // Written at once, so a list without changes still has its heading.
  if (csv_) std::fputs("record,old,new,cut\r\n", file_);
}

ChangesFile::~ChangesFile() = default;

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
  std::FILE* file = std::exchange(file_, nullptr);
  const bool written = std::fflush(file) == 0 && !std::ferror(file);
  // Taken before finish() runs, whose own calls could overwrite errno.
  const int err = errno;
  // A named file is judged by finish(); written and err decide for standard output alone.
  const std::optional<std::string> fault =
      out_ ? out_->finish() : written ? std::nullopt : std::optional<std::string>(std::strerror(err));
  if (!fault) return std::nullopt;
  return "the changes file " + (out_ ? name_ : std::string("on standard output")) + " could not be written: " +
         *fault;
}

}  // namespace app

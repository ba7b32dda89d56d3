// The list of changes, a line a record.
#include "app/job/changes_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/job/text_out.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

bool ends_in_csv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".csv";
}

// A CSV field: the characters as UTF-8 in double quotes, each quote doubled.
// A line break (CR, LF) and a tab stay as they are, within the quotes; any
// other control is written as \u00NN (ESC as \u001b), so that nothing of the
// table acts on a terminal the file is shown on, and each byte the page does
// not define is U+FFFD. `exact` tells whether the field is the value's bytes.
std::string csv_text(std::string_view bytes, const rt::CodePage& page, bool& exact) {
  std::string out = "\"";
  exact = true;
  each_character(bytes, page, [&](CharKind kind, char32_t ch, std::string_view raw) {
    if (kind == CharKind::undefined) {
      for (std::size_t i = 0; i < raw.size(); ++i) out += rt::utf8_of(rt::replacement_character);
      exact = false;
    } else if (kind == CharKind::control && ch != U'\r' && ch != U'\n' && ch != U'\t') {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
      out += escape;
      exact = false;
    } else {
      if (ch == U'"') out += '"';
      out += rt::utf8_of(ch);
    }
  });
  return out + "\"";
}

// A CSV row's value and, for its _hex column, its bytes in hex when the
// value's field is not exact (empty when it is).
struct CsvValue {
  std::string text, hex;
};
CsvValue csv_value(std::string_view bytes, const rt::CodePage& page) {
  bool exact = true;
  CsvValue v{csv_text(bytes, page, exact), {}};
  if (!exact) v.hex = hex_digits(bytes);
  return v;
}

// The table's name as a CSV field: a file name's bytes are read as UTF-8,
// as the terminal shows them.
std::string csv_name(const std::string& name) {
  bool exact = true;
  return csv_text(name, rt::CodePage("UTF-8"), exact);
}

}  // namespace

ChangesFile::ChangesFile(const std::string& name, const rt::CodePage& page, const std::string& table)
    : name_(name),
      page_(page),
      table_json_(json_name_member("table", table)),
      table_csv_(csv_name(table)),
      csv_(ends_in_csv(name)) {
  if (name == "-") {
    file_ = stdout;
  } else {
    out_.emplace("the changes file", name);
    file_ = out_->stream();
  }
  if (csv_) std::fputs("table,field,record,deleted,old,new,cut,old_hex,new_hex\r\n", file_);
}

ChangesFile::~ChangesFile() = default;

void ChangesFile::next_table(const rt::CodePage& page, const std::string& table) {
  page_ = page;
  table_json_ = json_name_member("table", table);
  table_csv_ = csv_name(table);
}

void ChangesFile::changed(const SeenChange& change) {
  const std::uint32_t record = change.record;
  const std::string_view before = change.before, after = change.after;
  const std::string cut_text = change.cut ? "true" : "false";
  const std::string deleted_text = change.deleted ? "true" : "false";
  std::string line;
  if (csv_) {
    const CsvValue old_value = csv_value(before, page_), new_value = csv_value(after, page_);
    line = table_csv_ + "," + csv_value(change.field, page_).text + "," + std::to_string(record) + "," +
           deleted_text + "," + old_value.text + "," + new_value.text + "," + cut_text + "," + old_value.hex + "," +
           new_value.hex + "\r\n";
  } else {
    line = "{" + table_json_ + "," + json_member("field", change.field, page_) + ",\"record\":" +
           std::to_string(record) + ",\"deleted\":" + deleted_text + "," + json_member("old", before, page_) + "," +
           json_member("new", after, page_) + ",\"cut\":" + cut_text + "}\n";
  }
  std::fwrite(line.data(), 1, line.size(), file_);
}

std::optional<std::string> ChangesFile::close() {
  std::FILE* file = std::exchange(file_, nullptr);
  const bool written = std::fflush(file) == 0 && !std::ferror(file);
  const int err = errno;
  const std::optional<std::string> fault =
      out_ ? out_->finish() : written ? std::nullopt : std::optional<std::string>(std::strerror(err));
  if (!fault) return std::nullopt;
  return "the changes file " + (out_ ? name_ : std::string("on standard output")) + " could not be written: " +
         *fault;
}

}  // namespace app

// The work area: opening and closing, filtered positioning, fields by name.
#include "runtime/dbf/workarea.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/dbf/convert.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/current.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/printable.hpp"

namespace rt {

namespace {

// Holds at most one open table and moves its record pointer among the records the filter lets
// through. use() empties the area, opens the file and ends in go_top(). Filtered moves run through
// seek_forward() and seek_backward(), which leave the pointer on the record they find; their
// callers settle what happens when none is found. The table's own pointer tells the end of file,
// while bof_ is kept here and has to be set by each move. Access by name first becomes an index
// into the visible fields, and fields_changed() marks such indexes as outdated whenever the table
// changes.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// "data/orders" -> "data/orders.dbf", or ".DBF" when only that exists.
std::string with_extension(const std::string& file) {
  std::size_t slash = file.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Only a dot after the last slash counts as an extension: "data.d/orders" still gets one added,
  // while "orders.old" is taken as it stands.
  if (file.find('.', base) != std::string::npos || exists(file)) return file;
  std::string lower = file + ".dbf";
  std::string upper = file + ".DBF";
  return !exists(lower) && exists(upper) ? upper : lower;
}

// The alias a table gets by default: its name without folder or extension.
std::string default_alias(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::size_t dot = name.find('.');
  // The cut is at the first dot, so "orders.old.dbf" gives "orders"; a name that begins with a dot
  // is kept whole rather than cut to nothing.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string upper(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

[[noreturn]] void not_in_use(std::string_view routine) {
  dbf::misuse(routine, "no table is open in the work area");
}

}  // namespace

WorkArea& workarea() { return Current<WorkArea>::get(); }

WorkArea::WorkArea() : window_bytes_(dbf::Table::default_window_bytes) {}

WorkArea::~WorkArea() {
  if (!table_) return;
  try {
    // An exception leaving a destructor would end the program through std::terminate, so a failed
    // close is caught and printed.
    close();
  } catch (const std::exception& e) {
    // The program has ended without closing its table, and its last changes
    // could not be written: say so where it can still be seen.
    std::fprintf(stderr, "%s\n", printable(e.what()).c_str());
  }
}

void WorkArea::no_table() { not_in_use("table"); }

bool WorkArea::use(const std::string& file, std::string_view alias, std::optional<bool> shared,
                   bool read_only) {
  // If this raises, the new file has not been touched, and a table that could not be written may
  // still be open here.
  close();
  std::string path = with_extension(file);
  dbf::OpenMode mode{.shared = shared.value_or(!exclusive_default_), .read_only = read_only};
  std::unique_ptr<dbf::Table> table = dbf::Table::open(path, mode, window_bytes_);
  if (!table) {
    neterr_ = true;
    return false;
  }
  table_ = std::move(table);
  alias_ = alias.empty() ? upper(default_alias(path)) : upper(alias);
  fields_changed();
  // close() returns early when no table was open, so a filter set on an empty area would still be
  // here and go_top() would apply it to the new table.
  clear_filter();
  try {
    go_top();
  } catch (...) {
    table_.reset();  // nothing was written yet: the table is as it was
    alias_.clear();
    fields_changed();
    throw;
  }
  // Cleared only once the table is open and positioned; a fault raised on the way leaves the flag
  // as it was.
  neterr_ = false;
  return true;
}

void WorkArea::close() {
  if (!table_) return;
  try {
    table_->close();
  } catch (...) {
    // A write that can be tried again keeps the table open with its changes;
    // a table whose descriptor is gone (a failed fdatasync) leaves the area.
    if (!table_->is_open()) {
      table_.reset();
      alias_.clear();
      fields_changed();
      clear_filter();
    }
    // Raised again in both cases, so the caller has to ask in_use() to learn whether the table is
    // still here.
    throw;
  }
  table_.reset();
  alias_.clear();
  fields_changed();
  clear_filter();
  bof_ = false;
}

void WorkArea::abandon() {
  if (table_) table_->abandon();
  table_.reset();
  alias_.clear();
  fields_changed();
  clear_filter();
  bof_ = false;
}

bool WorkArea::holds_file(const std::string& path) const {
  struct stat st;
  // Device and inode are compared instead of names, so a link or another spelling of the path
  // still matches. A path that stat() cannot reach gives false.
  return table_ && ::stat(path.c_str(), &st) == 0 && table_->is_file(st.st_dev, st.st_ino);
}

bool WorkArea::filter_verdict() {
  if (const std::optional<bool> fast = filter_.code->logical()) return *fast;
  Value verdict = filter_();
  // A verdict of another type raises instead of counting as false, which would silently hide
  // records.
  if (!verdict.is_logical())
    throw Error(Error::Kind::type_mismatch,
                "Type mismatch: the filter " + (filter_text_.empty() ? std::string() : filter_text_ + " ") +
                    "gives " + std::string(type_name(verdict.type())) + ", not a logical value",
                {.operation = "filter", .filename = table_->path()});
  return verdict.logical();
}

bool WorkArea::seek_forward(std::uint32_t from) {
  std::uint32_t last = table_->record_count();
  // The test r >= 1 refuses a start of 0 and also ends the loop should r wrap round after the
  // highest 32-bit number.
  for (std::uint32_t r = from; r >= 1 && r <= last; ++r) {
    if (r == table_->recno() + 1)
      table_->next();  // the next record: inside the window, only the pointer moves
    else
      table_->go(r);
    // The filter reads the current record, so the pointer moves before the test. When nothing
    // passes, it is left on the last record tried and the caller must place it.
    if (passes_filter()) return true;
  }
  return false;
}

bool WorkArea::seek_backward(std::uint32_t from) {
  // r is unsigned: the loop ends at 0 instead of going below it, and an empty table, starting from
  // 0, is never read.
  for (std::uint32_t r = from; r >= 1; --r) {
    table_->go(r);
    if (passes_filter()) return true;
  }
  return false;
}

void WorkArea::end_of_file() { table_->go(table_->record_count() + 1); }

void WorkArea::go_top() {
  if (!table_) not_in_use("DBGOTOP");
  bof_ = false;
  if (!seek_forward(1)) {
    end_of_file();
    bof_ = true;  // nothing visible: both ends at once
  }
}

void WorkArea::go_bottom() {
  if (!table_) not_in_use("DBGOBOTTOM");
  bof_ = false;
  if (!seek_backward(table_->record_count())) {
    end_of_file();
    bof_ = true;
  }
}

void WorkArea::go_to(std::uint32_t recno) {
  if (!table_) not_in_use("DBGOTO");
  std::uint32_t count = table_->record_count();
  // The filter is not asked, so only an empty table sets BOF here. With 5 records, both go_to(0)
  // and go_to(9) land on 6, the end.
  bof_ = count == 0;
  if (recno >= 1 && recno <= count)
    table_->go(recno);
  else
    end_of_file();
}

void WorkArea::skip_records(std::int64_t count) {
  if (!table_) not_in_use("DBSKIP");
  if (count == 0) {
    // A skip of 0 moves nothing and leaves bof_ alone; it only flushes the table.
    table_->flush();
    return;
  }
  if (count > 0) {
    if (table_->at_end()) return;  // nowhere to go; an empty table stays at both ends
    bof_ = false;
    // With 5 records and a filter passing 2 and 4, skip(3) from 2 goes to 4, then to 6, and stops
    // there with one step unused.
    for (std::int64_t i = 0; i < count && !table_->at_end(); ++i)
      if (!seek_forward(table_->recno() + 1)) end_of_file();
    return;
  }
  // Backwards: from the end the last visible record comes first; past the
  // first visible record the pointer stays on it and BOF() turns true.
  for (std::int64_t i = 0; i > count; --i) {
    // At the end recno() is the record count plus 1, so the search starts at the last record. With
    // 2 and 4 visible among 5, skip(-3) from the end visits 4 and 2, finds nothing before 2, and
    // go_top() returns to 2.
    if (!seek_backward(table_->recno() - 1)) {
      go_top();
      // Must follow go_top(), which clears the flag when it finds a visible record.
      bof_ = true;
      return;
    }
  }
  bof_ = false;
}

bool WorkArea::bof() const { return !table_ || bof_; }
std::uint32_t WorkArea::reccount() const { return table_ ? table_->record_count() : 0; }
bool WorkArea::deleted() const { return table_ && !table_->at_end() && table_->deleted(); }

void WorkArea::commit() {
  if (table_) table_->commit();
}

void WorkArea::set_filter(Block block, std::string text) {
  // The pointer does not move, so the current record may be one the new filter rejects until the
  // next filtered move.
  filter_ = std::move(block);
  filter_text_ = std::move(text);
}

void WorkArea::clear_filter() {
  filter_ = Block{};
  filter_text_.clear();
}

std::size_t WorkArea::field_count() const { return table_ ? table_->layout().visible.size() : 0; }

std::optional<std::size_t> WorkArea::field_index(std::string_view name) const {
  if (!table_) return std::nullopt;
  const dbf::Layout& layout = table_->layout();
  std::string_view key = name.substr(0, dbf::name_significant);
  // The result counts visible fields only: if the second of three fields is hidden, the third has
  // index 1, and visible_field() maps it back to its place in the layout.
  for (std::size_t i = 0; i < layout.visible.size(); ++i)
    if (same_letters(layout.fields[layout.visible[i]].name, key)) return i;
  return std::nullopt;
}

void WorkArea::no_such_field(std::size_t index) const {
  dbf::misuse("FIELD", "there is no field number " + std::to_string(index + 1) + " in " + table_->path());
}

const dbf::Field& WorkArea::field_info(std::size_t index) const { return visible_field(index); }

std::string_view WorkArea::field_bytes(std::size_t index) const {
  return table_->bytes(visible_field(index));
}

void WorkArea::put_field_bytes(std::size_t index, std::string_view bytes) {
  put_field_bytes(visible_field(index), bytes);
}

void WorkArea::put_field_bytes(const dbf::Field& f, std::string_view bytes) {
  // Raw bytes go into character fields alone; values for other types are encoded through assign().
  if (f.type != 'C')
    throw Error(Error::Kind::type_mismatch,
                "Type mismatch: field " + f.name + " of " + table_->path() + " is not a character field",
                {.operation = "assign", .filename = table_->path()});
  table_->put(f, bytes);
}

Value WorkArea::field_value(std::size_t index) const {
  const dbf::Field& f = visible_field(index);
  if (dbf::is_memo_field(f)) return Value(Memo{memo_text(f)});
  return dbf::read_value(f, table_->bytes(f));
}

// A memo field reads as its memo's text, so that a filter or an expression can
// look into it. A table whose memo file cannot be used reads every memo as
// empty (as a table without one always did); a damaged memo raises.
std::string WorkArea::memo_text(const dbf::Field& field) const {
  if (table_->at_end()) return {};
  dbf::MemoFile* memo = nullptr;
  try {
    memo = &table_->memo();
  } catch (const Error&) {
    return {};
  }
  const std::uint32_t block = memo->block_of(table_->bytes(field), field);
  // Block 0 means the record has no memo, so nothing is read from the memo file.
  if (block == 0) return {};
  const dbf::MemoFile::Memo m = memo->read(block);
  return m.text ? std::string(m.bytes) : std::string();
}

void WorkArea::assign(std::size_t index, const Value& value) {
  const dbf::Field& f = visible_field(index);
  // The value is encoded before put() is called, so one that raises a type mismatch leaves the
  // record unchanged.
  table_->put(f, dbf::encode_value(f, value, table_->path()));
}

bool WorkArea::alias_is_mine(std::string_view alias) const {
  return alias.empty() || same_letters(alias, alias_) || same_letters(alias, "FIELD") ||
         same_letters(alias, "_FIELD");
}

std::optional<Value> WorkArea::field(std::string_view alias, std::string_view name) {
  if (!table_ || !alias_is_mine(alias)) return std::nullopt;
  std::optional<std::size_t> index = field_index(name);
  if (!index) return std::nullopt;
  return field_value(*index);
}

FieldAccess::Slot WorkArea::find_field(std::string_view alias, std::string_view name) {
  if (!table_ || !alias_is_mine(alias)) return {.kind = Slot::Kind::none};
  std::optional<std::size_t> index = field_index(name);
  if (!index) return {.kind = Slot::Kind::none};
  return {.kind = Slot::Kind::field, .index = static_cast<std::uint32_t>(*index)};
}

Value WorkArea::slot_value(std::uint32_t index) { return field_value(index); }

std::optional<std::string_view> WorkArea::slot_text(std::uint32_t index) {
  const dbf::Field& f = visible_field(index);
  // Only character fields can be given as plain bytes; for the others slot_value() builds the
  // typed value.
  if (f.type != 'C') return std::nullopt;
  return table_->bytes(f);
}

bool WorkArea::assign_field(std::string_view alias, std::string_view name, const Value& value) {
  if (!table_ || !alias_is_mine(alias)) return false;
  std::optional<std::size_t> index = field_index(name);
  // An unknown name gives false with nothing written, whereas a value of the wrong type raises
  // from assign().
  if (!index) return false;
  assign(*index, value);
  return true;
}

}  // namespace rt

// The work area: the one place a table is open in, with its alias, its filter
// and the BOF/EOF rules of positioning, the SET EXCLUSIVE default and NETERR().
// It is the FieldAccess the expression evaluator reads fields through, and the
// typed API the replace pass uses directly (field index found once, bytes read
// as views of the record, bytes written back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/dbf/format.hpp"
#include "runtime/lang/fields.hpp"
#include "runtime/lang/value.hpp"

#include "runtime/dbf/table.hpp"

namespace rt {

class WorkArea final : public FieldAccess {
 public:
  WorkArea();
  ~WorkArea() override;  // closes the table; a fault then goes to stderr
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // SET EXCLUSIVE: whether an open that does not say is exclusive. Default on.
  bool exclusive_default() const { return exclusive_default_; }
  void set_exclusive_default(bool on) { exclusive_default_ = on; }
  bool neterr() const { return neterr_; }
  void set_neterr(bool on) { neterr_ = on; }

  // Opens `file` here, after closing what was open. `shared` nullopt follows
  // the SET EXCLUSIVE default. A name without an extension gets ".dbf" (or
  // ".DBF", whichever exists). Returns false, with NETERR() set and the area
  // empty, when another holder's lock refuses ours; other faults raise.
  bool use(const std::string& file, std::string_view alias = {}, std::optional<bool> shared = std::nullopt,
           bool read_only = false);
  // Writes back, closes, empties the area. On a failed write the table stays
  // open with its changes and the rt::Error says so.
  void close();
  // Closes the table without writing its changes still in memory (see
  // Table::abandon).
  void abandon();
  bool in_use() const { return table_ != nullptr; }
  const std::string& alias() const { return alias_; }
  // The open table (raises when none): for what the area does not wrap.
  dbf::Table& table() const {
    if (!table_) no_table();
    return *table_;
  }
  // The size of the record window of tables opened from now on.
  void set_window_bytes(std::size_t bytes) { window_bytes_ = bytes; }
  // Whether the open table is that file (by device and inode).
  bool holds_file(const std::string& path) const;

  // Positioning. The filter applies to all but go_to; deleted records are
  // visible. Past the last visible record the pointer is at RECCOUNT() + 1,
  // where fields read blank.
  void go_top();
  void go_bottom();
  void go_to(std::uint32_t recno);
  void skip(std::int64_t count = 1) {
    // The step of a pass over a table without a filter: the next record.
    if (count == 1 && table_ && !filter_.code && !table_->at_end()) {
      bof_ = false;
      table_->next();
      return;
    }
    skip_records(count);
  }
  bool eof() const { return !table_ || table_->at_end(); }  // true when no table is open
  bool bof() const;                // likewise
  std::uint32_t recno() const { return table_ ? table_->recno() : 0; }  // 0 when no table is open
  std::uint32_t reccount() const;  // 0 when no table is open
  bool deleted() const;
  void commit();  // changes to the disk now

  // The filter: a block that must give a logical value for each record.
  void set_filter(Block block, std::string text);
  void clear_filter();
  const std::string& filter_text() const { return filter_text_; }

  // Fields as a program sees them (hidden system fields left out), from 0.
  std::size_t field_count() const;
  std::optional<std::size_t> field_index(std::string_view name) const;
  const dbf::Field& field_info(std::size_t index) const;
  // The bytes of a field of the current record: a view valid until the record
  // pointer moves or the table closes.
  std::string_view field_bytes(std::size_t index) const;
  // The same for a field the caller holds (from field_info, while the table
  // stays open): what a pass asks of every record, with no lookup.
  std::string_view field_bytes(const dbf::Field& field) const { return table_->bytes(field); }
  // Stores bytes in a character field, cut or blank-filled to its width.
  void put_field_bytes(std::size_t index, std::string_view bytes);
  void put_field_bytes(const dbf::Field& field, std::string_view bytes);  // a field the caller holds
  Value field_value(std::size_t index) const;
  // Stores a value of the field's type; another type raises a type mismatch.
  void assign(std::size_t index, const Value& value);

  // FieldAccess: alias "" (or FIELD) is this area; another alias finds nothing.
  std::optional<Value> field(std::string_view alias, std::string_view name) override;
  bool assign_field(std::string_view alias, std::string_view name, const Value& value) override;
  // Slots are the fields' numbers above; opening and closing change the generation.
  Slot find_field(std::string_view alias, std::string_view name) override;
  Value slot_value(std::uint32_t index) override;
  std::optional<std::string_view> slot_text(std::uint32_t index) override;

 private:
  const dbf::Field& visible_field(std::size_t index) const {
    const dbf::Layout& layout = table().layout();
    if (index >= layout.visible.size()) no_such_field(index);
    return layout.fields[layout.visible[index]];
  }
  [[noreturn]] void no_such_field(std::size_t index) const;
  std::string memo_text(const dbf::Field& field) const;
  [[noreturn]] static void no_table();
  void skip_records(std::int64_t count);
  // Asked for every record a pass moves to: without a filter, no call.
  bool passes_filter() { return !filter_.code || filter_verdict(); }
  bool filter_verdict();
  bool seek_forward(std::uint32_t from);   // first visible record from `from` on
  bool seek_backward(std::uint32_t from);  // last visible record from `from` back
  void end_of_file();
  bool alias_is_mine(std::string_view alias) const;

  std::unique_ptr<dbf::Table> table_;
  std::string alias_;
  bool bof_ = false;
  Block filter_;
  std::string filter_text_;
  bool exclusive_default_ = true;
  bool neterr_ = false;
  std::size_t window_bytes_;
};

// The work area of the current run.
WorkArea& workarea();

}  // namespace rt

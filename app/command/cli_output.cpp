// The replace command's JSON.
#include "app/command/cli_output.hpp"

#include <cstdio>

#include "app/job/filter_note.hpp"
#include "app/job/indexes.hpp"
#include "app/job/backup_sets.hpp"
#include "app/job/memo_backup.hpp"
#include "app/job/names.hpp"
#include "runtime/index/rebuild.hpp"

namespace app {

// Builds the JSON object of a finished pass and that of a failure, each as a string ending in a
// newline. json_summary() lays down the fixed members first, then those that depend on the options
// or the tally, and takes its lists from fields_json() and indexes_json(), which return complete
// arrays. Nothing is printed here and no state is kept between calls. Escaping is left to
// json_text(), json_member() and json_name_member(), so a text must go through one of them before
// it is joined in.
std::string json_failure(std::string_view kind, std::string_view message, int status) {
  const rt::CodePage utf8("UTF-8");
  return "{\"error\":{\"kind\":" + json_text(kind, utf8) + ",\"message\":" + json_text(message, utf8) +
         "},\"exit\":" + std::to_string(status) + "}\n";
}

namespace {

std::string yes_no(bool on) { return on ? "true" : "false"; }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The index files of the JSON summary: their names as file names, their keys
// and conditions in the table's code page, each with its _hex where needed.
std::string indexes_json(const IndexReport& report, std::uint64_t changed, bool dry_run, const rt::CodePage& page) {
  std::string out = "[";
  for (const FoundIndex& index : report.indexes) {
    // The opening bracket is one character, so a greater length means an earlier entry needs a
    // comma after it.
    if (out.size() > 1) out += ",";
    out += "{" + json_name_member("file", index.file);
    if (!index.read) {
      out += ",\"read\":false," + json_name_member("fault", index.fault) + "}";
      continue;
    }
    if (!index.header.tag.empty()) out += "," + json_member("tag", index.header.tag, page);
    // The key is given even when empty, while an empty tag or condition is left out.
    out += "," + json_member("key", index.header.key, page);
    if (!index.header.for_condition.empty()) out += "," + json_member("for", index.header.for_condition, page);
    const bool rebuilt = index.rebuild == FoundIndex::Rebuild::rebuilt;
    // A rebuilt index is not stale, and a dry run makes none stale. With uses_field set, 5 records
    // changed and no rebuild, stale is true and rebuilt false.
    out += ",\"uses_field\":" + yes_no(index.uses_field) +
           ",\"stale\":" + yes_no(index.uses_field && changed > 0 && !dry_run && !rebuilt) +
           ",\"rebuilt\":" + yes_no(rebuilt);
    if (rebuilt) out += "," + json_name_member("backup", name_of(index.backup));
    // A failed rebuild adds its fault here; the same entry can still say stale, since rebuilt is
    // false.
    if (index.rebuild == FoundIndex::Rebuild::failed) out += "," + json_name_member("rebuild_fault", index.rebuild_fault);
    if (index.uses_field && !rt::index::can_rebuild(index.format)) out += ",\"rebuild_in\":\"its own program\"";
    out += "}";
  }
  return out + "]";
}

// Each field's counts: a pass over one field and one pair has its own.
std::string fields_json(const PassTally& tally, std::string_view field, const rt::CodePage& page) {
  // Takes the name member ready-made because its charset differs: the operand is in the locale's
  // charset, a counted field's name in the table's page.
  const auto one = [&](const std::string& name_member, bool memo, std::uint64_t changed, std::uint64_t deleted,
                       std::uint64_t cut) {
    return "{" + name_member + ",\"memo\":" + yes_no(memo) + ",\"changed\":" + std::to_string(changed) +
           ",\"changed_deleted\":" + std::to_string(deleted) + ",\"cut\":" + std::to_string(cut) + "}";
  };
  // Without counts by field the totals stand for the one field, so the array has an entry in this
  // case too and a reader needs no second form.
  if (tally.fields.empty())
    return "[" + one(json_name_member("field", field), tally.memo, tally.changed, tally.changed_deleted, tally.cut) +
           "]";
  std::string out = "[";
  for (const FieldCount& f : tally.fields)
    out += (out.size() > 1 ? "," : "") + one(json_member("field", f.name, page), f.memo, f.changed,
                                              f.changed_deleted, f.cut);
  return out + "]";
}

}  // namespace

// field is the operand as it was typed, so it may be a list such as "*,NOTES"; the single fields
// are told in the "fields" array. The order of the members is the order of the appends below.
std::string json_summary(const PassTally& tally, const PassContext& context, std::string_view field, bool dry_run,
                         const CommandSeconds& seconds, const rt::CodePage& page) {
  const rt::CodePage utf8("UTF-8");
  std::string out = "{" + json_name_member("table", context.table) + "," + json_name_member("field", field) +
                    ",\"visited\":" + std::to_string(tally.visited) + ",\"changed\":" + std::to_string(tally.changed) +
                    ",\"changed_deleted\":" + std::to_string(tally.changed_deleted) +
                    ",\"cut\":" + std::to_string(tally.cut) + ",\"codepage\":{\"name\":" +
                    json_text(context.codepage_name, utf8) + ",\"from\":" + json_text(context.codepage_from, utf8) +
                    "},";
  // An empty context.backup becomes null, not an empty string; report() leaves it empty when the
  // pass wrote no record.
  out += context.backup.empty() ? std::string("\"backup\":null") : json_name_member("backup", context.backup);
  out += ",\"dry_run\":" + yes_no(dry_run) + ",\"seconds\":" + number(seconds.whole) +
         ",\"backup_seconds\":" + number(seconds.backup) + ",\"pass_seconds\":" + number(seconds.pass);
  // The array is there even without a note, so a reader can always walk it.
  out += ",\"notes\":[";
  if (context.prefix_note) out += json_text(prefix_note, utf8);
  out += "]";
  // Only asked-for ways are told: the object stays as it was without them.
  if (context.ways.any())
    out += ",\"ignore_case\":" + yes_no(context.ways.ignore_case) + ",\"whole_words\":" +
           yes_no(context.ways.whole_words) + ",\"pattern\":" + yes_no(context.ways.pattern);
  out += ",\"fields\":" + fields_json(tally, field, page);
  if (with_memo_file(tally)) {
    out += ",\"memo\":true,";
    out += context.backup.empty() ? std::string("\"memo_backup\":null")
                                  : json_name_member("memo_backup", memo_backup_of(context.backup));
  }
  // Present just for a pass that was stopped, and last_record is then where it ended.
  if (tally.stopped) out += ",\"stopped_after_record\":" + std::to_string(tally.last_record);
  // A null pointer leaves the member out, which differs from an empty array: that one says a
  // report was given and lists no index.
  if (context.indexes) out += ",\"indexes\":" + indexes_json(*context.indexes, tally.changed, dry_run, page);
  if (dry_run) {
    out += ",\"examples\":[";
    for (std::size_t i = 0; i < tally.examples.size(); ++i) {
      const Change& c = tally.examples[i];
      out += (i ? ",{" : "{") + std::string("\"record\":") + std::to_string(c.record) + "," +
             (c.field.empty() ? std::string() : json_member("field", c.field, page) + ",") +
             json_member("old", c.before, page) + "," + json_member("new", c.after, page) +
             ",\"cut\":" + yes_no(c.cut) + "}";
    }
    out += "]";
  }
  // report() cuts the last character off to put the object into a list of tables, so exactly one
  // newline has to end it.
  return out + "}\n";
}

}  // namespace app

// Finding the indexes a change makes stale, telling it, and rebuilding the
// ones this program writes.
#include "app/job/indexes.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "app/job/names.hpp"
#include "app/job/summary.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/index/key_fields.hpp"
#include "runtime/index/rebuild.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

// Scans a table's folder for index files, works out which of them read the fields a pass changes,
// and turns that into refusals, report lines and rebuilds. find_indexes reads the headers into an
// IndexReport, which the other steps share; a file that cannot be read stays in it with its fault,
// because its use of the fields is unknown. lines_before_pass belongs ahead of the pass, then
// rebuild_indexes, then lines_after_pass, since the rebuild stores each outcome in the report and
// the last lines read it there. Before a rebuild, index_backup_place decides whether the old index
// can be kept under its backup name.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string base_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The fault of an rt::Error without the "Damaged index PATH: " before it; a
// file the system would not give ("Cannot open PATH: Permission denied") says
// so: "it cannot be opened (Permission denied)".
std::string fault_of(const rt::Error& e, const std::string& path) {
  const std::string& text = e.description();
  const std::size_t at = text.find(path + ": ");
  if (at == std::string::npos) return text;
  // The 2 skips the colon and space after the path: "Cannot open T.NDX: Permission denied" leaves
  // "Permission denied". A text without the path is returned whole above.
  const std::string fault = text.substr(at + path.size() + 2);
  if (e.kind() != rt::Error::Kind::file) return fault;
  return std::string("it cannot be ") + (text.rfind("Cannot open ", 0) == 0 ? "opened" : "read") + " (" + fault + ")";
}

// The extensions a production index of this table's version has: .MDX for
// dBASE IV, .CDX for FoxPro 2 (with memo) and Visual FoxPro; either for the
// versions both write (0x03) or that never had one of their own.
std::vector<rt::index::Format> production_formats(const rt::dbf::Layout& layout) {
  // With no version to go by, either compound format is accepted as the production index.
  if (layout.version == nullptr) return {rt::index::Format::mdx, rt::index::Format::cdx};
  switch (layout.version->byte) {
    case 0x43:
    case 0x63:
    case 0x7B:
    case 0x8B:
    case 0x8E:
    case 0xCB:
      return {rt::index::Format::mdx};
    case 0xF5:
      return {rt::index::Format::cdx};
    default:
      if (layout.version->visual_foxpro) return {rt::index::Format::cdx};
      return {rt::index::Format::mdx, rt::index::Format::cdx};
  }
}

// "the fields" words of a report: "NAME", or "any of NAME, CITY".
std::string fields_words(const IndexReport& report) {
  return report.field.find(", ") == std::string::npos ? report.field : "any of " + report.field;
}

std::string missing_text(const FoundIndex& index) {
  return "the table's header names a production index " + index.file + " that does not exist";
}

// "T.MDX, the production index the table's header names," or "BROKEN.NTX".
std::string not_read_name(const FoundIndex& index) {
  return index.production ? index.file + ", the production index the table's header names," : index.file;
}

// One file's indexes, or one entry of it not read.
std::vector<FoundIndex> read_file(const std::string& folder, const std::string& file, rt::index::Format format,
                                  const std::vector<std::string>& fields,
                                  std::vector<std::vector<std::string>>& names) {
  // Holds what all entries of one file share; each key's entry starts as a copy of it, so the tags
  // of a compound file have the same path.
  FoundIndex base;
  base.file = file;
  base.path = folder == "." ? file : folder + "/" + file;
  base.format = format;
  std::vector<FoundIndex> found;
  try {
    const rt::index::IndexHeader header = rt::index::read_header(base.path, format);
    for (const rt::index::KeyHeader& key : header.keys) {
      FoundIndex index = base;
      index.header = key;
      std::vector<std::string> used = rt::index::names_read(key.key);
      // A FOR condition decides which records are in the index, so a change to a field it reads
      // makes the index stale just as a change to a key field does. Names already in the key are
      // not added twice.
      if (!key.for_condition.empty())
        for (std::string& name : rt::index::names_read(key.for_condition))
          if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(std::move(name));
      for (const std::string& field : fields) {
        if (std::find(used.begin(), used.end(), field) == used.end()) continue;
        // Collects the changed fields this key reads: with NAME and CITY both changed and both
        // read, the text becomes "NAME and CITY".
        index.fields_used += (index.fields_used.empty() ? "" : " and ") + field;
        index.uses_field = true;
      }
      found.push_back(std::move(index));
      // names runs in step with found, one list of names for each key; find_indexes uses it to
      // tell whether the index belongs to the table.
      names.push_back(std::move(used));
    }
  } catch (const rt::Error& e) {
    base.read = false;
    base.fault = fault_of(e, base.path);
    // An error in one key drops the entries already gathered, so the file is reported once, as not
    // read. names is reset with it to keep the two in step.
    found.assign(1, base);
    names.assign(1, {});
  }
  return found;
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// "CUSTNAME.NDX" or "CUSTOMER.CDX tag NAME", then " (key UPPER(NAME))".
std::string named(const FoundIndex& index) {
  std::string text = index.file;
  if (!index.header.tag.empty()) text += " tag " + index.header.tag;
  text += " (key " + index.header.key;
  if (!index.header.for_condition.empty()) text += " FOR " + index.header.for_condition;
  return text + ")";
}

}  // namespace

// All three must hold: the header was read, the pass touches a field of the index, and the runtime
// can write the format. An index that is not affected is therefore never rebuilt.
bool FoundIndex::rebuildable() const { return read && uses_field && rt::index::can_rebuild(format); }

bool IndexReport::any_uses_field() const {
  return std::any_of(indexes.begin(), indexes.end(), [](const FoundIndex& i) { return i.read && i.uses_field; });
}
bool IndexReport::any_rebuildable() const {
  return std::any_of(indexes.begin(), indexes.end(), [](const FoundIndex& i) { return i.rebuildable(); });
}
bool IndexReport::any_not_read() const {
  return std::any_of(indexes.begin(), indexes.end(), [](const FoundIndex& i) { return !i.read; });
}

IndexReport find_indexes(const std::string& table, const rt::dbf::Layout& layout, std::string_view field) {
  return find_indexes(table, layout, std::vector<std::string>{std::string(field)});
}

IndexReport find_indexes(const std::string& table, const rt::dbf::Layout& layout,
                         const std::vector<std::string>& named_fields) {
  IndexReport report;
  std::vector<std::string> fields;
  for (const std::string& field : named_fields) {
    // Fields are brought to the same key form that look-ups use, and the joined list in
    // report.field is what the messages quote later.
    fields.push_back(rt::dbf::field_key(field));
    report.field += (report.field.empty() ? "" : ", ") + fields.back();
  }
  const std::string folder = folder_of(table);
  const std::string table_base = upper(base_of(name_of(table)));
  // The lowest bit of the header's table flags says that the table has a production index.
  const bool production = (layout.table_flags & 0x01) != 0;
  auto in_table = [&](const std::string& name) {
    return std::any_of(layout.fields.begin(), layout.fields.end(), [&](const rt::dbf::Field& f) { return f.name == name; });
  };

  std::vector<std::string> files;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // If the folder cannot be listed, the report holds no indexes, not even a missing production
  // one.
  if (!dir) return report;
  while (const dirent* entry = ::readdir(dir.get()))
    if (rt::index::format_of_name(entry->d_name)) files.emplace_back(entry->d_name);
  // readdir gives names in no set order; sorting keeps the report and its lines the same from run
  // to run.
  std::sort(files.begin(), files.end());

  const std::vector<rt::index::Format> production_kinds = production_formats(layout);
  bool production_seen = false;
  for (const std::string& file : files) {
    const rt::index::Format format = *rt::index::format_of_name(file);
    std::vector<std::vector<std::string>> names;
    std::vector<FoundIndex> found = read_file(folder, file, format, fields, names);
    // A compound file belongs to the table by its base name in any case: CUSTOMER.CDX goes with
    // customer.dbf. A single-key file has no such tie and is judged by the fields it reads.
    const bool of_the_table = rt::index::is_compound(format) && upper(base_of(file)) == table_base;
    const bool is_production =
        of_the_table && production &&
        std::find(production_kinds.begin(), production_kinds.end(), format) != production_kinds.end();
    // Set even when the file could not be read, so that a damaged production index is reported as
    // not read rather than as missing.
    production_seen = production_seen || is_production;
    for (FoundIndex& index : found) index.production = is_production;
    bool about = of_the_table || !found.front().read;
    if (!about)
      about = std::all_of(names.begin(), names.end(),
                          [&](const std::vector<std::string>& used) { return std::all_of(used.begin(), used.end(), in_table); });
    if (about) report.indexes.insert(report.indexes.end(), found.begin(), found.end());
  }
  if (production && !production_seen) {
    FoundIndex missing;
    const std::string stem = base_of(name_of(table));
    // When both formats are possible the name lists both, as in "CUSTOMER.MDX or CUSTOMER.CDX".
    // The path is left unset, and code that works on files must skip such an entry.
    for (const rt::index::Format format : production_kinds)
      missing.file += (missing.file.empty() ? "" : " or ") + stem + "." + rt::index::format_name(format);
    missing.format = production_kinds.front();
    missing.read = false;
    missing.production = missing.missing = true;
    missing.fault = missing_text(missing);
    report.indexes.push_back(std::move(missing));
  }
  return report;
}

std::string index_backup_name(const FoundIndex& index) {
  const std::size_t dot = index.path.rfind('.');
  // Keeps the first two letters of the extension after a dollar sign: CUSTNAME.NDX gives
  // CUSTNAME.$ND. The path must have an extension, as the files find_indexes lists do.
  return index.path.substr(0, dot) + ".$" + index.path.substr(dot + 1, 2);
}

BackupPlace index_backup_place(const FoundIndex& index, const IndexReport& report) {
  BackupPlace place;
  place.path = index_backup_name(index) + report.backup_suffix;
  // Two indexes can share one backup name: T.NDX and T.NDx both give T.$ND. The second rebuild
  // would then overwrite the first one's old index, so the place is refused for both. Entries with
  // the same path are tags of one file and do not count.
  for (const FoundIndex& other : report.indexes)
    if (other.path != index.path && rt::index::can_rebuild(other.format) &&
        index_backup_name(other) + report.backup_suffix == place.path) {
      place.holds = BackupPlace::Holds::other;
      place.why = "it is where " + other.file + " keeps its old index too";
      return place;
    }
  struct stat st {};
  // lstat does not follow links, so a symbolic link at this place is judged as a link and refused
  // below as not a regular file.
  if (::lstat(place.path.c_str(), &st) != 0) return place;
  // Starts from the refusing answer; only a header that reads in this index's own format turns it
  // into an older backup that may be replaced.
  place.holds = BackupPlace::Holds::other;
  const std::string format = rt::index::format_name(index.format);
  if (!S_ISREG(st.st_mode)) {
    place.why = "it is not a regular file";
    return place;
  }
  try {
    rt::index::read_header(place.path, index.format);
    place.holds = BackupPlace::Holds::older_backup;
  } catch (const rt::Error&) {
    place.why = "it is not a ." + format + " index";
  }
  return place;
}

std::string taken_backup_text(const FoundIndex& index, const BackupPlace& place) {
  return name_of(place.path) + ", where the old " + index.file + " would be kept, is not an older backup of it (" +
         place.why + "), and is never replaced: move it away or rename it";
}

std::vector<std::string> remove_cut_rebuilds(const IndexReport& report) {
  std::vector<std::string> removed, paths;
  // A compound file has one entry for each tag, all with the same path, so paths are gathered once
  // each. A missing index has an empty path and is skipped, while one that could not be read still
  // has its leftovers removed.
  for (const FoundIndex& index : report.indexes)
    if (!index.path.empty() && rt::index::can_rebuild(index.format) &&
        std::find(paths.begin(), paths.end(), index.path) == paths.end())
      paths.push_back(index.path);
  for (const std::string& path : paths)
    for (std::string& name : rt::index::remove_cut_rebuilds(path)) removed.push_back(std::move(name));
  return removed;
}

std::string not_read_refusal(const FoundIndex& index, const IndexReport& report) {
  // Meant for an entry that was not read. A missing index has no file to move away, so its advice
  // differs, and the advice to move a file away is left out for a production index, which the
  // header ties to the table.
  if (index.missing)
    return index.fault + ", so whether the pass makes it stale cannot be told; nothing was changed (put it back "
                         "beside the table, or run with --if-indexed=warn)";
  return not_read_name(index) + " could not be read (" + index.fault + "), so whether it uses " +
         fields_words(report) + " cannot be told; nothing was changed" +
         (index.production ? "" : " (move it away if it is not this table's)");
}

std::vector<std::string> lines_before_pass(const IndexReport& report) {
  std::vector<std::string> lines;
  for (const FoundIndex& index : report.indexes) {
    // Missing is tested before not read, because a missing index also has read set to false and
    // would otherwise get the wrong words.
    if (index.missing) {
      lines.push_back(capitalised(index.fault) + ": whether the pass makes it stale cannot be told.");
    } else if (!index.read) {
      lines.push_back(not_read_name(index) + " was not read: " + index.fault + ". Whether it uses " +
                      fields_words(report) + " cannot be told.");
    } else if (index.uses_field) {
      lines.push_back(named(index) + " uses " + index.fields_used + ": it will be stale after the pass" +
                      (index.rebuildable() ? " unless it is rebuilt." : "; rebuild it in its own program."));
    }
  }
  return lines;
}

std::vector<std::string> lines_after_pass(const IndexReport& report, std::uint64_t changed) {
  std::vector<std::string> lines;
  for (const FoundIndex& index : report.indexes) {
    if (!index.read) {
      // When no record changed, nothing became stale, so neither an unread index nor an affected
      // one gets a line.
      if (changed == 0) continue;
      lines.push_back(index.missing ? capitalised(index.fault) + ": if it is put back, it may need rebuilding."
                                    : not_read_name(index) + " was not read and may need rebuilding.");
      continue;
    }
    if (!index.uses_field || changed == 0) continue;
    switch (index.rebuild) {
      case FoundIndex::Rebuild::rebuilt:
        lines.push_back(named(index) + " was rebuilt (" + grouped(index.keys) + " keys); the old one is " +
                        name_of(index.backup) + ".");
        break;
      case FoundIndex::Rebuild::failed:
        lines.push_back(named(index) + " could not be rebuilt: " + index.rebuild_fault + "; it is stale.");
        break;
      // No rebuild was tried. The advice depends on whether this program can write the format or
      // only the index's own program can.
      case FoundIndex::Rebuild::none:
        lines.push_back(named(index) + " is stale: rebuild it" +
                        (index.rebuildable() ? "." : " in its own program."));
        break;
    }
  }
  return lines;
}

void rebuild_indexes(IndexReport& report, bool replace_older) {
  if (!report.any_rebuildable()) return;
  rt::WorkArea& area = rt::workarea();
  std::string fault;
  try {
    // The commit comes before any rebuild; if it fails, its fault is given to every rebuildable
    // index and none is rebuilt, since the keys would come from old records.
    area.commit();  // the index is built from what the file holds
  } catch (const rt::Error& e) {
    fault = "the table's changes could not be written first (" + e.description() + ")";
  }
  for (FoundIndex& index : report.indexes) {
    if (!index.rebuildable()) continue;
    // Judged anew for each index just before its rebuild, so that files left by the rebuilds
    // before it are seen.
    const BackupPlace place = index_backup_place(index, report);
    // The first reason found wins: a failed commit, then a place taken by something else, then an
    // older backup that replace_older does not allow to be replaced.
    std::string refused = fault;
    if (refused.empty() && place.holds == BackupPlace::Holds::other) refused = taken_backup_text(index, place);
    if (refused.empty() && place.holds == BackupPlace::Holds::older_backup && !replace_older)
      refused = "the index backup " + name_of(place.path) + " exists";
    if (!refused.empty()) {
      index.rebuild = FoundIndex::Rebuild::failed;
      index.rebuild_fault = refused;
      continue;
    }
    try {
      index.backup = place.path;
      // By now the place is either empty or holds an older backup that may be replaced, so replace
      // is passed only with the caller's consent.
      index.keys = rt::index::rebuild(index.path, index.format, index.header, area, place.path,
                                      place.holds == BackupPlace::Holds::nothing ? rt::Existing::keep
                                                                                 : rt::Existing::replace);
      index.rebuild = FoundIndex::Rebuild::rebuilt;
    } catch (const rt::Error& e) {
      // One failed rebuild is recorded and the loop goes on, so the other indexes still get
      // theirs. lines_after_pass names the backup only for a rebuilt index, so the path set above
      // does no harm here.
      index.rebuild = FoundIndex::Rebuild::failed;
      index.rebuild_fault = e.description();
    }
  }
}

}  // namespace app

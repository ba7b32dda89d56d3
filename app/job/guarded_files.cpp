// The guarded files of a table and its folder, and the look-up of a name
// among them.
#include "app/job/guarded_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "app/job/backup_sets.hpp"
#include "app/job/indexes.hpp"
#include "app/job/memo_backup.hpp"
#include "app/job/names.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/lang/printable.hpp"

namespace app {

namespace {

// Builds the list of files that a table and its folder depend on, then answers whether a name or
// an open descriptor would reach one of them. of_table adds the table's own files first and the
// folder's after them, and look-ups return the first match, so a file gets its most exact
// description. Each entry keeps the identity its path had when it was added; reached_by tries that
// identity first and names second. The role given to each entry lets own_clash find a file to be
// written that falls on one to be kept.
bool begins_with(std::string_view name, std::string_view start) {
  return name.size() > start.size() && same_letters(name.substr(0, start.size()), start);
}

bool is_index_extension(std::string_view ext) {
  for (const char* known : {"NDX", "NTX", "IDX", "MDX", "CDX"})
    if (same_letters(ext, known)) return true;
  return false;
}

// What a file of the folder is to its tables by its name, or "" when nothing:
// its extension, or an index's extension followed by more (a rebuild's new
// file beside the index).
std::string kept_by_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (same_letters(ext, "DBF")) return "a table of the folder";
  if (same_letters(ext, "DBT") || same_letters(ext, "FPT")) return "a memo file of the folder";
  if (is_index_extension(ext)) return "an index file of the folder";
  // A numbered backup such as T.$$$.2 does not stop here, because its last extension is "2"; the
  // next test takes it.
  if (ext.size() == 3 && ext[0] == '$') return "a backup or write marker of a table of the folder";
  if (is_numbered_backup(name)) return "a file of a numbered backup set of a table of the folder";
  // Looks for an index extension that is not the last one. In T.NDX.a1 the first dot is at 1,
  // "NDX" follows it and another dot stands at 5, so the name counts as a rebuild's temporary.
  for (std::size_t at = name.find('.'); at != std::string::npos && at < dot; at = name.find('.', at + 1))
    if (is_index_extension(std::string_view(name).substr(at + 1, 3)) && at + 4 < name.size() && name[at + 4] == '.')
      return "a temporary of an index's rebuild in the folder";
  return {};
}

bool has_memo_field(const rt::dbf::Layout& layout) {
  for (const rt::dbf::Field& field : layout.fields)
    if (rt::dbf::is_memo_field(field)) return true;
  return false;
}

}  // namespace

GuardedFiles::Identity GuardedFiles::identity_of(const std::string& path) {
  // stat follows symbolic links, so a link gets the identity of the file it leads to. On failure
  // the result has exists false, which by_identity never matches.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

void GuardedFiles::add(const std::string& path, std::string what, Role role, bool prefix) {
  entries_.push_back({{path, std::move(what)}, role, prefix, identity_of(path)});
}

// Every file of the folder kept by some table, by its own identity: a hard or
// symbolic link to it elsewhere reaches it.
void GuardedFiles::add_folder(const std::string& folder) {
  // Set before the folder is opened: by_name needs it, and can still judge names by their
  // extension when the listing fails.
  folder_ = identity_of(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Copied at once, since the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    std::string what = kept_by_name(name);
    if (!what.empty()) add(folder == "." ? name : folder + "/" + name, std::move(what), Role::other);
  }
}

GuardedFiles GuardedFiles::of_table(const std::string& table, const rt::dbf::Layout& layout) {
  GuardedFiles files;
  const std::string backup = backup_name(table);
  files.add(table, "the table itself");
  if (has_memo_field(layout)) {
    const std::string memo = rt::dbf::find_memo_file(table, layout);
    files.add(memo.empty() ? rt::dbf::memo_file_name(table, layout) : memo, "the table's memo file");
    // These references hold only until the next add, which may move the entries, so the clash is
    // worked out here and kept as text.
    const Entry& own = files.entries_.front();
    const Entry& memo_file = files.entries_.back();
    if (same_letters(name_of(own.file.path), name_of(memo_file.file.path)) || own.id == memo_file.id)
      files.clash_ = "the table's memo file would be " + rt::printable(table) + ", the table itself";
  }
  files.add(backup, "the table's backup", Role::written);
  files.add(memo_backup_name(table), "the memo file's backup", has_memo_field(layout) ? Role::written : Role::other);
  files.add(rt::dbf::write_marker_name(table), "the table's write marker", Role::written);
  // Only the files and paths of this report are used here, not which fields the indexes read.
  const IndexReport indexes = find_indexes(table, layout, "");
  for (const FoundIndex& index : indexes.indexes) {
    if (index.path.empty()) continue;  // one the header names that is not there
    files.add(index.path, "an index of the table");
    files.add(index_backup_name(index), "the backup of the index " + index.file, Role::written);
    // As a prefix entry, T.NDX guards any name that begins with "T.NDX.", since a temporary's full
    // name is not known beforehand.
    files.add(index.path, "a temporary of the rebuild of the index " + index.file, Role::written, true);
  }
  // After the table's own, which name the files better.
  files.add_folder(folder_of(table));
  return files;
}

GuardedFiles GuardedFiles::of_folder(const std::string& folder) {
  GuardedFiles files;
  files.add_folder(folder);
  return files;
}

std::optional<GuardedFile> GuardedFiles::by_identity(const Identity& id) const {
  if (!id.exists) return std::nullopt;
  // A prefix entry is skipped because its identity is that of the index, not of a temporary.
  for (const Entry& entry : entries_)
    if (!entry.prefix && entry.id == id) return entry.file;
  return std::nullopt;
}

std::optional<GuardedFile> GuardedFiles::by_name(const std::string& path) const {
  // Folders are compared by identity, so a relative and an absolute path to the same folder both
  // match. A name in another folder is never guarded by its spelling.
  if (!folder_.exists || identity_of(folder_of(path)) != folder_) return std::nullopt;
  const std::string name = name_of(path);
  for (const Entry& entry : entries_) {
    const std::string guarded = name_of(entry.file.path);
    if (entry.prefix ? begins_with(name, guarded + ".") : same_letters(name, guarded)) return entry.file;
  }
  // A name that matches no entry may still have a guarded extension, such as a new .DBF not there
  // yet.
  if (std::string what = kept_by_name(name); !what.empty()) return GuardedFile{path, std::move(what)};
  return std::nullopt;
}

std::optional<GuardedFile> GuardedFiles::reached_by(const std::string& name) const {
  // Identity goes first because it finds a guarded file under another name, as through a hard
  // link; the name test then covers files that do not exist yet.
  if (std::optional<GuardedFile> hit = by_identity(identity_of(name))) return hit;
  if (std::optional<GuardedFile> hit = by_name(name)) return hit;
  // A symbolic link is written where it leads.
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(name.c_str(), nullptr), std::free);
    if (resolved)
      if (std::optional<GuardedFile> hit = by_name(resolved.get())) return hit;
  }
  return std::nullopt;
}

std::optional<GuardedFile> GuardedFiles::reached_by_descriptor(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return by_identity({true, st.st_dev, st.st_ino});
}

std::string GuardedFiles::own_clash() const {
  // This clash is kept apart because the table and its memo file both have the role kept, and the
  // loop below compares only written files with kept ones.
  if (!clash_.empty()) return clash_;
  for (const Entry& made : entries_) {
    if (made.role != Role::written) continue;
    for (const Entry& kept : entries_) {
      if (kept.role != Role::kept) continue;
      const std::string name = name_of(kept.file.path), made_name = name_of(made.file.path);
      // The exists test is needed: two absent files have equal identities and would seem to be
      // one. For a prefix entry, a kept T.NDX.CDX clashes with the temporaries of T.NDX.
      const bool clash = made.prefix ? begins_with(name, made_name + ".")
                                     : same_letters(name, made_name) || (made.id.exists && made.id == kept.id);
      if (clash) return made.file.what + " would be " + rt::printable(kept.file.path) + ", " + kept.file.what;
    }
  }
  return {};
}

std::string names_guarded(const std::string& whom, const std::string& name, const GuardedFile& hit) {
  return whom + " names " + rt::printable(name) +
         (hit.path == name ? std::string() : ", which is " + rt::printable(hit.path)) + ", " + hit.what;
}

}  // namespace app

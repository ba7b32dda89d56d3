// The names of numbered backup sets, the sets of a table found in its folder,
// their records, and the backups of a set made.
#include "app/job/backup_sets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/job/memo_backup.hpp"
#include "app/job/names.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"

namespace app {

namespace {

// The number after `plain` and a dot in the file's own name `name`, or 0:
// digits only, none of them a leading zero.
unsigned number_after(std::string_view name, std::string_view plain) {
  // The two extra characters are the dot and at least one digit, which makes digits[0] below
  // valid.
  if (name.size() < plain.size() + 2 || !same_letters(name.substr(0, plain.size()), plain) ||
      name[plain.size()] != '.')
    return 0;
  const std::string_view digits = name.substr(plain.size() + 1);
  // Nine digits always fit in an unsigned, and refusing a leading zero leaves 0 free to mean no
  // number and gives each number one spelling. After CUSTOMER.$$$, the ending .12 gives 12 but
  // .012 gives 0.
  if (digits.size() > 9 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  unsigned n = 0;
  for (char d : digits) n = n * 10 + static_cast<unsigned>(d - '0');
  return n;
}

// The record takes the table backup's name with its last character changed: CUSTOMER.$$$ becomes
// CUSTOMER.$$L.
std::string record_name(const std::string& table) {
  std::string name = backup_name(table);
  name.back() = 'L';
  return name;
}

// The own names of the files in the folder of `path`.
std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_of(path).c_str()), ::closedir);
  // A folder that cannot be opened looks like an empty one, so callers then find no sets.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

// Each byte a line could not hold as it is written \xNN, and a backslash \\.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A line break inside a search text would otherwise end its line in the record and let the
    // rest pass for another key. A newline, byte 10, becomes \x0A. The unsigned char keeps bytes
    // from 0x80 up out of the first test.
    if (c < 0x20 || c == 0x7f || c == '\\') {
      static const char hex[] = "0123456789ABCDEF";
      out += c == '\\' ? std::string("\\\\") : std::string{'\\', 'x', hex[c >> 4], hex[c & 15]};
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both backslashes are consumed together, so the second cannot start an escape: \\x41 reads
    // back as \x41, not as A.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Written as the first line and compared whole on reading; a record with any other first line is
// taken as none.
constexpr const char* record_head = "QUORVAN BACKUP SET";

}  // namespace

std::string numbered(const std::string& plain, unsigned number) { return plain + "." + std::to_string(number); }

BackupSet backup_set(const std::string& table, unsigned number) {
  return {number, numbered(backup_name(table), number), numbered(memo_backup_name(table), number),
          numbered(record_name(table), number)};
}

std::string memo_backup_of(const std::string& backup) {
  // The number is set aside while the memo name is formed, then put back: CUSTOMER.$$$.3 gives
  // CUSTOMER.$$T and then .3.
  if (!is_numbered_backup(name_of(backup))) return memo_backup_name(backup);
  const std::size_t dot = backup.rfind('.');
  return memo_backup_name(backup.substr(0, dot)) + backup.substr(dot);
}

bool is_numbered_backup(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Four characters must stand before the last dot, or the indexes below would run off the front.
  // In CUSTOMER.$$$.3 that dot is at 12, so positions 8 and 9 must hold the dot and the dollar
  // sign.
  if (dot == std::string_view::npos || dot < 4) return false;
  const std::string_view before = name.substr(0, dot);
  return before[dot - 4] == '.' && before[dot - 3] == '$' && number_after(name, before) != 0;
}

std::vector<unsigned> backup_set_numbers(const std::string& table) {
  // Number 0 marks no real set here; the struct only carries the three plain names, without their
  // folder because directory entries have none.
  const BackupSet plain{0, name_of(backup_name(table)), name_of(memo_backup_name(table)), name_of(record_name(table))};
  std::vector<unsigned> numbers;
  for (const std::string& name : folder_names(table)) {
    unsigned n = 0;
    for (const std::string* of : {&plain.table_backup, &plain.memo_backup, &plain.record})
      if (n == 0) n = number_after(name, *of);
    // One set can have up to three files in the folder, so its number may turn up more than once
    // and is kept once.
    if (n != 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  }
  // Sorting through reverse iterators puts the highest first, which next_backup_set relies on when
  // it takes front().
  std::sort(numbers.rbegin(), numbers.rend());
  return numbers;
}

unsigned next_backup_set(const std::string& table, const std::vector<std::string>& also) {
  const std::vector<unsigned> numbers = backup_set_numbers(table);
  unsigned highest = numbers.empty() ? 0 : numbers.front();
  // A numbered file of an index counts even when the table has no set of that number: table sets 1
  // and 2 beside CUSTNAME.$ND.5 give 6. Gaps are not filled.
  for (const std::string& plain : also)
    for (const std::string& name : folder_names(plain)) highest = std::max(highest, number_after(name, name_of(plain)));
  return highest + 1;
}

std::string time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void write_set_record(const std::string& path, const SetRecord& record) {
  std::ostringstream text;
  // An unknown count is written as a question mark, which read_set_record leaves unset because it
  // is not all digits.
  text << record_head << "\nmade " << escaped(record.made) << "\nfield " << escaped(record.field) << "\nsearch "
       << escaped(record.search) << "\nreplacement " << escaped(record.replacement) << "\nchanged "
       << (record.changed ? std::to_string(*record.changed) : std::string("?")) << "\n";
  const std::string bytes = text.str();
  // Beside it, under a name no table keeps, then renamed over it.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
  // O_EXCL makes an existing file of this name an error instead of overwriting it, and the process
  // number in the name keeps two running programs apart.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
  if (fd < 0) rt::dbf::os_failure("create", temporary, errno);
  // The bytes are synced before the rename, so the final name is not given to contents still
  // waiting to reach the disk. A short write counts as a failure.
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fsync(fd) == 0;
  // Saved at once, since close may change errno.
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // When the write succeeded the fault is the rename's, read before unlink can overwrite it. A
    // zero left by a short write is reported as EIO.
    const int fault = written ? errno : error;
    ::unlink(temporary.c_str());
    rt::dbf::os_failure("write", path, fault == 0 ? EIO : fault);
  }
}

std::optional<SetRecord> read_set_record(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != record_head) return std::nullopt;
  SetRecord record;
  while (std::getline(in, line)) {
    // Only the first space divides key from value, so values may contain spaces. Keys not listed
    // below are passed over.
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : unescaped(line.substr(space + 1));
    if (key == "made") record.made = value;
    else if (key == "field") record.field = value;
    else if (key == "search") record.search = value;
    else if (key == "replacement") record.replacement = value;
    else if (key == "changed" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
      record.changed = std::stoull(value);
  }
  return record;
}

void make_set_backups(const std::string& table, const BackupSet& set, bool with_memo) {
  rt::__COPYFILE({rt::Value(table), rt::Value(set.table_backup), rt::Value(false)});
  if (!with_memo) return;
  // The table's copy is made outside the try: if it fails because the name is taken, the file
  // already there is not unlinked. Only a memo failure removes the copy just made.
  try {
    back_up_memo_file(set.memo_backup, false);
  } catch (...) {
    // Without its memo file's, the set's table backup cannot be put back.
    ::unlink(set.table_backup.c_str());
    throw;
  }
}

}  // namespace app

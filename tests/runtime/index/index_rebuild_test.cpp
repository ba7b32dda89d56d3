// Rebuilt .NDX and .NTX indexes, walked by a reader of the test's own (not
// the writer's code): every record once (or, unique, the first of each key),
// keys in order, each stored key the key expression's value on its record;
// character, numeric and date keys, unique and not, ascending and descending,
// with and without a FOR condition, from an empty table to a tree of three
// levels, and a table large enough that its keys are sorted in parts. And
// the file's replacing: synced before the rename, the old one's permissions,
// a backup that is not to be replaced left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/index/header.hpp"
#include "runtime/index/keys.hpp"
#include "runtime/index/rebuild.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

using rt::index::Format;

std::uint32_t u32(const std::string& f, std::size_t at) {
  return static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8 |
         static_cast<std::uint8_t>(f[at + 2]) << 16 | std::uint32_t{static_cast<std::uint8_t>(f[at + 3])} << 24;
}
std::uint16_t u16(const std::string& f, std::size_t at) { return dbftest::get_u16(f, at); }

struct Entry {
  std::uint32_t record;
  std::string key;
};

// The test's own walk of an NDX: leaves in order, every leaf at one depth,
// each key above the leaves the greatest of the page below it, no page above
// the leaves with one page below it (no key).
class NdxWalk {
 public:
  explicit NdxWalk(const std::string& file) : f_(file), key_length_(u16(file, 12)), entry_(u16(file, 18)) {
    walk(u32(file, 0), 1);
  }
  std::vector<Entry> entries;
  int depth = 0;
  std::vector<std::string> faults;

 private:
  // The greatest key under the page.
  std::string walk(std::uint32_t page, int level) {
    const std::size_t at = std::size_t{page} * 512;
    if (at + 512 > f_.size()) {
      faults.push_back("page " + std::to_string(page) + " past the end");
      return {};
    }
    const std::uint32_t count = u32(f_, at);
    const bool leaf = u32(f_, at + 4) == 0;  // a leaf's entries point at no page
    if (!leaf && count == 0) faults.push_back("page " + std::to_string(page) + " has one page below it and no key");
    if (leaf) {
      if (depth == 0) depth = level;
      if (depth != level) faults.push_back("leaves at depths " + std::to_string(depth) + " and " + std::to_string(level));
      for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back({u32(f_, at + 4 + i * entry_ + 4), f_.substr(at + 4 + i * entry_ + 8, key_length_)});
      return count ? entries.back().key : std::string();
    }
    std::string greatest;
    for (std::uint32_t i = 0; i <= count; ++i) {
      const std::size_t e = at + 4 + i * entry_;
      greatest = walk(u32(f_, e), level + 1);
      if (i < count && f_.substr(e + 8, key_length_) != greatest)
        faults.push_back("key " + std::to_string(i) + " of page " + std::to_string(page) + " is not the greatest below it");
    }
    return greatest;
  }
  const std::string& f_;
  std::size_t key_length_, entry_;
};

// The test's own walk of an NTX: in order, each item after the page before it.
class NtxWalk {
 public:
  explicit NtxWalk(const std::string& file) : f_(file), key_length_(u16(file, 14)) { walk(u32(file, 4), 1); }
  std::vector<Entry> entries;
  std::vector<std::string> faults;

 private:
  void walk(std::uint32_t offset, int level) {
    if (offset % 1024 != 0 || offset + 1024 > f_.size() || level > 20) {
      faults.push_back("page offset " + std::to_string(offset) + " not in the file");
      return;
    }
    const std::uint16_t count = u16(f_, offset);
    for (std::uint16_t i = 0; i <= count; ++i) {
      const std::size_t item = offset + u16(f_, offset + 2 + 2 * i);
      if (const std::uint32_t below = u32(f_, item)) walk(below, level + 1);
      if (i < count) entries.push_back({u32(f_, item + 4), f_.substr(item + 8, key_length_)});
    }
  }
  const std::string& f_;
  std::size_t key_length_;
};

// NTX's key of a number, worked out here: STR() with zeros for the blanks,
// a negative number's digits inverted so that it sorts below every positive one.
std::string ntx_number(double value, int length, int decimals) {
  std::string text = rt::evaluate("STR(" + std::to_string(value < 0 ? -value : value) + "," + std::to_string(length) +
                                  "," + std::to_string(decimals) + ")")
                         .text();
  for (char& c : text) {
    if (c == ' ') c = '0';
    if (value < 0 && c >= '0' && c <= '9') c = static_cast<char>('\\' - c);
  }
  return text;
}

struct Case {
  Format format;
  const char* key;
  const char* condition;  // NTX only
  std::uint16_t key_length;
  std::uint16_t decimals;
  bool numeric;  // NDX: a numeric key (numbers and dates)
  bool unique;
  bool descending;  // NTX only
};

std::string describe(const Case& c) {
  return std::string(rt::index::format_name(c.format)) + " " + c.key + (c.unique ? " unique" : "") +
         (c.descending ? " descending" : "") + (*c.condition ? std::string(" FOR ") + c.condition : "");
}

// The key the test expects for the current record, as the file stores it.
std::string expected_key(const Case& c) {
  const rt::Value v = rt::evaluate(c.key);
  if (c.format == Format::ndx && c.numeric) {
    const double d = v.is_date() ? v.date().julian : v.num();
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &d, 8);
    return bytes;
  }
  if (v.is_number()) return ntx_number(v.num(), c.key_length, c.decimals);
  std::string text = v.is_date() ? rt::evaluate("DTOS(" + std::string(c.key) + ")").text() : v.text();
  text.resize(c.key_length, ' ');
  return text;
}

// Whether key a comes before key b in the index (equal keys: neither).
bool before(const Case& c, const std::string& a, const std::string& b) {
  if (c.format == Format::ndx && c.numeric) {
    double x, y;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    return x < y;
  }
  return c.descending ? a > b : a < b;
}

class IndexRebuildTest : public ::testing::Test {
 protected:
  // `count` records: names from a small pool in mixed case (many repeated),
  // amounts from -500 to 500, dates with some left empty, some deleted.
  void make_table(int count) {
    dbftest::TableBuilder b;
    b.field("NAME", 'C', 12).field("CITY", 'C', 8).field("AMOUNT", 'N', 10, 2).field("BORN", 'D', 8);
    const char* names[] = {"Smith", "jones", "JONES", "Ann", "Zoe", "ann", "", "Brown", "brown ", "Ng"};
    const char* cities[] = {"Leeds", "York", "Hull", "Bath"};
    for (int i = 0; i < count; ++i) {
      const int n = (i * 7919) % 997;
      const std::string name = std::string(names[n % 10]) + (n % 3 ? std::to_string(n % 37) : "");
      char amount[16];
      std::snprintf(amount, sizeof amount, "%.2f", (n - 498) * 1.01);
      char born[16];
      std::snprintf(born, sizeof born, "%04d%02d%02d", 1950 + n % 50, 1 + n % 12, 1 + n % 28);
      b.record({name, cities[n % 4], amount, n % 11 == 0 ? "" : born}, n % 13 == 0);
    }
    table_ = dir_.write("T.DBF", b.bytes());
    ASSERT_TRUE(rt::workarea().use(table_));
  }

  void rebuild_and_walk(const Case& c, int count) {
    const std::string what = describe(c) + " over " + std::to_string(count) + " records";
    const std::string old = c.format == Format::ndx ? indextest::ndx(c.key, c.key_length, c.numeric, c.unique)
                                                    : indextest::ntx(c.key, c.condition, c.key_length, c.decimals,
                                                                     c.unique, c.descending);
    const std::string path = dir_.write(c.format == Format::ndx ? "K.NDX" : "K.NTX", old);
    const rt::index::KeyHeader header = rt::index::read_header(path, c.format).keys.at(0);
    rt::index::rebuild(path, c.format, header, rt::workarea(), dir_.file("K.$$$"), rt::Existing::replace);
    EXPECT_EQ(dbftest::read_file(dir_.file("K.$$$")), old) << what << ": the old index is kept as it was";

    const std::string file = dbftest::read_file(path);
    std::vector<Entry> entries;
    std::vector<std::string> faults;
    if (c.format == Format::ndx) {
      NdxWalk walk(file);
      entries = walk.entries, faults = walk.faults;
    } else {
      NtxWalk walk(file);
      entries = walk.entries, faults = walk.faults;
    }
    for (const std::string& fault : faults) ADD_FAILURE() << what << ": " << fault;

    // What the index must hold: each record the FOR condition lets in, or
    // for a unique index the first record of each key.
    std::vector<std::uint32_t> wanted;
    std::map<std::string, std::uint32_t> first_of_key;
    for (std::uint32_t r = 1; r <= static_cast<std::uint32_t>(count); ++r) {
      rt::workarea().go_to(r);
      if (*c.condition && !rt::evaluate(c.condition).logical()) continue;
      const std::string key = expected_key(c);
      if (c.unique && first_of_key.count(key)) continue;
      first_of_key.emplace(key, r);
      wanted.push_back(r);
    }
    std::vector<std::uint32_t> held;
    for (const Entry& e : entries) held.push_back(e.record);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, wanted) << what << ": the records held";

    for (std::size_t i = 0; i < entries.size(); ++i) {
      rt::workarea().go_to(entries[i].record);
      EXPECT_EQ(entries[i].key, expected_key(c)) << what << ": the key of record " << entries[i].record;
      if (i == 0) continue;
      const Entry& p = entries[i - 1];
      EXPECT_FALSE(before(c, entries[i].key, p.key)) << what << ": record " << entries[i].record << " after " << p.record;
      if (!before(c, p.key, entries[i].key)) {
        EXPECT_FALSE(c.unique) << what << ": records " << p.record << " and " << entries[i].record << " share a key";
        EXPECT_LT(p.record, entries[i].record) << what << ": equal keys by record number";
      }
    }

    const rt::index::KeyHeader again = rt::index::read_header(path, c.format).keys.at(0);
    EXPECT_EQ(again.key, header.key) << what;
    EXPECT_EQ(again.for_condition, header.for_condition) << what;
    EXPECT_EQ(again.key_length, header.key_length) << what;
    EXPECT_EQ(again.decimals, header.decimals) << what;
    EXPECT_EQ(again.unique, header.unique) << what;
    EXPECT_EQ(again.descending, header.descending) << what;
    EXPECT_EQ(again.type, header.type) << what;
  }

  rt::RuntimeScope scope_;
  dbftest::ScratchDir dir_;
  std::string table_;
};

constexpr Case cases[] = {
    {Format::ndx, "UPPER(NAME)", "", 12, 0, false, false, false},
    {Format::ndx, "NAME", "", 12, 0, false, true, false},
    {Format::ndx, "CITY+NAME", "", 20, 0, false, false, false},
    {Format::ndx, "AMOUNT", "", 8, 0, true, false, false},
    {Format::ndx, "BORN", "", 8, 0, true, true, false},
    {Format::ntx, "UPPER(NAME)", "", 12, 0, false, false, false},
    {Format::ntx, "NAME", "", 12, 0, false, true, true},
    {Format::ntx, "AMOUNT", "", 10, 2, false, false, false},
    {Format::ntx, "AMOUNT", "", 10, 2, false, true, true},
    {Format::ntx, "CITY+NAME", "AMOUNT > 0 .AND. !DELETED()", 20, 0, false, false, false},
    {Format::ntx, "BORN", "", 8, 0, false, false, false},
    {Format::ntx, "CITY+UPPER(NAME)", "", 20, 0, false, false, true},
};

TEST_F(IndexRebuildTest, EveryKindOfKeyOverATreeOfSeveralLevels) {
  make_table(6000);
  for (const Case& c : cases) rebuild_and_walk(c, 6000);
}

TEST_F(IndexRebuildTest, ATableLargeEnoughToBeSortedInParts) {
  make_table(70000);
  for (const Case& c : {cases[0], cases[3], cases[8], cases[9]}) rebuild_and_walk(c, 70000);
}

TEST_F(IndexRebuildTest, AnEmptyTableAndATableOfOneRecord) {
  for (int count : {0, 1}) {
    make_table(count);
    for (const Case& c : cases) rebuild_and_walk(c, count);
    rt::workarea().close();
  }
}

TEST_F(IndexRebuildTest, AKeyThatFailsLeavesTheIndexAsItWasAndNoNewFile) {
  make_table(20);
  const std::string old = indextest::ndx("NAME", 8, true, false);  // numeric by its header
  const std::string path = dir_.write("BAD.NDX", old);
  const rt::index::KeyHeader header = rt::index::read_header(path, Format::ndx).keys.at(0);
  try {
    rt::index::rebuild(path, Format::ndx, header, rt::workarea(), dir_.file("BAD.$$$"), rt::Existing::replace);
    ADD_FAILURE() << "rebuilt with a character key in a numeric index";
  } catch (const rt::Error& e) {
    EXPECT_NE(e.description().find("gives a value of type C for record 1, not N or D"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(dbftest::read_file(path), old);
  std::vector<std::string> names = dir_.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BAD.NDX", "T.DBF"}));
}

// Leaf counts one over a whole number of branch pages (26 below each for a
// key of 12 bytes, 25 keys a leaf): 27 leaves, and 677 leaves under 27
// branches. The last branch takes a page from the one before it rather than
// stand with one page below it.
TEST_F(IndexRebuildTest, NoNdxBranchPageIsLeftWithOnePageBelowIt) {
  for (int count : {651, 16901}) {
    make_table(count);
    rebuild_and_walk(cases[0], count);
    rt::workarea().close();
  }
}

// While it lives, the index writes' fsyncs are noted: which file each is on,
// its size, and which file the index's name names at that moment.
class SyncWatch {
 public:
  struct Sync {
    ino_t file;
    bool folder;
    off_t size;
    ino_t named;  // 0 while the name names nothing
  };
  explicit SyncWatch(std::string index) : previous_(rt::index::replace_sync_call(&SyncWatch::sync)) {
    index_() = std::move(index);
    seen().clear();
  }
  ~SyncWatch() { rt::index::replace_sync_call(previous_); }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;
  static std::vector<Sync>& seen() {
    static std::vector<Sync> syncs;
    return syncs;
  }

 private:
  static std::string& index_() {
    static std::string name;
    return name;
  }
  static int sync(int fd) {
    struct stat st {}, named {};
    if (::fstat(fd, &st) != 0) return -1;
    seen().push_back({st.st_ino, S_ISDIR(st.st_mode), st.st_size,
                      ::stat(index_().c_str(), &named) == 0 ? named.st_ino : 0});
    return ::fsync(fd);
  }
  rt::index::SyncCall previous_;
};

// The new index reaches the disk whole while the name still names the old
// one; the folder is synced once the name names the new one.
TEST_F(IndexRebuildTest, TheNewIndexIsOnTheDiskBeforeItTakesTheName) {
  make_table(3000);
  for (const Case& c : {cases[0], cases[5]}) {
    SCOPED_TRACE(describe(c));
    const std::string path = dir_.write(c.format == Format::ndx ? "S.NDX" : "S.NTX",
                                        c.format == Format::ndx ? indextest::ndx(c.key, c.key_length, false, false)
                                                                : indextest::ntx(c.key, "", c.key_length, 0, false, false));
    struct stat old {}, fresh {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    {
      SyncWatch watch(path);
      rt::index::rebuild(path, c.format, rt::index::read_header(path, c.format).keys.at(0), rt::workarea(),
                         dir_.file("S.$" + std::string(c.format == Format::ndx ? "ND" : "NT")), rt::Existing::replace);
    }
    ASSERT_EQ(::stat(path.c_str(), &fresh), 0);
    const std::vector<SyncWatch::Sync>& syncs = SyncWatch::seen();
    EXPECT_TRUE(std::any_of(syncs.begin(), syncs.end(), [&](const SyncWatch::Sync& s) {
      return !s.folder && s.file == fresh.st_ino && s.size == fresh.st_size && s.named == old.st_ino;
    })) << "no sync of the whole new file before the rename";
    EXPECT_TRUE(std::any_of(syncs.begin(), syncs.end(),
                            [&](const SyncWatch::Sync& s) { return s.folder && s.named == fresh.st_ino; }))
        << "no sync of the folder after the rename";
  }
}

// The rebuilt index, and the old one's backup, have the old file's
// permissions: an index only its owner reads stays so.
TEST_F(IndexRebuildTest, TheRebuiltIndexKeepsTheOldOnesPermissions) {
  make_table(50);
  for (const mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(std::to_string(mode));
    const std::string path = dir_.write("M.NTX", indextest::ntx("NAME", "", 12, 0, false, false));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ::unlink(dir_.file("M.$NT").c_str());
    rt::index::rebuild(path, Format::ntx, rt::index::read_header(path, Format::ntx).keys.at(0), rt::workarea(),
                       dir_.file("M.$NT"), rt::Existing::keep);
    struct stat index {}, backup {};
    ASSERT_EQ(::stat(path.c_str(), &index), 0);
    ASSERT_EQ(::stat(dir_.file("M.$NT").c_str(), &backup), 0);
    EXPECT_EQ(index.st_mode & 07777, mode);
    EXPECT_EQ(backup.st_mode & 07777, mode);
  }
}

// With Existing::keep a file under the backup's name fails the rebuild: it
// stays as it was, and so does the index, and no new file remains.
TEST_F(IndexRebuildTest, ABackupThatIsNotToBeReplacedFailsTheRebuild) {
  make_table(20);
  const std::string old = indextest::ndx("NAME", 12, false, false);
  const std::string path = dir_.write("K.NDX", old);
  dir_.write("K.$ND", "someone's file");
  EXPECT_THROW(rt::index::rebuild(path, Format::ndx, rt::index::read_header(path, Format::ndx).keys.at(0),
                                  rt::workarea(), dir_.file("K.$ND"), rt::Existing::keep),
               rt::Error);
  EXPECT_EQ(dbftest::read_file(dir_.file("K.$ND")), "someone's file");
  EXPECT_EQ(dbftest::read_file(path), old);
  std::vector<std::string> names = dir_.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"K.$ND", "K.NDX", "T.DBF"}));
}

}  // namespace

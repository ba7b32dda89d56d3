// The memo file: each format read as it is written, new memos appended after
// every block and committed before a record may point to them, and a damaged
// memo refused with its block rather than guessed at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "memo_builder.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/error.hpp"
#include "table_builder.hpp"

namespace {

using dbftest::MemoKind;
using rt::dbf::MemoFile;
using rt::dbf::Table;

// The text comes to 1390 bytes: ten lines of 8 bytes, ninety of 9 and fifty of 10. With its marks
// or header a memo of it takes 3 blocks of 512, 2 of 1024 or 22 of 64, so every format has to
// carry it across a block boundary.
const std::string long_text = [] {
  std::string s;
  for (int i = 0; i < 150; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;  // longer than a block of any of the formats
}();

// The table is owned here; `memo` only points at what its memo() returned, so it may be used no
// longer than the table lives.
struct Opened {
  std::unique_ptr<Table> table;
  MemoFile* memo = nullptr;
};

// Asking for memo() opens the memo file at once, so a file refused at the open raises here and not
// at the first read. A read-only open is also a shared one; a writing open is not shared.
Opened open_table(const std::string& path, bool read_only = false) {
  Opened o;
  o.table = Table::open(path, {.shared = read_only, .read_only = read_only});
  o.memo = &o.table->memo();
  return o;
}

// Goes the way a program does: move to the record, take the field's bytes, turn them into a block
// number, read that block. Field 1 is NOTES, the second field memo_table() lays out. Block 0 means
// the record has no memo, and "(none)" keeps that apart from a memo that reads as empty text.
std::string memo_of_record(Opened& o, std::uint32_t record) {
  o.table->go(record);
  const rt::dbf::Field& notes = o.table->layout().fields[1];
  const std::uint32_t block = o.memo->block_of(o.table->bytes(notes), notes);
  return block == 0 ? std::string("(none)") : std::string(o.memo->read(block).bytes);
}

// The empty text becomes a pointer that names no block: ten blanks, or four zero bytes in Visual
// FoxPro. "x" follows the memo of several blocks, so it is found only if the pointers count every
// block that memo took.
TEST(MemoFile, EachFormatReadsItsMemosWhateverTheirLength) {
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    dbftest::ScratchDir dir;
    const dbftest::MemoTable t = dbftest::memo_table(kind, {"Hello\r\nWorld", "", long_text, "x"});
    const std::string path = dir.write("T.DBF", t.table);
    dir.write(std::string("T.") + kind.extension, t.memo);
    Opened o = open_table(path, true);
    EXPECT_EQ(o.memo->format(), kind.format);
    EXPECT_EQ(o.memo->block_size(), kind.block_size);
    EXPECT_EQ(memo_of_record(o, 1), "Hello\r\nWorld");
    EXPECT_EQ(memo_of_record(o, 2), "(none)");
    EXPECT_EQ(memo_of_record(o, 3), long_text);
    EXPECT_EQ(memo_of_record(o, 4), "x");
  }
}

// The spellings each get a folder of their own, so just one candidate lies beside people.dbf. The
// refusals that follow are raised by memo(), not by the open of the table.
TEST(MemoFile, TheMemoFileIsFoundInAnyCaseAndAMissingOrEmptyOneIsRefused) {
  const MemoKind& kind = dbftest::memo_kinds()[0];
  const dbftest::MemoTable t = dbftest::memo_table(kind, {"abc"});
  for (const char* name : {"people.dbt", "PEOPLE.DBT", "People.Dbt"}) {
    dbftest::ScratchDir dir;
    const std::string path = dir.write("people.dbf", t.table);
    dir.write(name, t.memo);
    Opened o = open_table(path, true);
    EXPECT_EQ(memo_of_record(o, 1), "abc") << name;
  }
  struct {
    const char* what;
    // The last character picks what is made in place of a regular file: '/' a folder, '|' a FIFO,
    // '@' a link to /dev/zero. Any other name is written as a file holding `bytes`.
    const char* file;  // nullptr: none
    std::string bytes;
    const char* said;
  } cases[] = {
      {"missing", nullptr, "", "PEOPLE.DBT cannot be used: it is missing"},
      {"empty", "PEOPLE.DBT", "", "PEOPLE.DBT cannot be used: it is empty"},
      {"too short", "PEOPLE.DBT", "abc", "it is too short"},
      {"a folder", "PEOPLE.DBT/", "", "PEOPLE.DBT cannot be used"},
      // Neither may hang the open nor be read without end.
      {"a FIFO", "PEOPLE.DBT|", "", "it is not a regular file"},
      {"a link to /dev/zero", "PEOPLE.DBT@", "", "it is not a regular file"},
  };
  for (const auto& c : cases) {
    dbftest::ScratchDir dir;
    const std::string path = dir.write("PEOPLE.DBF", t.table);
    if (c.file && std::string(c.file).back() == '/')
      std::filesystem::create_directory(dir.file("PEOPLE.DBT"));
    else if (c.file && std::string(c.file).back() == '|')
      ASSERT_EQ(::mkfifo(dir.file("PEOPLE.DBT").c_str(), 0600), 0);
    else if (c.file && std::string(c.file).back() == '@')
      ASSERT_EQ(::symlink("/dev/zero", dir.file("PEOPLE.DBT").c_str()), 0);
    else if (c.file)
      dir.write(c.file, c.bytes);
    // This stands outside the try block: a table whose memo file is missing or unusable must still
    // open, and the refusal comes when the memo file is first asked for.
    std::unique_ptr<Table> table = Table::open(path, {});
    try {
      table->memo();
      ADD_FAILURE() << c.what << ": opened";
    } catch (const rt::Error& e) {
      EXPECT_NE(e.description().find(c.said), std::string::npos) << c.what << ": " << e.description();
    }
  }
}

// Every write of the memo file and the table goes through one sync call: what
// the table file holds when the memo file is synced shows the order.
// So does the memo file's header.
std::string* table_path_seen = nullptr;
// These globals carry state to noting_sync(), which is handed nothing but a descriptor. While a
// path pointer is null, nothing is noted for that file.
std::string* memo_path_seen = nullptr;
std::vector<std::string> table_at_sync;
std::vector<std::string> memo_head_at_sync;
// Notes the files' contents before the real sync, so each entry holds what had been written by the
// time that sync was asked for. It does not look at which file `fd` is: entry 0 belongs to
// whichever file is synced first. The result of fdatasync() is passed on, so a real failure still
// reaches the caller.
int noting_sync(int fd) {
  if (table_path_seen) table_at_sync.push_back(dbftest::read_file(*table_path_seen));
  if (memo_path_seen) memo_head_at_sync.push_back(dbftest::read_file(*memo_path_seen).substr(0, 4));
  return ::fdatasync(fd);
}

TEST(MemoFile, ANewMemoGoesAfterEveryBlockAndIsOnTheDiskBeforeARecordPointsToIt) {
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    dbftest::ScratchDir dir;
    const dbftest::MemoTable t = dbftest::memo_table(kind, {"old one", "old two"});
    const std::string path = dir.write("T.DBF", t.table);
    const std::string memo_path = dir.write(std::string("T.") + kind.extension, t.memo);
    {
      Opened o = open_table(path);
      const rt::dbf::Field& notes = o.table->layout().fields[1];
      o.table->go(1);
      const std::uint32_t block = o.memo->append(long_text);
      // The builder fills every memo out to whole blocks, so the file's length is itself a block
      // boundary. In dBASE III the header and two short memos make 1536 bytes, and the new memo
      // gets block 3; in FoxPro's 64-byte blocks they make 640, and it gets block 10.
      EXPECT_EQ(std::uint64_t{block} * kind.block_size, t.memo.size()) << "after every block of the file";
      o.table->put(notes, MemoFile::pointer_to(block, notes));
      // The record already holds the new pointer in memory at this point, yet the memo file must
      // still be byte for byte the one the test wrote.
      EXPECT_EQ(dbftest::read_file(memo_path), t.memo) << "nothing written before the commit";
      EXPECT_EQ(o.memo->read(block).bytes, long_text) << "a memo appended reads back before the commit";
      std::string seen = path, memo_seen = memo_path;
      table_path_seen = &seen;
      memo_path_seen = &memo_seen;
      table_at_sync.clear();
      memo_head_at_sync.clear();
      // The call is replaced just around close(), so the first entry noted is the first sync that
      // close() makes.
      const auto previous = rt::dbf::TableFile::replace_sync_call(noting_sync);
      o.table->close();
      rt::dbf::TableFile::replace_sync_call(previous);
      // The pointers lead to strings local to this block, so they are cleared before the ASSERT
      // below, which leaves the test at once when it fails.
      table_path_seen = nullptr;
      memo_path_seen = nullptr;
      ASSERT_GE(table_at_sync.size(), 2u);
      // If the record had been written first, a crash between the two writes could leave it
      // pointing to a memo that is not on the disk. The table must therefore still be the old one
      // at the first sync.
      EXPECT_EQ(table_at_sync[0], t.table) << "the memo file was synced before the record was written";
    }
    const std::string after = dbftest::read_file(memo_path);
    EXPECT_EQ(memo_head_at_sync.at(0), after.substr(0, 4))
        << "the header's new next free block was written before the memo file's sync";
    // The first 512 bytes are left out of the comparison because the header's next free block
    // changes there.
    EXPECT_EQ(after.substr(512, t.memo.size() - 512), t.memo.substr(512)) << "the old blocks are as they were";
    // The new memo's last block is filled out, which is what lets the next check divide the length
    // by the block size with nothing left over.
    EXPECT_EQ(after.size() % kind.block_size, 0u);
    Opened o = open_table(path, true);
    EXPECT_EQ(o.memo->next_free(), after.size() / kind.block_size) << "the header's next free block moved";
    EXPECT_EQ(memo_of_record(o, 1), long_text);
    EXPECT_EQ(memo_of_record(o, 2), "old two");
  }
}

TEST(MemoFile, ADamagedMemoIsRefusedWithItsBlock) {
  using rt::dbf::MemoFormat;
  // Gives the first kind of a format, so for FoxPro the one with 64-byte blocks and a pointer of
  // ten digits, not Visual FoxPro's four bytes. The ten-character pointers in the cases rely on
  // that.
  const auto kind_of = [](MemoFormat f) -> const MemoKind& {
    for (const MemoKind& k : dbftest::memo_kinds())
      if (k.format == f) return k;
    throw std::logic_error("no such kind");
  };
  struct {
    const char* what;
    MemoFormat format;
    // The memo file of one memo "some text" at the first block, spoilt.
    std::function<void(std::string&, std::uint32_t block_size)> spoil;
    // Ten characters, laid over the record's own. In 64-byte blocks a pointer of 3 means byte 192,
    // inside the 512-byte header; in 512-byte blocks 90 means byte 46080, far past a file of 1024
    // bytes.
    std::string pointer;  // the record's, when not the memo's block
    const char* said;
  } cases[] = {
      {"dBASE III: no end mark before the end", MemoFormat::dbase3,
       [](std::string& m, std::uint32_t) { m.resize(512 + 5); }, "", "reads past the end of the file"},
      {"dBASE III: no end mark in 16 MiB", MemoFormat::dbase3,
       [](std::string& m, std::uint32_t) {
         // Cutting back to the header first drops the memo with its end marks. The 17 MiB of 'x'
         // then exceed the 16 MiB limit, so the search must stop at the limit and not at the
         // file's end.
         m.resize(512);
         m.resize(512 + (std::size_t{17} << 20), 'x');
       },
       "",
       "has no end mark 0x1A in its first 16 MiB"},
      {"FoxPro: a length past 16 MiB", MemoFormat::foxpro,
       [](std::string& m, std::uint32_t) { m.replace(512 + 4, 4, dbftest::MemoBuilder::be32(0x40000000)); }, "",
       "past 16 MiB"},
      {"dBASE IV: no mark", MemoFormat::dbase4, [](std::string& m, std::uint32_t bs) { m[bs] = 'x'; }, "",
       "does not begin with the mark FF FF 08 00"},
      {"dBASE IV: a length past the end", MemoFormat::dbase4,
       [](std::string& m, std::uint32_t bs) { m.replace(bs + 4, 4, dbftest::MemoBuilder::le32(100000)); }, "",
       "reads past the end of the file"},
      {"dBASE IV: a length shorter than its header", MemoFormat::dbase4,
       [](std::string& m, std::uint32_t bs) { m.replace(bs + 4, 4, dbftest::MemoBuilder::le32(3)); }, "",
       "shorter than its header"},
      {"FoxPro: a length past the end", MemoFormat::foxpro,
       [](std::string& m, std::uint32_t) { m.replace(512 + 4, 4, dbftest::MemoBuilder::be32(70000)); }, "",
       "reads past the end of the file"},
      {"FoxPro: no memo type", MemoFormat::foxpro,
       [](std::string& m, std::uint32_t) { m.replace(512, 4, dbftest::MemoBuilder::be32(7)); }, "",
       "is of no memo type"},
      {"a pointer into the header", MemoFormat::foxpro, [](std::string&, std::uint32_t) {}, "         3",
       "would start in the memo file's header"},
      {"a pointer past the end", MemoFormat::dbase3, [](std::string&, std::uint32_t) {}, "        90",
       "reads past the end of the file"},
      {"a pointer that is no number", MemoFormat::dbase3, [](std::string&, std::uint32_t) {}, "      1x2 ",
       "is not the number of a block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoKind& kind = kind_of(c.format);
    dbftest::MemoTable t = dbftest::memo_table(kind, {"some text"});
    c.spoil(t.memo, kind.block_size);
    if (!c.pointer.empty()) {
      // The first block behind the header: 1 for dBASE III and dBASE IV, 8 for FoxPro, as 512 /
      // 64. The search runs from the back because records follow the table's header, and ten bytes
      // replace ten, so the record keeps its length.
      const std::string first = dbftest::memo_pointer(kind, (512 + kind.block_size - 1) / kind.block_size);
      t.table.replace(t.table.rfind(first), 10, c.pointer);
    }
    dbftest::ScratchDir dir;
    const std::string path = dir.write("T.DBF", t.table);
    dir.write(std::string("T.") + kind.extension, t.memo);
    // The open is outside the try block, so it must succeed: damage inside one memo shows when
    // that memo is read and does not keep the file from opening.
    Opened o = open_table(path, true);
    try {
      memo_of_record(o, 1);
      ADD_FAILURE() << "read";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::damaged);
      EXPECT_NE(e.description().find(c.said), std::string::npos) << e.description();
    }
  }
}

// The record's pointer in every form programs leave it, read and written by
// the pass's own loops, which take shortcuts: each form here reads as the
// block a plain reading of its digits gives, and each block writes back as
// those digits right-aligned in blanks.
TEST(MemoFile, APointerReadsAsItsDigitsSayAndABlockWritesAsItsDigits) {
  const MemoKind& kind = dbftest::memo_kinds().front();
  dbftest::ScratchDir dir;
  const dbftest::MemoTable t = dbftest::memo_table(kind, {"x"});
  const std::string path = dir.write("T.DBF", t.table);
  dir.write("T.DBT", t.memo);
  Opened o = open_table(path, true);
  // block_of() and pointer_to() take the width from the field they are given, so a field made by
  // hand tries widths that the table itself does not have.
  const auto field = [](unsigned width) {
    rt::dbf::Field f;
    f.name = "NOTES";
    f.type = 'M';
    f.width = width;
    return f;
  };
  // Digits may have blanks or zeros before them, but a blank after or between them, a sign or a
  // letter is damage. The largest value accepted is 4294967295, the highest a 32-bit block number
  // can hold; one more is refused, also behind leading zeros, so it is the value that counts and
  // not the number of digits.
  struct {
    std::string pointer;
    std::int64_t block;  // -1: damaged
  } reads[] = {
      {"          ", 0},
      {std::string(10, '\0'), 0},
      {std::string("\0\0   ") + "   12", 12},
      {"         1", 1},
      {"1234567890", 1234567890},
      {"4294967295", 4294967295},
      {"4294967296", -1},
      {"9999999999", -1},
      {"0000000007", 7},
      {"000000000000004294967295", 4294967295},  // 24 wide, leading zeros
      {"000000000000004294967296", -1},
      {"99999999999999999999", -1},  // more digits than a 64-bit number holds
      {"       1 2", -1},
      {"        1 ", -1},
      {std::string("  12\0     ", 10), -1},
      {"      -1  ", -1},
      {"    +12345", -1},
      {"     0x1F ", -1},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.pointer);
    const rt::dbf::Field f = field(static_cast<unsigned>(r.pointer.size()));
    if (r.block < 0) {
      EXPECT_THROW(o.memo->block_of(r.pointer, f), rt::Error);
      continue;
    }
    EXPECT_EQ(o.memo->block_of(r.pointer, f), r.block);
  }
  // A width of 4 means a binary pointer, low byte first: 0x01020304 becomes 04 03 02 01. The other
  // widths here hold digits. A number with more digits than the field, such as 1000 in 3, is
  // refused and not cut short.
  struct {
    std::uint32_t block;
    unsigned width;
    std::string bytes;  // "": too narrow
  } writes[] = {
      {0, 10, "         0"},         {1, 10, "         1"},         {9, 10, "         9"},
      {10, 10, "        10"},        {99, 10, "        99"},        {100, 10, "       100"},
      {12345, 10, "     12345"},     {123456, 10, "    123456"},    {1000000, 10, "   1000000"},
      {4294967295u, 10, "4294967295"}, {1000000000, 10, "1000000000"}, {999999999, 10, " 999999999"},
      {123, 3, "123"},             {1000, 3, ""},               {7, 1, "7"},
      {42, 12, "          42"},    {0x01020304, 4, std::string("\x04\x03\x02\x01", 4)},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(std::to_string(w.block) + " in " + std::to_string(w.width));
    const rt::dbf::Field f = field(w.width);
    if (w.bytes.empty()) {
      EXPECT_THROW(MemoFile::pointer_to(w.block, f), rt::Error);
      continue;
    }
    EXPECT_EQ(MemoFile::pointer_to(w.block, f), w.bytes);
    // Each pointer written must also read back as the same block. Block 0 is written as the digit
    // 0 and not as blanks, and both forms read as no memo.
    EXPECT_EQ(o.memo->block_of(w.bytes, f), w.block);
  }
}

// The header's next free block, in the format's byte order.
void set_next_free(std::string& memo, const MemoKind& kind, std::uint32_t block) {
  memo.replace(0, 4, kind.format == rt::dbf::MemoFormat::foxpro ? dbftest::MemoBuilder::be32(block)
                                                                 : dbftest::MemoBuilder::le32(block));
}

// Opens the table's memo file; the description of the error it raised, "" for none.
std::string memo_open_error(const std::string& table_path) {
  // The table's own open is outside the try block, so an error there is not taken for one of the
  // memo file. An error of another kind comes back marked, so it can't pass for the "" of a clean
  // open.
  std::unique_ptr<Table> table = Table::open(table_path, {.shared = true, .read_only = true});
  try {
    table->memo();
    return "";
  } catch (const rt::Error& e) {
    return e.kind() == rt::Error::Kind::damaged ? e.description() : "not damage: " + e.description();
  }
}

// A next free block far past the file's end would have the next memo written
// there (a terabyte of file for 0x7FFFFFFF): damage, refused at the open. One
// block past the end (a last block never filled out) or behind it is not.
TEST(MemoFile, AHeaderWhoseNextFreeBlockLiesPastTheFileIsRefusedAtTheOpen) {
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    const dbftest::MemoTable t = dbftest::memo_table(kind, {"some text", long_text});
    // The division is exact, as the builder writes whole blocks. In dBASE III the header, one
    // block and the three of long_text make `end` 5: a next free block of 5 or 6 opens, and 7 is
    // refused.
    const std::uint32_t end = static_cast<std::uint32_t>(t.memo.size() / kind.block_size);
    struct {
      std::uint32_t next_free;
      const char* said;  // "": opens
    } cases[] = {
        {end, ""},
        {end + 1, ""},
        {1, ""},
        {end + 2, "past the file's end"},
        {0x7FFFFFFF, "looks damaged: its header's next free block is 2,147,483,647, past the file's end at block "},
        {0xFFFFFFFF, "its header's next free block is 4,294,967,295"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.next_free);
      dbftest::ScratchDir dir;
      std::string memo = t.memo;
      set_next_free(memo, kind, c.next_free);
      const std::string path = dir.write("T.DBF", t.table);
      dir.write(std::string("T.") + kind.extension, memo);
      const std::string error = memo_open_error(path);
      if (*c.said == '\0') {
        EXPECT_EQ(error, "");
        continue;
      }
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      // `end` is 31 at most in these files, so plain digits match, although the message sets
      // commas in large numbers.
      EXPECT_NE(error.find("past the file's end at block " + std::to_string(end)), std::string::npos) << error;
      EXPECT_NE(error.find(dir.file(std::string("T.") + kind.extension)), std::string::npos) << error;
    }
  }
}

// dBASE IV leaves the block size 0 in the headers of files of 512-byte blocks.
TEST(MemoFile, ADbase4HeaderWithoutABlockSizeHasBlocksOf512) {
  // The same version and format as the dBASE IV entry of memo_kinds(), but laid out in blocks of
  // 512 instead of 1024.
  const MemoKind kind{"dBASE IV, 512", 0x8B, rt::dbf::MemoFormat::dbase4, 512, "DBT", 10};
  dbftest::MemoTable t = dbftest::memo_table(kind, {"first", long_text});
  // These two bytes are where the builder put the block size, low byte first. The blocks stay
  // where they were, so a reader that took any other size would look for record 2's memo, at block
  // 2 or byte 1024, in the wrong place.
  t.memo[20] = t.memo[21] = '\0';
  dbftest::ScratchDir dir;
  const std::string path = dir.write("T.DBF", t.table);
  dir.write("T.DBT", t.memo);
  {
    Opened o = open_table(path);
    EXPECT_EQ(o.memo->block_size(), 512u);
    EXPECT_EQ(memo_of_record(o, 2), long_text);
    const rt::dbf::Field& notes = o.table->layout().fields[1];
    o.table->go(1);
    o.table->put(notes, MemoFile::pointer_to(o.memo->append("new"), notes));
    o.table->close();
  }
  Opened o = open_table(path, true);
  EXPECT_EQ(memo_of_record(o, 1), "new");
  // Record 2 is read again after the append: a new memo placed by a wrong block size could have
  // landed on it.
  EXPECT_EQ(memo_of_record(o, 2), long_text);
}

// Another program's file whose header lags behind its end, and whose last
// memo ends part way into its last block, the file not filled out to it: a
// new memo goes after that block, never into it.
TEST(MemoFile, NewMemosGoAfterTheFilesLastByteWhenTheHeaderLagsBehindIt) {
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    dbftest::MemoTable t = dbftest::memo_table(kind, {"first", long_text, "the last memo"});
    const std::uint32_t first = (512 + kind.block_size - 1) / kind.block_size;
    const std::size_t end_marks = kind.format == rt::dbf::MemoFormat::dbase3 ? 2 : 0;  // 1A 1A
    // Cuts off the filling behind the last memo, so the file ends with its text. dBASE III keeps
    // its two end marks, as its memos carry no length and one without a mark is refused as
    // damaged.
    t.memo.resize(t.memo.find("the last memo") + std::strlen("the last memo") + end_marks);
    ASSERT_NE(t.memo.size() % kind.block_size, 0u);
    // The header now claims that the very first memo's block is free. An append that went by the
    // header alone would write over all three memos.
    set_next_free(t.memo, kind, first);
    dbftest::ScratchDir dir;
    const std::string path = dir.write("T.DBF", t.table);
    dir.write(std::string("T.") + kind.extension, t.memo);
    {
      Opened o = open_table(path);
      const rt::dbf::Field& notes = o.table->layout().fields[1];
      o.table->go(1);
      const std::uint32_t block = o.memo->append(long_text);
      // The length is rounded up to the next block. In dBASE III the last memo starts at byte
      // 2560, block 5, and ends at 2575, so the new memo gets block 6.
      EXPECT_EQ(block, (t.memo.size() + kind.block_size - 1) / kind.block_size);
      o.table->put(notes, MemoFile::pointer_to(block, notes));
      o.table->close();
    }
    Opened o = open_table(path, true);
    EXPECT_EQ(memo_of_record(o, 1), long_text);
    EXPECT_EQ(memo_of_record(o, 2), long_text);
    EXPECT_EQ(memo_of_record(o, 3), "the last memo");
  }
}

// A file whose blocks are used up to near 2^32 (sparse here, as it would be
// huge): a memo that would need a block number past 2^32 - 1 is refused, and
// the file keeps its header and its length.
TEST(MemoFile, AFullMemoFileRefusesANewMemoAndKeepsItsHeader) {
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    dbftest::MemoTable t = dbftest::memo_table(kind, {"first"});
    // One below the highest 32-bit number, which leaves a single block. long_text needs two even
    // in dBASE IV's blocks of 1024, the largest used here.
    const std::uint32_t next_free = 0xFFFFFFFFu - 1;
    set_next_free(t.memo, kind, next_free);
    dbftest::ScratchDir dir;
    const std::string path = dir.write("T.DBF", t.table);
    const std::string memo_path = dir.write(std::string("T.") + kind.extension, t.memo);
    // The product needs 64 bits: with blocks of 1024 it is close to 4 TiB. The length agrees with
    // the header's next free block, so the open does not refuse the file as damaged.
    const off_t length = static_cast<off_t>(std::uint64_t{next_free} * kind.block_size);
    ASSERT_EQ(::truncate(memo_path.c_str(), length), 0) << std::strerror(errno);
    {
      Opened o = open_table(path);
      try {
        o.memo->append(long_text);  // more than the one block left
        ADD_FAILURE() << "appended";
      } catch (const rt::Error& e) {
        EXPECT_EQ(e.kind(), rt::Error::Kind::limit);
        EXPECT_NE(e.description().find(memo_path + " is full"), std::string::npos) << e.description();
      }
      // The refused append must leave nothing waiting, or the close() below would still write to
      // the memo file.
      EXPECT_FALSE(o.memo->pending());
      o.table->close();
    }
    struct stat st {};
    ASSERT_EQ(::stat(memo_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, length);
    std::string head(4, '\0');
    // Just the four bytes of the next free block are read, and the length is taken from stat():
    // reading the whole file would mean hundreds of gigabytes or more.
    std::FILE* f = std::fopen(memo_path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(head.data(), 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_EQ(head, t.memo.substr(0, 4));
  }
}

}  // namespace

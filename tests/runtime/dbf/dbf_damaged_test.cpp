// Damaged tables are refused before anything is touched: each fault gives one
// error kind naming the file and the fault, and the file stays byte-identical.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/dbf/routines.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using dbftest::put_u16;
using dbftest::put_u32;
using dbftest::put_u8;
using dbftest::TableBuilder;
using rt::Value;

// Two fields, NAME C10 and AMOUNT N6.2: descriptors at 32 and 64, terminator
// at 96, header length 97, record length 17, three records.
std::string good_table() {
  // The sizes the damage cases rely on: header 32 + 2 * 32 + 1 = 97, record 1 + 10 + 6 = 17,
  // records ending at 97 + 3 * 17 = 148, and the 0x1A end marker making 149 bytes.
  TableBuilder b;
  b.field("NAME", 'C', 10).field("AMOUNT", 'N', 6, 2);
  b.record({"Ann", "1.00"}).record({"Bob", "2.00"}).record({"Cy", "3.00"});
  return b.bytes();
}

// One way to spoil a table. The image is built by a function when its case runs, and the fault is
// matched as a substring, so it may leave out the path and surrounding words.
struct DamageCase {
  const char* what;
  std::function<std::string()> make;
  const char* fault;  // a phrase the message must hold
};

// Edits a fresh copy of the good table, so a case carries just the damage its edit makes and no
// edit leaks into the next.
std::string damaged(const std::function<void(std::string&)>& edit) {
  std::string image = good_table();
  edit(image);
  return image;
}

// Each test gets its own runtime and its own scratch directory, so work areas and files do not
// carry over between tests.
class DbfDamagedTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
};

TEST_F(DbfDamagedTest, EachFaultIsRefusedAndTheFileLeftAsItWas) {
  // Edits use fixed header offsets: 0 version byte, 4 record count, 8 header length, 10 record
  // length. The three header-length cases still report 2 descriptors, so that number comes from
  // walking to the terminator at 96, not from the length field.
  const DamageCase cases[] = {
      {"empty file", [] { return std::string(); }, "shorter than the 32-byte header"},
      {"header cut short", [] { return good_table().substr(0, 20); }, "shorter than the 32-byte header"},
      {"header length before the descriptors end",
       [] { return damaged([](std::string& s) { put_u16(s, 8, 64); }); },
       "cannot hold its 2 field descriptors"},
      {"header length one byte short of the terminator",
       [] { return damaged([](std::string& s) { put_u16(s, 8, 96); }); },
       "cannot hold its 2 field descriptors"},
      {"header length below 32", [] { return damaged([](std::string& s) { put_u16(s, 8, 10); }); },
       "cannot hold its 2 field descriptors"},
      {"no terminator", [] { return damaged([](std::string& s) { put_u8(s, 96, 'X'); }); },
       "no 0x0D terminator"},
      // Without fields a record is its deletion flag alone, and the file still
      // has to hold the records it counts.
      {"no fields and record length 0",
       [] {
         // Header length 33, one record of 1 byte and the end marker; only the stored record
         // length is then made wrong.
         std::string s = TableBuilder().record({}).bytes();
         put_u16(s, 10, 0);
         return s;
       },
       "record length 0 is not 1 + the sum of the field widths (1)"},
      {"no fields and record length 2",
       [] {
         std::string s = TableBuilder().record({}).record({}).bytes();
         // The true record length is 1, the deletion flag alone; 2 leaves the sum of the widths
         // unmatched.
         put_u16(s, 10, 2);
         return s;
       },
       "record length 2 is not 1 + the sum of the field widths (1)"},
      {"no fields and fewer records than counted",
       [] {
         // Header and end marker make 34 bytes. Claiming three records needs 33 + 3 * 1 = 36, so
         // the marker cannot make up for the missing records.
         std::string s = TableBuilder().bytes();
         put_u32(s, 4, 3);
         return s;
       },
       "the file is 34 bytes, shorter than header length 33 + 3 records x 1 bytes = 36"},
      {"no fields and no terminator",
       [] {
         std::string s = TableBuilder().record({}).bytes();
         // With no fields the terminator sits at 32, directly after the fixed header, and this
         // overwrites it.
         put_u8(s, 32, ' ');
         return s;
       },
       "no 0x0D terminator"},
      {"width 0",
       [] {
         return damaged([](std::string& s) {
           // The width byte is 16 bytes into a descriptor, and AMOUNT's descriptor starts at 64.
           put_u8(s, 64 + 16, 0);  // AMOUNT
           // 1 + 10 + 0 = 11, so the record length check has nothing to object to and the zero
           // width itself must be reported.
           put_u16(s, 10, 11);     // and a record length that agrees
         });
       },
       "field AMOUNT (number 2) has width 0"},
      {"record length too long", [] { return damaged([](std::string& s) { put_u16(s, 10, 18); }); },
       "record length 18 is not 1 + the sum of the field widths (17)"},
      {"record length too short", [] { return damaged([](std::string& s) { put_u16(s, 10, 16); }); },
       "record length 16 is not 1 + the sum"},
      {"wide widths that do not add up either",
       [] {
         TableBuilder b;
         // A width of 300 is stored as 44 in the width byte and 1 in the decimals byte. Read
         // narrowly the record is 1 + 44 = 45 bytes, read widely 301; the 300 stored below matches
         // neither, and the message quotes the narrow sum.
         b.field("LONG", 'C', 300).wide_widths().record({"x"});
         std::string s = b.bytes();
         put_u16(s, 10, 300);  // 1 + 300 would be right
         return s;
       },
       "record length 300 is not 1 + the sum of the field widths (45)"},
      {"last record cut short",
       [] {
         std::string s = good_table();
         // Leaves 143 bytes of 149, five short of the 148 the three records need. Removing the end
         // marker alone would not be a fault.
         return s.substr(0, s.size() - 1 - 5);  // the 0x1A and five bytes
       },
       "shorter than header length 97 + 3 records x 17 bytes = 148"},
      {"record count beyond the file", [] { return damaged([](std::string& s) { put_u32(s, 4, 1000); }); },
       "+ 1000 records x 17 bytes"},
      {"record count at its limit", [] { return damaged([](std::string& s) { put_u32(s, 4, 0xFFFFFFFF); }); },
       "record count 4294967295 is too large"},
      {"not a table at all", [] { return std::string(200, 'A'); }, "version byte 0x41"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = c.make();
    // All cases reuse one file name, so each image replaces the one before it.
    std::string path = dir.write("BAD.DBF", image);
    try {
      rt::DBUSEAREA({false, Value(), path, Value(), false, false});
      // Reached when the open returns instead of throwing; without it a table wrongly accepted
      // would pass unnoticed.
      ADD_FAILURE() << "opened";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::damaged);
      EXPECT_NE(e.description().find(c.fault), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
      EXPECT_EQ(e.filename(), path);
    }
    EXPECT_FALSE(rt::workarea().in_use());
    // The network error flag stays false, which keeps damage apart from a table that is merely in
    // use by somebody else.
    EXPECT_FALSE(rt::NETERR({}).logical());
    // Compared with the image as built, so a repair or a header update made before the refusal
    // would show.
    EXPECT_EQ(dbftest::read_file(path), image);
  }
}

TEST_F(DbfDamagedTest, ARefusedTableLeavesNoLockBehind) {
  // A record length of 18 against the true 17: the file opens as a file and is refused on its
  // contents.
  std::string path = dir.write("BAD.DBF", damaged([](std::string& s) { put_u16(s, 10, 18); }));
  EXPECT_THROW(rt::workarea().use(path), rt::Error);
  dir.write("BAD.DBF", good_table());
  rt::WorkArea other;
  // The second work area opens the same path, which a lock left by the refused attempt could
  // prevent.
  EXPECT_TRUE(other.use(path));
}

TEST_F(DbfDamagedTest, FilesThatCannotBeOpenedAreFileErrorsNotNetworkErrors) {
  // Pairs a path with the errno value the error has to carry: a missing file and a missing parent
  // directory both give ENOENT, a directory given as the table gives EISDIR.
  struct {
    std::string path;
    int os_code;
  } cases[] = {
      {dir.file("missing.dbf"), ENOENT},
      {dir.path(), EISDIR},
      {dir.file("missing/inside.dbf"), ENOENT},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      rt::workarea().use(c.path);
      ADD_FAILURE() << "opened";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::file);
      // The system's code is passed through unchanged, so a program can tell these cases apart
      // although their kind is the same.
      EXPECT_EQ(e.os_code(), c.os_code);
      EXPECT_NE(e.description().find(c.path), std::string::npos) << e.description();
    }
    // Checked because a false flag is what separates a path that cannot be opened from a table
    // that is locked.
    EXPECT_FALSE(rt::workarea().neterr());
  }
}

}  // namespace

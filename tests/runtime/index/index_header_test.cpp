// The headers of index files of each of the five formats, written in the
// tests from the formats' layouts: key expressions, FOR conditions, flags and
// tags read back; and damaged files refused with a message naming the fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/index/header.hpp"
#include "runtime/index/key_fields.hpp"
#include "runtime/lang/error.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

using rt::index::Format;
using rt::index::KeyHeader;
using rt::index::KeyType;

// Writes small index images to a scratch directory, reads them back with read_header and compares
// the keys found, or the error thrown, with what was put in. The format passed to the reader
// mostly comes from the file's name through format_of_name, so the names in the tables of cases
// matter as much as the bytes. Damaged images are made from good ones by changing a few bytes or
// the length, which ties each expected message to one fault. The last test opens no file: it
// checks which field names names_read finds in a key expression.
struct Expected {
  std::string tag, key, condition;
  bool unique, descending;
};

// Compares what all the formats share; key type, length and decimals are left to the test of the
// simple formats. The sizes are asserted first because the loop indexes both lists, and that
// assertion leaves only this helper, so the caller goes on to its next file.
void expect_keys(const std::vector<KeyHeader>& got, const std::vector<Expected>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].tag, want[i].tag) << what << " #" << i;
    EXPECT_EQ(got[i].key, want[i].key) << what << " #" << i;
    EXPECT_EQ(got[i].for_condition, want[i].condition) << what << " #" << i;
    EXPECT_EQ(got[i].unique, want[i].unique) << what << " #" << i;
    EXPECT_EQ(got[i].descending, want[i].descending) << what << " #" << i;
  }
}

TEST(IndexHeader, EachFormatTellsItsKeysConditionsAndFlags) {
  dbftest::ScratchDir dir;
  // The two tags are opposites: one descending without a condition, the other unique with one. A
  // reader that swapped the flags, or took one tag's condition for the other's, would fail on
  // both.
  const std::vector<indextest::Tag> tags = {{"CITY", "UPPER(CITY)", "", false, true},
                                            {"NAME", "NAME+STR(AMOUNT,8,2)", "!DELETED()", true, false}};
  struct {
    const char* file;
    std::string bytes;
    // One entry a tag, in the order of the file; NDX, NTX and IDX hold a single key, whose tag is
    // the empty string.
    std::vector<Expected> want;
  } cases[] = {
      {"A.NDX", indextest::ndx("UPPER(NAME)", 20, false, true), {{"", "UPPER(NAME)", "", true, false}}},
      {"B.ndx", indextest::ndx("AMOUNT", 8, true, false), {{"", "AMOUNT", "", false, false}}},
      {"C.NTX", indextest::ntx("CITY+NAME", "AMOUNT > 0", 30, 0, false, true), {{"", "CITY+NAME", "AMOUNT > 0", false, true}}},
      {"D.ntx", indextest::ntx("AMOUNT", "", 10, 2, true, false), {{"", "AMOUNT", "", true, false}}},
      {"E.IDX", indextest::idx("UPPER(NAME)", "CITY = 'LEEDS'", true, false), {{"", "UPPER(NAME)", "CITY = 'LEEDS'", true, false}}},
      {"F.IDX", indextest::idx("NAME", "", false, true), {{"", "NAME", "", false, false}}},
      {"G.CDX", indextest::cdx(tags),
       {{"CITY", "UPPER(CITY)", "", false, true}, {"NAME", "NAME+STR(AMOUNT,8,2)", "!DELETED()", true, false}}},
      {"H.MDX", indextest::mdx(tags, true),
       {{"CITY", "UPPER(CITY)", "", false, true}, {"NAME", "NAME+STR(AMOUNT,8,2)", "!DELETED()", true, false}}},
  };
  for (auto& c : cases) {
    const std::string path = dir.write(c.file, c.bytes);
    const std::optional<Format> format = rt::index::format_of_name(c.file);
    ASSERT_TRUE(format) << c.file;
    // An error is caught for each file, so one format that cannot be read does not hide the
    // results of those after it.
    try {
      const rt::index::IndexHeader h = rt::index::read_header(path, *format);
      EXPECT_EQ(h.format, *format) << c.file;
      expect_keys(h.keys, c.want, c.file);
    } catch (const rt::Error& e) {
      ADD_FAILURE() << c.file << ": " << e.description();
    }
  }
}

TEST(IndexHeader, KeyLengthAndTypeOfTheSimpleFormats) {
  dbftest::ScratchDir dir;
  // Copied, not bound to a reference: at() returns a reference into the header, which is gone at
  // the end of the statement.
  const KeyHeader ndx =
      rt::index::read_header(dir.write("N.NDX", indextest::ndx("AMOUNT", 8, true, false)), Format::ndx).keys.at(0);
  EXPECT_EQ(ndx.type, KeyType::numeric);
  EXPECT_EQ(ndx.key_length, 8);
  const KeyHeader ntx =
      rt::index::read_header(dir.write("N.NTX", indextest::ntx("AMOUNT", "", 12, 3, false, false)), Format::ntx).keys.at(0);
  // The fixture writes 20, 12 and 3 side by side (entry size, key length, decimals), so reading a
  // neighbouring field gives a different number.
  EXPECT_EQ(ntx.key_length, 12);
  EXPECT_EQ(ntx.decimals, 3);
}

TEST(IndexHeader, TheFormatIsTheExtensionInAnyCase) {
  EXPECT_EQ(rt::index::format_of_name("custname.Ndx"), Format::ndx);
  EXPECT_EQ(rt::index::format_of_name("A.B.cdx"), Format::cdx);
  // Only what follows the last dot counts, so an NTX in the middle of the name is no format, nor
  // is a bare NDX without a dot.
  EXPECT_EQ(rt::index::format_of_name("T.NTX.OLD"), std::nullopt);
  EXPECT_EQ(rt::index::format_of_name("NDX"), std::nullopt);
  EXPECT_EQ(rt::index::format_of_name("T.DBF"), std::nullopt);
}

// A damaged file: each fault named in the message.
TEST(IndexHeader, DamagedFilesAreRefusedNamingTheFault) {
  dbftest::ScratchDir dir;
  // Overwrites as many bytes as the patch has, so the image keeps its length and its other
  // offsets. Zero bytes are passed as std::string(2, '\0'), since a literal of NULs would convert
  // to an empty patch and change nothing.
  auto with = [](std::string bytes, std::size_t at, std::string patch) {
    bytes.replace(at, patch.size(), patch);
    return bytes;
  };
  // Following right neighbours from this leaf leads back to it, so a reader that kept no note of
  // the leaves it had seen would go round for ever.
  std::string cdx_circle = indextest::cdx({{"NAME", "NAME", "", false, false}});
  indextest::put_u32(cdx_circle, 1024 + 8, 1024);  // the leaf's right neighbour is itself
  // Page 4000 of 512 bytes starts at 2048000, in a file of 3584.
  std::string mdx_far = indextest::mdx({{"NAME", "NAME", "", false, false}}, true);
  indextest::put_u32(mdx_far, 544, 4000);  // the tag's header far past the end
  std::string ndx_root = indextest::ndx("NAME", 10, false, false);
  indextest::put_u32(ndx_root, 0, 9);  // the root past the pages
  // The extra page makes the file 3072 bytes, so a whole page from 1536 would end at 2560, still
  // inside it: only the boundary rule can refuse this root.
  std::string ntx_between = indextest::ntx("NAME", "", 10, 0, false, false) + std::string(1024, '\0');
  indextest::put_u32(ntx_between, 4, 1536);  // the root inside the file, half way through a page
  // Gives three faults in a file of 2048 bytes: 1500 is off a page boundary, 0 is on one but in
  // the header, and 4096 is on one but past the end.
  auto ntx_root_at = [](std::uint32_t root) {
    std::string bytes = indextest::ntx("NAME", "", 10, 0, false, false);  // a header and one page
    indextest::put_u32(bytes, 4, root);
    return bytes;
  };
  std::string idx_off = indextest::idx("CITY", "", false, false);
  indextest::put_u32(idx_off, 0, 700);  // the root node inside the file, off a node's start
  std::string cdx_overrun = indextest::cdx({{"NAME", "NAME", "", false, false}});
  indextest::put_u8(cdx_overrun, 1024 + 23, 200);  // key information wider than the node
  struct {
    const char* file;
    std::string bytes;
    // A part of the message, with the numbers of the fault in it where it has some, so that a
    // refusal for another reason does not pass.
    const char* fault;
  } cases[] = {
      {"SHORT.NDX", indextest::ndx("NAME", 10, false, false).substr(0, 300), "passes the end of the file of 300 bytes"},
      {"ROOT.NDX", ndx_root, "root page 9 of 2 pages"},
      {"LEN.NDX", with(indextest::ndx("NAME", 10, false, false), 12, std::string(2, '\0')), "key length 0"},
      {"CTRL.NDX", with(indextest::ndx("NAME", 10, false, false), 24, "NA\x01ME"), "control byte 1"},
      {"SIG.NTX", with(indextest::ntx("NAME", "", 10, 0, false, false), 0, std::string(2, '\0')), "signature 0"},
      {"HALF.NTX", ntx_between, "root page offset 1536 is not on a 1024-byte page boundary"},
      {"OFF.NTX", ntx_root_at(1500), "root page offset 1500 is not on a 1024-byte page boundary"},
      {"ZERO.NTX", ntx_root_at(0), "root page offset 0 lies in the file's header"},
      {"FAR.NTX", ntx_root_at(4096), "root page offset 4096 does not lie in the file of 2048 bytes"},
      {"OFF.IDX", idx_off, "root node offset 700 is not on a 512-byte node boundary"},
      {"NOKEY.NTX", with(indextest::ntx("NAME", "", 10, 0, false, false), 22, std::string(8, '\0')), "key expression is empty"},
      {"EMPTY.IDX", "", "passes the end of the file of 0 bytes"},
      {"LOOP.CDX", cdx_circle, "reached twice"},
      {"INFO.CDX", cdx_overrun, "key information that does not fit"},
      {"FAR.MDX", mdx_far, "passes the end of the file"},
      {"VER.MDX", with(indextest::mdx({{"NAME", "NAME", "", false, false}}, true), 0, "\x09"), "version 9 is not 2"},
  };
  for (auto& c : cases) {
    const std::string path = dir.write(c.file, c.bytes);
    try {
      // The format is taken without a check, so each name in the table must end in one of the five
      // extensions.
      rt::index::read_header(path, *rt::index::format_of_name(c.file));
      ADD_FAILURE() << c.file << " was read";
    } catch (const rt::Error& e) {
      // The kind is checked apart from the text, and the text must also carry the full path, which
      // tells the user which of several indexes is bad.
      EXPECT_EQ(e.kind(), rt::Error::Kind::damaged) << c.file << ": " << e.description();
      EXPECT_NE(e.description().find("Damaged index " + path + ": "), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(c.fault), std::string::npos) << c.file << ": " << e.description();
    }
  }
}

// A FIFO or a device named like an index is refused at once: a plain open
// of a FIFO would wait for a writer for ever.
TEST(IndexHeader, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  dbftest::ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.file("PIPE.NDX").c_str(), 0600), 0);
  // The link leads to a device that gives zero bytes without end, so a reader that loaded the
  // whole file first would not come back.
  ASSERT_EQ(::symlink("/dev/zero", dir.file("ZERO.NTX").c_str()), 0);
  for (const char* file : {"PIPE.NDX", "ZERO.NTX"}) {
    try {
      rt::index::read_header(dir.file(file), *rt::index::format_of_name(file));
      ADD_FAILURE() << file << " was read";
    } catch (const rt::Error& e) {
      EXPECT_NE(e.description().find("it is not a regular file"), std::string::npos) << e.description();
    }
  }
}

// Names come in the order they are first read. Functions are left out, an alias before -> is
// dropped (CUST->NAME gives NAME), M-> marks a memory variable and gives nothing, and a name is
// cut to ten characters, as LONGFIELDNAME1 shows.
TEST(IndexKeyFields, TheNamesAKeyReadsEachOnceInUpperCase) {
  struct {
    const char* expression;
    std::vector<std::string> names;
  } cases[] = {
      {"UPPER(NAME)", {"NAME"}},
      {"city+Name+city", {"CITY", "NAME"}},
      {"STR(AMOUNT,10,2)+DTOS(BORN)", {"AMOUNT", "BORN"}},
      {"CUST->NAME + FIELD->CITY", {"NAME", "CITY"}},
      {"IIF(ACTIVE, NAME, M->OTHER)", {"ACTIVE", "NAME"}},
      {"RECNO()", {}},
      {"LONGFIELDNAME1", {"LONGFIELDN"}},
  };
  for (auto& c : cases) EXPECT_EQ(rt::index::names_read(c.expression), c.names) << c.expression;
  // An expression that does not parse throws instead of giving the names found up to the fault.
  EXPECT_THROW(rt::index::names_read("UPPER(NAME"), rt::Error);
}

}  // namespace

// Reading tables: every version byte read or refused, the values of each field
// type, wide character fields, Visual FoxPro's backlink and hidden fields,
// tables without fields, field names.
#include <gtest/gtest.h>

#include "runtime/dbf/convert.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using dbftest::put_u16;
using dbftest::put_u32;
using dbftest::put_u8;
using dbftest::TableBuilder;
using rt::Value;

// Opens built images in the current runtime's work area. The area reference is bound after scope
// has set that runtime up, so the member order matters. Tests that open several images in a loop
// close the area after each one.
class DbfFormatTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::WorkArea& area = rt::workarea();
  dbftest::ScratchDir dir;

  // A failed ASSERT here leaves this helper, not the calling test, which goes on and fails again
  // at its first read.
  void open(const std::string& image, const std::string& name = "t.dbf") {
    ASSERT_TRUE(area.use(dir.write(name, image)));
  }
  // Looks the field up afresh by name and reads it from the current record. An unknown or hidden
  // name has no value, and value() then throws std::bad_optional_access.
  Value get(std::string_view name) { return area.field("", name).value(); }
};

// These version bytes change how the tests build a table: memo fields are 4 bytes wide instead of
// 10, and a hidden system field is added.
bool is_visual_foxpro(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

TEST_F(DbfFormatTest, ReadsEveryVersionByteWithTheSameRecordLayout) {
  // One loop covers all the accepted bytes, so a version that moved a field's offset or hid a
  // field would fail on the same expectations.
  for (std::uint8_t version : {0x03, 0x30, 0x31, 0x32, 0x43, 0x63, 0x7B, 0x83, 0x8B, 0x8E, 0xCB, 0xF5, 0xFB}) {
    SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << int(version));
    TableBuilder b(version);
    b.field("NAME", 'C', 12).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("ACTIVE", 'L', 1);
    b.field("NOTES", 'M', is_visual_foxpro(version) ? 4 : 10);
    // The flag 0x01 marks the field as hidden. The field count below is therefore 5 with or
    // without it.
    if (is_visual_foxpro(version)) b.field("_NullFlags", '0', 1, 0, 0x01);
    b.record({"Ann", "12.50", "20000101", "T", "", "\x00"});
    b.record({"Bob", "-3.00", "", "F", "", "\x00"}, true);
    open(b.bytes());

    EXPECT_EQ(rt::FCOUNT({}).num(), 5);
    // The second record is marked deleted and is still counted and still reached by skipping.
    EXPECT_EQ(rt::RECCOUNT({}).num(), 2);
    EXPECT_EQ(get("NAME").text(), "Ann         ");
    EXPECT_EQ(get("AMOUNT").num(), 12.5);
    // 2451545 is the Julian day number of 20000101, the form in which a date value is held.
    EXPECT_EQ(get("BORN").date().julian, 2451545);
    EXPECT_TRUE(get("ACTIVE").logical());
    EXPECT_EQ(get("NOTES").type(), 'M');
    EXPECT_FALSE(rt::DELETED({}).logical());
    rt::DBSKIP({});
    EXPECT_EQ(get("NAME").text(), "Bob         ");
    EXPECT_EQ(get("AMOUNT").num(), -3);
    EXPECT_TRUE(get("BORN").date().empty());
    EXPECT_FALSE(get("ACTIVE").logical());
    EXPECT_TRUE(rt::DELETED({}).logical());
    // A hidden field cannot be reached by its exact name either; for the other versions the field
    // is simply absent.
    EXPECT_EQ(area.field("", "_NullFlags"), std::nullopt);
    area.close();
  }
}

// dBASE II: an 8-byte header (record count in 16 bits, the date as month,
// day, year, the record length), 16-byte descriptors from byte 8 ended by
// 0x0D, the records from byte 521. NAME C5, one record.
std::string dbase2_table() {
  // 521 is 8 + 32 * 16 + 1: the short header, room for 32 descriptors of 16 bytes, and a
  // terminator. The records start there however few fields are in use.
  std::string image(521, '\0');
  put_u8(image, 0, 0x02);
  put_u16(image, 1, 1);
  put_u8(image, 3, 12);
  put_u8(image, 4, 31);
  put_u8(image, 5, 84);
  // One deletion flag and five characters make the record length 6.
  put_u16(image, 6, 6);
  image.replace(8, 4, "NAME");
  put_u8(image, 8 + 11, 'C');
  put_u8(image, 8 + 12, 5);
  // The terminator stands where a second descriptor would begin, at 24; the bytes from there to
  // 521 stay zero.
  put_u8(image, 8 + 16, 0x0D);
  return image + " Ann  \x1A";
}

// dBASE 7: the header's first 32 bytes as dBASE III's, a language driver name
// at 32, 48-byte descriptors from byte 68 ended by 0x0D. NAME C5, one record.
std::string dbase7_table(std::uint8_t version) {
  // 68 + 48 + 1 = 117 bytes: the longer header, a single descriptor and the terminator. The same
  // sum is stored as the header length at 8.
  std::string image(68 + 48 + 1, '\0');
  put_u8(image, 0, version);
  put_u32(image, 4, 1);
  put_u16(image, 8, 68 + 48 + 1);
  put_u16(image, 10, 6);
  image.replace(32, 7, "DBWINUS");
  image.replace(68, 4, "NAME");
  // The type follows a 32-byte name, and the width comes after it. In the dBASE III layout the
  // width would be at 16, so these descriptors cannot be read as the usual ones.
  put_u8(image, 68 + 32, 'C');
  put_u8(image, 68 + 33, 5);
  put_u8(image, 68 + 48, 0x0D);
  return image + " Ann  \x1A";
}

// NAME C5 holding "Ann" in the layout this engine reads, under any version byte.
std::string with_version(std::uint8_t version) {
  // The contents are the same under any byte, so a refusal of such a table can come from nothing
  // but its version byte.
  return TableBuilder(version).field("NAME", 'C', 5).record({"Ann"}).bytes();
}

TEST_F(DbfFormatTest, EachVersionByteIsReadOrRefusedSayingWhy) {
  // The three ends an open can have: a table that reads, a known format that is turned down by
  // name, and a byte that belongs to no known table.
  enum Outcome { read, unsupported, damaged };
  const struct {
    const char* what;
    std::string image;
    Outcome outcome;
    std::string says;  // unsupported: the words after the path; damaged: a phrase of the fault
  } cases[] = {
      {"dBASE II", dbase2_table(), unsupported,
       " is a dBASE II table (version byte 0x02), which this program does not support"},
      {"0x02 on the dBASE III layout", with_version(0x02), unsupported,
       " is a dBASE II table (version byte 0x02), which this program does not support"},
      {"dBASE III", with_version(0x03), read, ""},
      {"dBASE III with memo", with_version(0x83), read, ""},
      {"dBASE IV with memo", with_version(0x8B), read, ""},
      {"FoxPro 2 with memo", with_version(0xF5), read, ""},
      {"FoxBASE with memo", with_version(0xFB), read, ""},
      {"Visual FoxPro", with_version(0x30), read, ""},
      {"dBASE 7", dbase7_table(0x04), unsupported,
       " is a dBASE 7 table (version byte 0x04), which this program does not support"},
      {"dBASE 7 with memo", dbase7_table(0x8C), unsupported,
       " is a dBASE 7 table (version byte 0x8C), which this program does not support"},
      {"0x04 on the dBASE III layout", with_version(0x04), unsupported,
       " is a dBASE 7 table (version byte 0x04), which this program does not support"},
      {"0x00", with_version(0x00), damaged, "version byte 0x00 is not that of a dBASE table"},
      {"0x05", with_version(0x05), damaged, "version byte 0x05 is not that of a dBASE table"},
      {"0x8C's neighbour 0x8D", with_version(0x8D), damaged, "version byte 0x8D is not that of a dBASE table"},
      {"0xFF", with_version(0xFF), damaged, "version byte 0xFF is not that of a dBASE table"},
  };
  // Success and refusal share one loop body: a table that opens goes through the try block, a
  // refused one through the catch, and the checks after both apply to every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("v.dbf", c.image);
    try {
      const bool opened = area.use(path);
      EXPECT_TRUE(opened);
      // Getting here means nothing was thrown, so a case expected to be refused fails on this
      // line.
      EXPECT_EQ(c.outcome, read) << "opened";
      if (opened) {
        EXPECT_EQ(get("NAME").text(), "Ann  ");
      }
      area.close();
    } catch (const rt::Error& e) {
      // The reverse check: a table that should have been read must not end up in the handler.
      EXPECT_NE(c.outcome, read) << e.description();
      if (c.outcome == unsupported) {
        EXPECT_EQ(e.kind(), rt::Error::Kind::unsupported);
        // Unsupported formats are compared as a whole sentence starting with the path, whereas the
        // damaged ones below carry a fixed prefix before it.
        EXPECT_EQ(e.description(), path + c.says);
      } else {
        EXPECT_EQ(e.kind(), rt::Error::Kind::damaged);
        EXPECT_EQ(e.description(), "Damaged table " + path + ": " + c.says);
      }
      EXPECT_EQ(e.filename(), path);
    }
    EXPECT_FALSE(area.in_use());
    // Holds for tables that were read as well as for those refused: opening and closing without a
    // change writes nothing.
    EXPECT_EQ(dbftest::read_file(path), c.image);
  }
}

TEST_F(DbfFormatTest, ATableWithNoFieldsIsRead) {
  const struct {
    const char* what;
    std::string image;
    std::uint32_t records;
  } cases[] = {
      // As written for shapes without attributes: header length 33, record length 1.
      {"three records", TableBuilder().record({}).record({}, true).record({}).bytes(), 3},
      {"no records", TableBuilder().bytes(), 0},
      {"no end marker", TableBuilder().record({}).eof_marker(false).bytes(), 1},
      {"dBASE III with memo", TableBuilder(0x83).record({}).bytes(), 1},
      {"Visual FoxPro, with its backlink", TableBuilder(0x30).record({}).record({}).bytes(), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Guards the test's own premise. If the builder put anything else at 32, the file would not be
    // a table without fields and the checks below would mean little.
    ASSERT_EQ(c.image[32], '\x0D');  // the descriptors end where they begin
    open(c.image);
    EXPECT_EQ(area.field_count(), 0u);
    EXPECT_EQ(rt::FCOUNT({}).num(), 0);
    EXPECT_EQ(area.reccount(), c.records);
    // The single byte is the deletion flag, so records exist and can be counted although they hold
    // no data.
    EXPECT_EQ(area.table().layout().record_length, 1u);
    EXPECT_EQ(area.field("", "NAME"), std::nullopt);
    area.close();
  }
}

TEST_F(DbfFormatTest, ValuesOfEachFieldType) {
  // A stored field and the value it must read as. Numbers that cannot be parsed, such as abc or a
  // row of asterisks, read as 0, impossible or malformed dates as the empty date, and any logical
  // other than T or Y in either case as false.
  struct Case {
    char type;
    unsigned width, decimals;
    std::string stored;
    Value expected;
  } cases[] = {
      {'C', 5, 0, "ab", Value("ab   ")},
      {'C', 3, 0, std::string("\xb3\0\xff", 3), Value(std::string("\xb3\0\xff", 3))},
      {'N', 8, 2, "12.50", Value::number(12.5, 8, 2)},
      {'N', 6, 0, "", Value::number(0, 6, 0)},
      {'N', 6, 0, "-42", Value::number(-42, 6, 0)},
      {'N', 6, 0, "+7", Value::number(7, 6, 0)},
      {'N', 5, 0, "abc", Value::number(0, 5, 0)},
      {'N', 5, 0, "*****", Value::number(0, 5, 0)},
      {'F', 10, 3, "-1.250", Value::number(-1.25, 10, 3)},
      {'F', 12, 2, "1.5E+03", Value::number(1500, 12, 2)},
      {'D', 8, 0, "20000101", Value(rt::Date{2451545})},
      {'D', 8, 0, "19991231", Value(rt::Date{2451544})},
      {'D', 8, 0, "", Value(rt::Date{})},
      {'D', 8, 0, "00000000", Value(rt::Date{})},
      {'D', 8, 0, "20230230", Value(rt::Date{})},
      {'D', 8, 0, "2023 1 1", Value(rt::Date{})},
      {'L', 1, 0, "T", Value(true)},
      {'L', 1, 0, "t", Value(true)},
      {'L', 1, 0, "Y", Value(true)},
      {'L', 1, 0, "y", Value(true)},
      {'L', 1, 0, "F", Value(false)},
      {'L', 1, 0, "N", Value(false)},
      {'L', 1, 0, "?", Value(false)},
      {'L', 1, 0, "", Value(false)},
      {'M', 10, 0, "        12", Value(rt::Memo{})},
      {'I', 4, 0, std::string("\x01\0\0\0", 4), Value()},
      {'D', 6, 0, "200001", Value()},  // not eight bytes: kept as bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " '" + c.stored + "'");
    // A one-field table per case, so the bytes under test start directly after the deletion flag.
    open(TableBuilder().field("F", c.type, c.width, c.decimals).record({c.stored}).bytes());
    Value v = get("F");
    // Must be an ASSERT: the branches below use accessors that suit one type, and a value of
    // another type would make them meaningless.
    ASSERT_EQ(v.type(), c.expected.type());
    switch (v.type()) {
      case 'C':
        EXPECT_EQ(v.text(), c.expected.text());
        break;
      case 'N':
        EXPECT_EQ(v.num(), c.expected.num());
        // Width and decimals come from the field's description, not from the stored text: 1.5E+03
        // in a field of 12,2 is 1500 with width 12 and 2 decimals.
        EXPECT_EQ(v.number().width, c.expected.number().width);
        EXPECT_EQ(v.number().decimals, c.expected.number().decimals);
        break;
      case 'D':
        EXPECT_EQ(v.date(), c.expected.date());
        break;
      case 'L':
        EXPECT_EQ(v.logical(), c.expected.logical());
        break;
      case 'M':
        EXPECT_EQ(v.text(), "");
        break;
      default:
        // Values of the remaining type are NIL and have no content to compare; agreeing on the
        // type is the whole check.
        break;
    }
    area.close();
  }
}

TEST(DbfDateTest, JulianDayNumbersBothWays) {
  // Chosen around the edges of the calendar: the neighbours 19991231 and 20000101 differ by one,
  // 2024 has a 29 February, 1900 has none, and years 1 and 9999 mark the ends tried.
  struct {
    int y, m, d;
    std::int32_t julian;
  } cases[] = {
      {2000, 1, 1, 2451545},  {1999, 12, 31, 2451544}, {1970, 1, 1, 2440588}, {1858, 11, 17, 2400001},
      {2024, 2, 29, 2460370}, {1900, 3, 1, 2415080},   {1, 1, 1, 1721426},    {9999, 12, 31, 5373484},
  };
  for (auto& c : cases) {
    EXPECT_EQ(rt::dbf::julian_day(c.y, c.m, c.d), c.julian) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    rt::dbf::civil_date(c.julian, y, m, d);
    // Packs year, month and day into one number, 1 January 2000 becoming 20000101, so one
    // comparison covers all three parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.julian;
  }
}

TEST_F(DbfFormatTest, CharacterFieldsWiderThan255KeepTheHighByteInDecimals) {
  std::string wide(300, 'w');
  // Different text at the two ends tells a complete field from one cut at 44 or 255 characters, or
  // one read from the wrong offset.
  wide.replace(0, 5, "start");
  wide.replace(295, 5, "close");
  TableBuilder b;
  b.field("LONGTEXT", 'C', 300).field("AMOUNT", 'N', 7, 2).field("OTHER", 'C', 2).wide_widths();
  b.record({wide, "1.25", "zz"});
  std::string image = b.bytes();
  // 300 is 1 * 256 + 44. The narrow widths add up to 1 + 44 + 7 + 2 = 54, not the record's 310,
  // and that mismatch is what makes the wide reading apply.
  ASSERT_EQ(image[32 + 16], char(300 & 0xFF));  // 44, and 1 in the decimals byte
  ASSERT_EQ(image[32 + 17], char(1));
  open(image);
  EXPECT_EQ(get("LONGTEXT").text(), wide);
  EXPECT_EQ(get("AMOUNT").num(), 1.25);
  // Taking these 2 decimals as a high byte would make AMOUNT 2 * 256 + 7 = 519 wide; the rule is
  // confined to character fields.
  EXPECT_EQ(get("AMOUNT").number().decimals, 2);  // decimals of other fields stay decimals
  // This field lies behind the wide one, so its text is right only if all 300 bytes were counted
  // in its offset.
  EXPECT_EQ(get("OTHER").text(), "zz");
  EXPECT_EQ(area.field_info(0).width, 300u);
}

TEST_F(DbfFormatTest, NarrowWidthsWinWhenTheyAddUp) {
  // A character field with a stray decimals byte: read as one-byte widths
  // because those add up to the record length.
  std::string image = TableBuilder().field("NAME", 'C', 10, 1).record({"abc"}).bytes();
  open(image);
  // Narrow widths give 1 + 10 = 11, which is the record length. The wide reading would make the
  // field 1 * 256 + 10 = 266 and is not considered once the narrow sum fits.
  EXPECT_EQ(area.field_info(0).width, 10u);
  EXPECT_EQ(get("NAME").text(), "abc       ");
}

TEST_F(DbfFormatTest, VisualFoxProBacklinkAndSystemFieldsStayOutOfSight) {
  TableBuilder b(0x30);
  // Of the two flags only 0x01 hides a field; CITY carries 0x02 and stays visible.
  b.field("NAME", 'C', 6).field("_NullFlags", '0', 1, 0, 0x01).field("CITY", 'C', 4, 0, 0x02);
  b.record({"Ann", "\x01", "Oslo"});
  std::string image = b.bytes();
  // 32 for the header, 96 for three descriptors, 1 for the terminator and 263 for the backlink
  // make 392. The records begin after the backlink, not after the terminator.
  ASSERT_EQ(dbftest::get_u16(image, 8), 32 + 3 * 32 + 1 + 263);
  open(image);
  EXPECT_EQ(area.field_count(), 2u);
  // CITY is the third descriptor but the second visible field, and positions count the visible
  // ones.
  EXPECT_EQ(rt::FIELDPOS({"CITY"}).num(), 2);
  EXPECT_EQ(rt::FIELDPOS({"_NULLFLAGS"}).num(), 0);
  // Its bytes start at 1 + 6 + 1 = 8 in the record; leaving out the hidden byte would read from 7
  // and shift the text.
  EXPECT_EQ(get("CITY").text(), "Oslo");  // its offset counts the hidden field
}

TEST_F(DbfFormatTest, FlagsByteMeansNothingOutsideVisualFoxPro) {
  // The same 0x01 that hides a field under version 0x30 is given here under 0x03, where the field
  // must remain visible.
  open(TableBuilder(0x03).field("NAME", 'C', 3, 0, 0x01).record({"abc"}).bytes());
  EXPECT_EQ(area.field_count(), 1u);
  EXPECT_EQ(get("NAME").text(), "abc");
}

TEST_F(DbfFormatTest, AnythingAfterTheTerminatorAndAnEndMarkerOrNone) {
  for (bool marker : {true, false}) {
    TableBuilder b;
    // The filler holds a zero byte, a second 0x0D and a 0x1A, so records must be located by the
    // header length and not by searching for a marker. The length 10 is given because the text
    // would otherwise end at its zero byte.
    b.field("NAME", 'C', 4).after_descriptors(std::string("\0\x0D\x1Agarbage", 10)).eof_marker(marker);
    b.record({"one"}).record({"two"});
    open(b.bytes());
    EXPECT_EQ(get("NAME").text(), "one ");
    area.skip();
    EXPECT_EQ(get("NAME").text(), "two ");
    area.skip();
    // Two records and two skips: the end is known from the record count, with or without the end
    // marker.
    EXPECT_TRUE(area.eof());
    area.close();
  }
}

TEST_F(DbfFormatTest, FieldNamesAreUpperCaseWithTenSignificantCharacters) {
  TableBuilder b;
  // Three kinds of name: lower case, eleven characters where ten count, and a zero byte that ends
  // the name before the leftover text.
  b.field("custname", 'C', 3).field("ABCDEFGHIJK", 'C', 2).field(std::string("X\0junk", 6), 'C', 1);
  b.record({"abc", "de", "f"});
  open(b.bytes());
  EXPECT_EQ(area.field_info(0).name, "CUSTNAME");
  EXPECT_EQ(area.field_info(1).name, "ABCDEFGHIJ");
  EXPECT_EQ(area.field_info(2).name, "X");
  EXPECT_EQ(get("CustName").text(), "abc");
  // The name asked for is cut to ten characters and raised to upper case like the stored one, so
  // ABCDEFGHIJ is found in spite of the different tail.
  EXPECT_EQ(get("abcdefghijXYZ").text(), "de");
  EXPECT_EQ(rt::FIELDPOS({"x"}).num(), 3);
  // Cutting to ten characters is no prefix search: a shorter name that merely begins the same
  // finds nothing, and 0 says so.
  EXPECT_EQ(rt::FIELDPOS({"CUSTNAM"}).num(), 0);
}

TEST_F(DbfFormatTest, AfieldsFillsTheArraysGivenUpToTheirLength) {
  open(TableBuilder()
           .field("NAME", 'C', 30)
           .field("AMOUNT", 'N', 10, 2)
           .field("BORN", 'D', 8)
           .field("X", 'I', 4)
           .record({})
           .bytes());
  Value names = Value::array(4), types = Value::array(4), widths = Value::array(4),
        decimals = Value::array(4);
  EXPECT_EQ(rt::AFIELDS({names, types, widths, decimals}).num(), 4);
  const char* expect_names[] = {"NAME", "AMOUNT", "BORN", "X"};
  // The integer field is reported as U, in line with its value reading as NIL elsewhere in these
  // tests.
  const char* expect_types[] = {"C", "N", "D", "U"};
  double expect_widths[] = {30, 10, 8, 4}, expect_decimals[] = {0, 2, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*names.array())[i].text(), expect_names[i]);
    EXPECT_EQ((*types.array())[i].text(), expect_types[i]);
    EXPECT_EQ((*widths.array())[i].num(), expect_widths[i]);
    EXPECT_EQ((*decimals.array())[i].num(), expect_decimals[i]);
  }
  // Shorter than the four fields: the filling stops at the array's end, and the result is the 2
  // elements filled, not the field count.
  Value two = Value::array(2);
  EXPECT_EQ(rt::AFIELDS({two}).num(), 2);
  EXPECT_EQ((*two.array())[1].text(), "AMOUNT");
  Value only_types = Value::array(3);
  // NIL in the first place skips the names, so the types can be asked for alone; the result then
  // follows the length of the array that was given.
  EXPECT_EQ(rt::AFIELDS({Value(), only_types}).num(), 3);
  EXPECT_EQ((*only_types.array())[2].text(), "D");
  // With no array to fill the result is 0, although the table has four fields.
  EXPECT_EQ(rt::AFIELDS({}).num(), 0);
}

}  // namespace

// Creating tables: what is written reads back through the engine, byte for
// byte as the format says; bad fields and values are refused by name; the
// target appears only whole, and a failed or interrupted write leaves none.
#include "tools/table_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <ctime>

#include "runtime/dbf/convert.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::Value;
using rt::dbf::FieldSpec;
using rt::dbf::Record;

// Builds a Value from a calendar date by way of its day number, the form in which rt::Date holds
// it.
Value date(int y, int m, int d) { return Value(rt::Date{rt::dbf::julian_day(y, m, d)}); }

// Joins two 16-bit reads, the low half at `at` and the high half two bytes on. 12345 lies wholly
// in the low half, 65536 would put a 1 in the high one. The cast comes before the shift so that
// the high half is shifted as an unsigned 32-bit number.
std::uint32_t u32_at(const std::string& image, std::size_t at) {
  return static_cast<std::uint32_t>(dbftest::get_u16(image, at)) |
         static_cast<std::uint32_t>(dbftest::get_u16(image, at + 2)) << 16;
}

// NAME C6, AMOUNT N7.2, COUNT N3, BORN D8, ACTIVE L1: 1 + 6 + 7 + 3 + 8 + 1 = 26.
const std::vector<FieldSpec> people = {
    {"Name", 'C', 6}, {"AMOUNT", 'N', 7, 2}, {"COUNT", 'N', 3}, {"BORN", 'D', 8}, {"ACTIVE", 'L', 1}};

// One record in both its forms: what is handed to the writer and what must then stand in the file.
// The read-back test uses the first, the byte test the second, so a new row is checked both ways.
struct Row {
  const char* what;
  // The values in the order of `people`, then optionally the deleted flag, which becomes the
  // leading "*" of the stored bytes.
  Record record;
  std::string bytes;  // the record as stored
};

// Each bytes string must come to 26 characters, or the byte test fails on the row. -0.125 is exact
// in binary, so it is a true tie and goes to the even -0.12; 1234.567 becomes "1234.57" and fills
// all seven bytes of AMOUNT; 12.6 becomes 13 in COUNT, which has no decimals.
std::vector<Row> people_rows() {
  // The stored bytes field by field: flag, NAME, AMOUNT, COUNT, BORN, ACTIVE.
  return {
      {"every field given",
       {{"Smith", 12.5, 7, date(1994, 3, 9), true}},
       " " "Smith " "  12.50" "  7" "19940309" "T"},
      {"a text cut, a negative tie rounded to even",
       {{"Abernathy", -0.125, 999, date(2001, 12, 31), false}},
       " " "Aberna" "  -0.12" "999" "20011231" "F"},
      {"an empty text, zeros, the empty date",
       {{"", 0, 0, Value(rt::Date{}), false}},
       " " "      " "   0.00" "  0" "        " "F"},
      {"NIL everywhere is blank", {{Value(), Value(), Value(), Value(), Value()}}, std::string(26, ' ')},
      {"deleted", {{"Gone", 1, 1, date(1985, 1, 1), true}, true}, "*" "Gone  " "   1.00" "  1" "19850101" "T"},
      {"a CR LF pair kept, numbers rounded to the decimals",
       {{"a\r\nb", 1234.567, 12.6, date(2024, 2, 29), true}},
       " " "a\r\nb  " "1234.57" " 13" "20240229" "T"},
  };
}

// Members are built in the order declared and destroyed in reverse: the work area is fetched only
// once the runtime scope exists, and the scratch folder goes while the scope is still alive. Tests
// that open a table close it themselves when done.
class TableCreateTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::WorkArea& area = rt::workarea();
  dbftest::ScratchDir dir;

  // Writes the rows' records, without their expected bytes, and returns the path of the finished
  // table.
  std::string make_people() {
    std::vector<Record> records;
    for (const Row& row : people_rows()) records.push_back(row.record);
    std::string path = dir.file("PEOPLE.DBF");
    rt::dbf::create_table(path, people, records);
    return path;
  }
};

// Walks the table in step with the rows given, working out from each value what the field can
// still hold after cutting, padding and rounding.
TEST_F(TableCreateTest, ATableOpensAndReadsBackEveryValueAsGiven) {
  std::string path = make_people();
  std::vector<Row> rows = people_rows();
  // The checks that stop the test come first, because the loops below index fields and records by
  // these counts.
  ASSERT_TRUE(area.use(path));
  ASSERT_EQ(area.reccount(), rows.size());
  ASSERT_EQ(area.field_count(), people.size());
  for (std::size_t i = 0; i < people.size(); ++i) {
    const rt::dbf::Field& f = area.field_info(i);
    // The first name is given as "Name", so the comparison goes through field_key, which yields
    // the name as the table holds it.
    EXPECT_EQ(f.name, rt::dbf::field_key(people[i].name));
    EXPECT_EQ(f.type, people[i].type);
    EXPECT_EQ(f.width, people[i].width);
    EXPECT_EQ(f.decimals, people[i].decimals);
  }
  area.go_top();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(area.eof());
    // The deleted record is visited like the others. Were it passed over, the row after it would
    // be compared with the wrong record.
    EXPECT_EQ(area.deleted(), row.record.deleted);
    const std::vector<Value>& given = row.record.values;
    // The expected text is cut to six bytes, then padded with blanks: "Abernathy" gives "Aberna",
    // "Smith" gives "Smith " and NIL six blanks.
    std::string name = given[0].is_nil() ? "" : given[0].text().substr(0, 6);
    name.resize(6, ' ');
    EXPECT_EQ(area.field_value(0).text(), name);
    double amount = given[1].is_nil() ? 0 : given[1].num();
    // Rounding to two decimals moves a value by at most 0.005, as -0.125 to -0.12 does; the
    // further 0.0001 allows for floating-point error.
    EXPECT_NEAR(area.field_value(1).num(), amount, 0.0051);  // rounded to two decimals, ties to even
    // The decimals come from the field, so they are 2 even where the record is blank.
    EXPECT_EQ(area.field_value(1).number().decimals, 2);
    double count = given[2].is_nil() ? 0 : given[2].num();
    // Without decimals the greatest shift is 0.5; 12.6 reads back as 13, which is 0.4 away.
    EXPECT_NEAR(area.field_value(2).num(), count, 0.5);
    // NIL and the empty date are both stored as eight blanks, so both must read back as the empty
    // date.
    rt::Date born = given[3].is_nil() ? rt::Date{} : given[3].date();
    EXPECT_EQ(area.field_value(3).date(), born);
    // A blank logical reads as false. The NIL test stands first so that logical() is not asked of
    // a NIL.
    EXPECT_EQ(area.field_value(4).logical(), !given[4].is_nil() && given[4].logical());
    area.skip();
  }
  // One skip per row must end exactly past the last record, which shows that no extra record
  // follows.
  EXPECT_TRUE(area.eof());
  area.close();
}

TEST_F(TableCreateTest, TheBytesAreThoseOfTheFormat) {
  std::string image = dbftest::read_file(make_people());
  std::vector<Row> rows = people_rows();
  // One 32-byte block, five field descriptors of 32 bytes and a closing byte make 193. With six
  // records of 26 bytes and the end mark the file has 350 bytes.
  const std::size_t header_length = 32 + 32 * 5 + 1, record_length = 26;
  ASSERT_EQ(image.size(), header_length + rows.size() * record_length + 1);
  EXPECT_EQ(static_cast<unsigned char>(image[0]), 0x03);
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // tm_year counts from 1900 and is stored as it is, so 2024 gives 124; tm_mon counts from 0,
  // hence the 1 added.
  EXPECT_EQ(image.substr(1, 3), std::string({char(t.tm_year & 0xFF), char(t.tm_mon + 1), char(t.tm_mday)}));
  EXPECT_EQ(u32_at(image, 4), rows.size());
  EXPECT_EQ(dbftest::get_u16(image, 8), header_length);
  EXPECT_EQ(dbftest::get_u16(image, 10), record_length);
  EXPECT_EQ(image.substr(12, 20), std::string(20, '\0'));
  // NAME: upper case, NUL-padded; type; zeros; width; decimals; zeros.
  EXPECT_EQ(image.substr(32, 32), std::string("NAME\0\0\0\0\0\0\0C\0\0\0\0\x06\0", 18) + std::string(14, '\0'));
  // The length 18 is spelled out because the literal holds NULs and would otherwise end at the
  // first. It covers 11 bytes of name, the type, four zeros, width and decimals; 14 more zeros
  // complete the 32.
  EXPECT_EQ(image.substr(64, 32), std::string("AMOUNT\0\0\0\0\0N\0\0\0\0\x07\x02", 18) + std::string(14, '\0'));
  EXPECT_EQ(image[header_length - 1], '\x0D');
  // Records follow the header without gaps, so record r starts at 193 + 26 * r.
  for (std::size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(image.substr(header_length + r * record_length, record_length), rows[r].bytes) << rows[r].what;
  EXPECT_EQ(image.back(), '\x1A');
}

// The writer is not told beforehand how many records will come, so the count in the header has to
// be right for whatever number was appended by the time of finish().
TEST_F(TableCreateTest, TheRecordCountInTheHeaderIsThatOfTheRecordsWritten) {
  // 0 and 1, and enough records of 251 bytes to pass several 1 MiB blocks.
  for (std::uint32_t records : {0u, 1u, 2u, 12345u}) {
    SCOPED_TRACE(records);
    std::string path = dir.file("COUNT.DBF");
    // A record is the flag byte and 250 of text. 12345 of them take 3,098,595 bytes, just under 3
    // MiB.
    rt::dbf::TableWriter writer(path, {{"TEXT", 'C', 250}});
    for (std::uint32_t i = 0; i < records; ++i) writer.append({Value("record " + std::to_string(i + 1))});
    writer.finish();
    std::string image = dbftest::read_file(path);
    // Stops the test before the header is read from an image too short to hold one.
    ASSERT_GE(image.size(), 32u);
    EXPECT_EQ(u32_at(image, 4), records);
    EXPECT_EQ(image.size(), 32 + 32 + 1 + std::size_t{records} * 251 + 1);
    ASSERT_TRUE(area.use(path));
    EXPECT_EQ(area.reccount(), records);
    // An empty table has no last record to look at.
    if (records > 0) {
      area.go_bottom();
      // The number in the text shows that the last record is the one appended last, so none was
      // lost or shifted where one block ends and the next begins.
      std::string last = "record " + std::to_string(records);
      last.resize(250, ' ');
      EXPECT_EQ(area.field_value(0).text(), last);
    }
    // The next turn writes a new table to this same path, so the old one is closed first.
    area.close();
  }
}

// NIL, an empty text and an empty memo are the three values given, and each is stored as ten
// blanks. A record is 1 + 3 + 10 = 14 bytes.
TEST_F(TableCreateTest, AMemoFieldMakesVersion0x83AndIsWrittenBlank) {
  std::string path = dir.file("MEMO.DBF");
  rt::dbf::create_table(path, {{"ID", 'N', 3}, {"REMARKS", 'M', 10}},
                        {{{1, Value()}}, {{2, Value("")}}, {{3, Value(rt::Memo{})}}});
  std::string image = dbftest::read_file(path);
  // The cast is needed because char may be signed, and 0x83 would then compare as a negative
  // number.
  EXPECT_EQ(static_cast<unsigned char>(image[0]), 0x83);
  const std::size_t header_length = 32 + 64 + 1;
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(image.substr(header_length + r * 14, 14), "   " + std::to_string(r + 1) + std::string(10, ' '));
  ASSERT_TRUE(area.use(path));
  EXPECT_TRUE(area.field_value(1).is_memo());
  area.close();
  // Its memo file: the header block alone, the next free block being 1.
  std::vector<std::string> names = dir.names();
  // Sorted so that the comparison does not depend on the order in which the folder lists its
  // files.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MEMO.DBF", "MEMO.DBT"}));
  const std::string memo = dbftest::read_file(dir.file("MEMO.DBT"));
  ASSERT_EQ(memo.size(), 512u);
  EXPECT_EQ(u32_at(memo, 0), 1u);
  // The search starts after the four bytes of the block number; finding nothing means that bytes 4
  // to 511 are all zero.
  EXPECT_EQ(memo.find_first_not_of('\0', 4), std::string::npos);
}

TEST_F(TableCreateTest, OnlyATableWithAMemoFieldGetsAMemoFile) {
  rt::dbf::create_table(dir.file("PLAIN.DBF"), {{"ID", 'N', 3}}, {{{1}}});
  rt::dbf::create_table(dir.file("lower.dbf"), {{"NOTES", 'M', 10}}, {{{Value()}}});
  std::vector<std::string> names = dir.names();
  // The sort goes by byte value, which puts upper case before lower: "PLAIN.DBF" comes first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PLAIN.DBF", "lower.dbf", "lower.dbt"}));
}

// Case is carried over letter by letter, so "Dbf" gives "Dbt"; where the extension has no letter
// to follow, upper case is used, so "d" gives "dBT". Only the last dot of the file name counts: a
// dot in a folder's name starts no extension.
TEST(MemoPath, TheTablesNameWithDbtInTheCaseOfItsExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"ORDERS.DBF", "ORDERS.DBT"},     {"orders.dbf", "orders.dbt"}, {"Orders.Dbf", "Orders.Dbt"},
      {"dir/MY.DATA.DBF", "dir/MY.DATA.DBT"}, {"dir.x/T", "dir.x/T.DBT"}, {"T", "T.DBT"},
      {"T.d", "T.dBT"},
  };
  for (const auto& [table, memo] : cases) EXPECT_EQ(rt::dbf::memo_path(table), memo) << table;
}

// Each case breaks one rule, and the message must hold the field's name and the table's path. The
// position, counted from 1, is what identifies a field whose name is empty or repeated.
TEST_F(TableCreateTest, BadFieldsAreRefusedByNameAndNothingIsCreated) {
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    std::string named;  // the message must hold this
  };
  const Case cases[] = {
      {"no fields", {}, "at least one field"},
      {"an empty name", {{"A", 'C', 1}, {"", 'C', 1}}, "\"\" (number 2)"},
      {"eleven characters", {{"ABCDEFGHIJK", 'C', 1}}, "\"ABCDEFGHIJK\""},
      {"a digit first", {{"1ST", 'C', 1}}, "\"1ST\""},
      {"an underscore first", {{"_ID", 'C', 1}}, "\"_ID\""},
      {"a hyphen", {{"CUST-NO", 'C', 1}}, "\"CUST-NO\""},
      {"a blank", {{"CUST NO", 'C', 1}}, "\"CUST NO\""},
      {"a letter beyond ASCII", {{"STRA\xc3\x9f" "E", 'C', 1}}, "STRA"},
      {"the same name twice, in another case", {{"NAME", 'C', 5}, {"name", 'C', 5}}, "\"name\" (number 2)"},
      {"character width 0", {{"NAME", 'C', 0}}, "\"NAME\""},
      {"character width 255", {{"NAME", 'C', 255}}, "\"NAME\""},
      {"character decimals", {{"NAME", 'C', 10, 2}}, "\"NAME\""},
      {"numeric width 0", {{"QTY", 'N', 0}}, "\"QTY\""},
      {"numeric width 21", {{"QTY", 'N', 21}}, "\"QTY\""},
      {"decimals = width - 1", {{"PRICE", 'N', 5, 4}}, "\"PRICE\""},
      {"decimals = width", {{"PRICE", 'N', 5, 5}}, "\"PRICE\""},
      {"date width 7", {{"BORN", 'D', 7}}, "\"BORN\""},
      {"date decimals", {{"BORN", 'D', 8, 1}}, "\"BORN\""},
      {"logical width 2", {{"OK", 'L', 2}}, "\"OK\""},
      {"memo width 9", {{"NOTES", 'M', 9}}, "\"NOTES\""},
      {"type F", {{"RATE", 'F', 10, 2}}, "\"RATE\""},
      {"type lower-case c", {{"NAME", 'c', 10}}, "\"NAME\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("BAD.DBF");
    try {
      // No records are passed, so the refusal can only come from the fields.
      rt::dbf::create_table(path, c.fields, {});
      ADD_FAILURE() << "accepted";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::argument);
      EXPECT_NE(e.description().find(c.named), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
    }
    // Checked after each case: neither the table nor a memo or temporary file may be left.
    EXPECT_TRUE(dir.names().empty());
  }
}

// The counterpart of the refusals above: ten characters in a name, 254 in a text, 20 in a number.
// Decimals may reach width - 2, which leaves room for the point and one digit before it, as 18 of
// 20 and 1 of 3 do here.
TEST_F(TableCreateTest, TheLimitsOfTheRulesAreAccepted) {
  const std::vector<FieldSpec> fields = {{"A", 'C', 1},      {"ABCDEFGHIJ", 'C', 254}, {"a_1", 'N', 1},
                                         {"N20", 'N', 20, 18}, {"N3", 'N', 3, 1},      {"D", 'D', 8},
                                         {"L", 'L', 1},      {"M", 'M', 10}};
  std::string path = dir.file("EDGES.DBF");
  rt::dbf::create_table(path, fields, {{{"x", "y", 9, 1.5, 9.9, date(9999, 12, 31), true, Value()}}});
  ASSERT_TRUE(area.use(path));
  EXPECT_EQ(area.field_info(2).name, "A_1");
  EXPECT_EQ(area.field_value(0).text(), "x");
  EXPECT_EQ(area.field_value(2).num(), 9);
  EXPECT_NEAR(area.field_value(3).num(), 1.5, 1e-9);  // 1.500000000000000000: all 20 bytes
  EXPECT_NEAR(area.field_value(4).num(), 9.9, 1e-9);
  EXPECT_EQ(area.field_value(5).date(), date(9999, 12, 31).date());
  area.close();
}

// One writer takes a good record, then the bad ones, then another good one. The file at the end
// must hold the two good ones side by side, so a refused record may leave no partial bytes behind
// and must not make the writer unusable.
TEST_F(TableCreateTest, BadValuesAreRefusedByFieldAndTheRecordIsLeftOut) {
  struct Case {
    const char* what;
    std::vector<Value> values;
    std::string named;
  };
  // NAME C5, QTY N3, BORN D8, OK L1, NOTES M10
  const Case cases[] = {
      {"a number for a text", {1, 1, Value(), true, Value()}, "NAME"},
      {"a text for a number", {"a", "1", Value(), true, Value()}, "QTY"},
      {"a number too wide", {"a", 1000, Value(), true, Value()}, "QTY"},
      {"a negative too wide", {"a", -100, Value(), true, Value()}, "QTY"},
      {"a text for a date", {"a", 1, "20240101", true, Value()}, "BORN"},
      {"a year past 9999", {"a", 1, Value(rt::Date{rt::dbf::julian_day(10000, 1, 1)}), true, Value()}, "BORN"},
      {"a text for a logical", {"a", 1, Value(), "T", Value()}, "OK"},
      {"a memo with contents", {"a", 1, Value(), true, "remarks"}, "NOTES"},
      {"a number for a memo", {"a", 1, Value(), true, 0}, "NOTES"},
      {"too few values", {"a", 1, Value(), true}, "4 values for 5 fields"},
      {"too many values", {"a", 1, Value(), true, Value(), Value()}, "6 values for 5 fields"},
  };
  std::string path = dir.file("VALUES.DBF");
  rt::dbf::TableWriter writer(path, {{"NAME", 'C', 5}, {"QTY", 'N', 3}, {"BORN", 'D', 8}, {"OK", 'L', 1},
                                     {"NOTES", 'M', 10}});
  writer.append({"first", 1, Value(), true, Value()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The sign takes a place of its own: -100 needs four characters and is refused by the three
      // of QTY, as 1000 is.
      writer.append(c.values);
      ADD_FAILURE() << "accepted";
    } catch (const rt::Error& e) {
      EXPECT_NE(e.description().find(c.named), std::string::npos) << e.description();
    }
  }
  writer.append({"last", 2, Value(), false, Value()});
  // The eleven refused records are not counted.
  EXPECT_EQ(writer.record_count(), 2u);
  writer.finish();
  std::string image = dbftest::read_file(path);
  // The header is 193 bytes and a record 1 + 5 + 3 + 8 + 1 + 10 = 28, so two records and the end
  // mark make a file of 250.
  const std::size_t header_length = 32 + 5 * 32 + 1, record_length = 28;
  ASSERT_EQ(image.size(), header_length + 2 * record_length + 1);
  EXPECT_EQ(image.substr(header_length, 2 * record_length),
            " " "first" "  1" "        " "T" "          "  // NAME QTY BORN OK NOTES
            " " "last " "  2" "        " "F" "          ");
}

// Runs once without a target and once with an old one; in both cases the folder must end up as it
// began.
TEST_F(TableCreateTest, AnUnfinishedTableLeavesTheTargetAsItWasAndNoFileBehind) {
  for (bool target_exists : {false, true}) {
    SCOPED_TRACE(target_exists ? "an old target" : "no target");
    std::string path = dir.file("T.DBF");
    if (target_exists) dir.write("T.DBF", "old contents");
    {
      // The inner block ends the writer's life without finish(), and that must discard what it
      // wrote. 20000 records of 201 bytes are about 4 MB, so much of it has reached the disk by
      // then.
      rt::dbf::TableWriter writer(path, {{"TEXT", 'C', 200}});
      for (int i = 0; i < 20000; ++i) writer.append({Value("x")});  // several blocks written
    }
    EXPECT_EQ(dir.names(), target_exists ? std::vector<std::string>{"T.DBF"} : std::vector<std::string>{});
    if (target_exists) {
      EXPECT_EQ(dbftest::read_file(path), "old contents");
    }
    // A refused value ends create_table the same way.
    EXPECT_THROW(rt::dbf::create_table(path, {{"TEXT", 'C', 5}}, {{{"a"}}, {{"b"}}, {{1}}}), rt::Error);
    // The call above fails on its third record, a number for a text, after two good ones; here too
    // nothing new may remain.
    EXPECT_EQ(dir.names(), target_exists ? std::vector<std::string>{"T.DBF"} : std::vector<std::string>{});
    // Clears the path for the next turn. On the first turn there is nothing to remove, which
    // std::filesystem::remove reports by returning false, not by throwing.
    std::filesystem::remove(path);
  }
}

TEST_F(TableCreateTest, AFinishedTableReplacesTheOldOneWhole) {
  std::string path = dir.write("T.DBF", "old contents");
  rt::dbf::create_table(path, {{"TEXT", 'C', 3}}, {{{"new"}}});
  // The single name shows that no temporary file stays beside the table.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"});
  ASSERT_TRUE(area.use(path));
  EXPECT_EQ(area.field_value(0).text(), "new");
  area.close();
}

// After finish() both append() and a second finish() throw, and the file in place keeps its 66
// bytes: a header of 65 and the end mark.
TEST_F(TableCreateTest, AFinishedWriterTakesNoMoreRecords) {
  rt::dbf::TableWriter writer(dir.file("T.DBF"), {{"TEXT", 'C', 3}});
  writer.finish();
  EXPECT_THROW(writer.append({Value("a")}), rt::Error);
  EXPECT_THROW(writer.finish(), rt::Error);
  EXPECT_EQ(dbftest::read_file(dir.file("T.DBF")).size(), 32 + 32 + 1 + 1u);
}

TEST_F(TableCreateTest, AProcessKilledMidWriteLeavesNoTarget) {
  std::string path = dir.file("T.DBF");
  // SIGKILL cannot be caught, so no destructor runs to tidy up. It is raised in a child so that
  // the test itself survives to look at the folder.
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    rt::dbf::TableWriter writer(path, {{"TEXT", 'C', 200}});
    for (int i = 0; i < 20000; ++i) writer.append({Value("x")});
    ::raise(SIGKILL);
    return 12;
  });
  ASSERT_EQ(end.signal, SIGKILL);
  // A leftover is allowed here, but only under the temporary name. rfind with position 0 matches
  // at the start alone, so this is a test of the prefix.
  for (const std::string& name : dir.names()) EXPECT_EQ(name.rfind(".T.DBF.", 0), 0u) << name;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TableCreateTest, AFailedWriteIsAnErrorNamingTheTableAndLeavesNoFile) {
  std::string path = dir.file("T.DBF");
  // The size limit and the signal setting hold for a whole process, hence the child. Ignoring
  // SIGXFSZ matters because its default action would kill the child before write could return an
  // error. Each exit code marks the step that went wrong.
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit l{100000, 100000};  // past it a write fails with EFBIG, as a full disk's with ENOSPC
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 10;
    rt::dbf::TableWriter writer(path, {{"TEXT", 'C', 200}});
    try {
      // The limit is passed after some 497 records, but the error may show only when a block goes
      // to disk, so append() and finish() stand in the same try.
      for (int i = 0; i < 20000; ++i) writer.append({Value("x")});
      writer.finish();
      return 11;  // the failure went unnoticed
    } catch (const rt::Error& e) {
      // The error must name the path the caller gave, not that of a temporary file.
      if (e.kind() != rt::Error::Kind::file || e.os_code() != EFBIG || e.filename() != path) return 12;
    }
    try {
      // Once a write has failed the writer must stay failed: a later finish() throws again and
      // does not put the incomplete file in place.
      writer.finish();
      return 13;  // a broken table was put in place
    } catch (const rt::Error&) {
    }
    return 0;
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  // The child's writer is destroyed when the lambda returns, and by then its temporary file must
  // be gone too.
  EXPECT_TRUE(dir.names().empty());
}

// The mode must be 0666 less the umask: without the bits of 027 that is 0640. A file left with the
// 0600 that mkstemp gives would fail here. The umask belongs to the process, so it is changed in a
// child.
TEST_F(TableCreateTest, ANewTableHasThePermissionsTheUmaskGives) {
  std::string path = dir.file("T.DBF");
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    ::umask(027);
    rt::dbf::create_table(path, {{"TEXT", 'C', 3}});
    return 0;
  });
  ASSERT_TRUE(end.exited);
  ASSERT_EQ(end.code, 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The folder "missing" is not created on the way: the system's ENOENT comes through, with the
// table's path as the file name.
TEST_F(TableCreateTest, AMissingFolderIsAFileErrorNamingTheTable) {
  std::string path = dir.file("missing/T.DBF");
  try {
    rt::dbf::create_table(path, {{"TEXT", 'C', 3}});
    ADD_FAILURE() << "created";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::file);
    EXPECT_EQ(e.os_code(), ENOENT);
    EXPECT_EQ(e.filename(), path);
  }
}

}  // namespace

// Writes the fuzz targets' seed inputs into tests/fuzz/corpus/<target>/: small
// valid tables, saved-variables files, expressions and key sequences. Run it
// once by hand (make_fuzz_seeds <corpus folder>) when the seeds need renewing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using dbftest::TableBuilder;

void write(const std::string& path, const std::string& bytes) {
  // Opening makes the file but not its folder. If the folder is missing, the stream fails, the
  // test after the write reports it on stderr, and the run goes on with the next seed.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

std::vector<std::pair<std::string, std::string>> tables() {
  TableBuilder people;
  people.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("ACTIVE", 'L', 1);
  people.record({"Smith", "12.50", "20000101", "T"}).record({"Jones", "3", "", "F"}, true);
  people.record({"Brown", "-7.25", "19991231", "?"});
  // A field but no record, so a walk over this table meets the end at once and there is nothing to
  // assign to.
  TableBuilder empty;
  empty.field("TEXT", 'C', 20);
  TableBuilder fox(0x30);
  fox.field("CODE", 'C', 4).field("ID", 'I', 4).field("_NullFlags", '0', 1, 0, 0x01);
  fox.record({"ab", "abcd", ""}).record({"cd", "wxyz", ""});
  TableBuilder wide;
  // A width of 300 does not fit the single length byte of a DBF field descriptor, hence
  // wide_widths().
  wide.field("LONG", 'C', 300).field("NOTES", 'M', 10).wide_widths().eof_marker(false);
  wide.record({"a long text", ""});
  return {{"people.dbf", people.bytes()}, {"empty.dbf", empty.bytes()}, {"fox.dbf", fox.bytes()},
          {"wide.dbf", wide.bytes()}};
}

// One saved variable: its 32-byte header, then its data.
std::string mem_entry(const std::string& name, char type, std::uint8_t b16, std::uint8_t b17,
                      const std::string& data) {
  std::string e(32, '\0');
  // The name may have at most 10 bytes: the zero fill then leaves a NUL by byte 10, ahead of the
  // type at byte 11.
  std::memcpy(e.data(), name.data(), name.size());
  // The type letter is stored with its high bit set: 'C', 0x43, becomes 0xC3.
  e[11] = static_cast<char>(type | 0x80);
  e[16] = static_cast<char>(b16);
  e[17] = static_cast<char>(b17);
  return e + data;
}

std::string le_double(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);  // little-endian on the machines this runs on
  return s;
}

std::vector<std::pair<std::string, std::string>> mems() {
  // The count 6 takes in the literal's closing NUL, and byte 16 holds that same 6. For the number
  // below, bytes 16 and 17 hold 10 and 2 although its data is an 8-byte double.
  std::string text = mem_entry("GREETING", 'C', 6, 0, std::string("hello", 6));
  std::string number = mem_entry("COUNT", 'N', 10, 2, le_double(42.5));
  std::string date = mem_entry("WHEN", 'D', 8, 0, le_double(2451545));
  std::string logical = mem_entry("FLAG", 'L', 1, 0, std::string(1, '\1'));
  // The text seed alone ends without the 0x1A byte, so input that just stops after an entry is
  // covered too.
  return {{"all.mem", text + number + date + logical + "\x1A"},
          {"text.mem", text},
          {"number.mem", number + "\x1A"},
          {"empty.mem", "\x1A"}};
}

std::vector<std::pair<std::string, std::string>> expressions() {
  // The field names, PEOPLE and MV are those the expression fuzz target sets up; a name changed
  // there would turn these seeds into unknown-name errors.
  return {{"arith", "AMOUNT * 2 + 1.5 / 3 - MOD(7, 3)"},
          {"text", "UPPER(TRIM(NAME)) + '-' + SUBSTR(\"abcdef\", 2, 3) $ 'xbcdx'"},
          {"dates", "DTOS(BORN + 30) > '2000' .AND. YEAR(CTOD('12/31/99')) = 1999"},
          {"logic", "IIF(ACTIVE .OR. .NOT. DELETED(), RECNO(), EOF())"},
          {"fields", "PEOPLE->NAME = FIELD->NAME .AND. M->MV == 'variable'"},
          {"funcs", "STRTRAN(PADC(STR(ROUND(-3.456, 2), 8, 2), 12, '*'), '*', '_') + TRANSFORM(AMOUNT, '999.99')"},
          {"misc", "TYPE('NAME') + VALTYPE(NOTES) + ALIAS() + DBFILTER() + STR(FCOUNT())"}};
}

// Each chunk: a control byte (low nibble + 1 = length, high nibble = 10 ms steps), then bytes.
std::vector<std::pair<std::string, std::string>> keys() {
  // In "arrows", 0x03 takes four bytes, ESC [ A and another ESC; 0x12 follows 10 ms later and
  // starts with [B, so the second sequence is cut after its ESC. In "lone_esc", the explicit
  // length 2 keeps the leading zero byte, which means one byte, ESC; 0xf0 then lets 150 ms pass
  // before x, longer than the 50 ms the fuzz target accepts as a wait.
  return {{"arrows", std::string("\x03\x1b[A\x1b") + "\x12[B" + "\x05\x1b[1;5C"},
          {"function", std::string("\x04\x1bOP\x1b") + "\x03[15~" + "\x04\x1b[[A\x1b"},
          {"utf8", std::string("\x03h\xc3\xa9!") + "\x22\xe2\x82\xac"},
          {"lone_esc", std::string("\x00\x1b", 2) + "\xf0x" + "\x01\x1bO" + "\xf0q"},
          {"controls", std::string("\x07\r\t\x7f\x08\x01\x05\x1a\x0d")}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  // The four subfolders must exist under the root before the run.
  for (auto& [name, bytes] : tables()) write(root + "/table/" + name, bytes);
  for (auto& [name, bytes] : mems()) write(root + "/mem/" + name, bytes);
  for (auto& [name, bytes] : expressions()) write(root + "/expr/" + name, bytes);
  for (auto& [name, bytes] : keys()) write(root + "/keys/" + name, bytes);
  return 0;
}

// Keys read straight from the record's bytes against the evaluator's: for
// each key, index kind and code page, the two readings of one table give the
// same keys in the same order, byte for byte. The table holds what the fast
// reading must get right: upper case on pages where it differs (accented
// letters of 437, 850 and 1252, Cyrillic of 866, UTF-8 cut inside a
// character), blank and full-width texts, numbers negative, blank, starred,
// left-aligned, with leading zeros, more or fewer decimals than the field,
// wider than the key, and dates empty or impossible.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <random>

#include "runtime/dbf/workarea.hpp"
#include "runtime/index/direct_key.hpp"
#include "runtime/index/keys.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::index::Format;
using rt::index::KeyHeader;
using rt::index::KeyReading;

// Builds one table of 3000 mixed records and collects its keys twice, once straight from the
// record's bytes and once through the evaluator, expecting the two lists to agree entry by entry.
// A row of cases becomes a KeyHeader in header_of, which goes to DirectKey::find, to see whether
// the direct reading takes the key, and to collect_keys under either KeyReading. make_table has to
// run first, since the keys come from whatever table rt::workarea() holds. A second test needs no
// table: it hands strings to plain_number and checks the parts it splits them into.
struct Case {
  Format format;
  const char* key;
  const char* condition;  // NTX only
  // Bytes in the key, often unlike the fields' own width: CITY+NAME fills 20 exactly (8 + 12),
  // CITY + UPPER(NAME) at 30 leaves 10 over, and upper(name)+city at 16 has room for only 4 bytes
  // of the city.
  std::uint16_t key_length;
  std::uint16_t decimals;
  bool numeric;  // NDX: a numeric key
  bool unique;
  bool descending;  // NTX only
  bool direct;      // read from the bytes (else the evaluator reads it either way)
};

// A sum, a TRIM and an alias keep direct false, so that find is also seen to decline; a key that
// find comes to accept must have its flag turned here.
constexpr Case cases[] = {
    {Format::ndx, "UPPER(NAME)", "", 12, 0, false, false, false, true},
    {Format::ndx, "NAME", "", 12, 0, false, true, false, true},
    {Format::ndx, "name", "", 5, 0, false, false, false, true},
    {Format::ndx, "CITY+NAME", "", 20, 0, false, false, false, true},
    {Format::ndx, "CITY + UPPER(NAME)", "", 30, 0, false, false, false, true},
    {Format::ndx, "upper(name)+city", "", 16, 0, false, true, false, true},
    {Format::ndx, "UPPER(RAW)", "", 6, 0, false, false, false, true},
    {Format::ndx, "AMOUNT", "", 8, 0, true, false, false, true},
    {Format::ndx, "AMOUNT", "", 8, 0, true, true, false, true},
    {Format::ndx, "WHOLE", "", 8, 0, true, false, false, true},
    {Format::ndx, "BIG", "", 8, 0, true, false, false, true},
    {Format::ndx, "BORN", "", 8, 0, true, true, false, true},
    {Format::ndx, "AMOUNT+1", "", 8, 0, true, false, false, false},
    {Format::ntx, "UPPER(NAME)", "", 12, 0, false, false, false, true},
    {Format::ntx, "NAME", "", 12, 0, false, true, true, true},
    {Format::ntx, "AMOUNT", "", 10, 2, false, false, false, true},
    {Format::ntx, "AMOUNT", "", 10, 2, false, true, true, true},
    {Format::ntx, "AMOUNT", "", 6, 2, false, false, false, true},   // too narrow for some: stars
    {Format::ntx, "AMOUNT", "", 12, 3, false, false, false, true},  // more decimals than stored
    {Format::ntx, "AMOUNT", "", 10, 0, false, false, true, true},   // fewer: rounded
    {Format::ntx, "AMOUNT", "", 3, 3, false, false, false, true},   // no room for the decimals
    {Format::ntx, "WHOLE", "", 6, 0, false, false, false, true},
    {Format::ntx, "WHOLE", "", 4, 0, false, true, true, true},
    {Format::ntx, "BIG", "", 20, 4, false, false, false, true},
    {Format::ntx, "BIG", "", 20, 2, false, false, false, true},
    {Format::ntx, "BORN", "", 8, 0, false, false, false, true},
    {Format::ntx, "BORN", "", 6, 0, false, false, true, true},
    {Format::ntx, "OK", "", 1, 0, false, false, false, true},
    {Format::ntx, "OK", "", 3, 0, false, true, false, true},
    {Format::ntx, "CITY+NAME", "AMOUNT > 0 .AND. !DELETED()", 20, 0, false, false, false, true},
    {Format::ntx, "CITY+UPPER(NAME)", "", 20, 0, false, false, true, true},
    {Format::ntx, "TRIM(NAME)+CITY", "", 20, 0, false, false, false, false},
    {Format::ntx, "FIELD->NAME", "", 12, 0, false, false, false, false},
};

// Numbers as fields hold them, good and bad, for a field of 10 with 2 decimals.
const char* const amounts[] = {"12.50",      "-12.50",     "",           "**********", "0.00",       "-0.00",
                               "1.5",        "1.5       ", "007.50",     ".5",         "-.5",        "1e3",
                               "9999999.99", "-999999.99", "123456.7",   "+3.25",      "1234567.12", "abc",
                               "12.5x",      "-0",         "5.",         "  -  ",      "0.005",      "-99.999"};
// For a field of 6 without decimals: 999999 and -99999 fill it, while 3.7 holds a decimal the
// field does not declare.
const char* const wholes[] = {"0", "-1", "999999", "-99999", "", "******", "42", "3.7", "0042", "-0"};
// For a field of 20 with 4 decimals, on both sides of plain_number's limit of 15 digits:
// 99999999999.9999 has just 15, the first has 19. Rounding the former to 2 decimals, as the key of
// 20.2 asks, carries through every nine.
const char* const bigs[] = {"123456789012345.1234", "-1.0001", "0.0001", "99999999999.9999", "", "12345678901.5",
                            "1234567890123456",     "-0.0000"};
// Names of one-byte pages (accented letters of their upper halves) and of UTF-8.
const char* const names[] = {"Smith",  "jones",       "JONES",        "\x82mile",       "\x90MILE", "stra\xe1" "e",
                             "",       "brown ",      "\xe0\xe7\xa4", "M\x81ller",      "ann",      "\xa0\xa1\xef",
                             "abcdefghijkl", "ab\xc3\xa9" "cd", "\xc3\xa9t\xc3\xa9", "xxxx\xc3\xa9", "\xd0\xb4\xd0\xb0", "lazy zebra", "Zz{`@[az"};

class DirectKeyTest : public ::testing::Test {
 protected:
  void make_table() {
    dbftest::TableBuilder b;
    b.field("NAME", 'C', 12).field("CITY", 'C', 8).field("AMOUNT", 'N', 10, 2).field("BORN", 'D', 8);
    b.field("OK", 'L', 1).field("WHOLE", 'N', 6).field("BIG", 'N', 20, 4).field("RAW", 'C', 6);
    // The seed is fixed, so a failing key turns up again at the next run of the same build.
    std::mt19937 random(7);
    const auto pick = [&](std::size_t n) { return static_cast<int>(random() % n); };
    for (int i = 0; i < 3000; ++i) {
      std::string name = names[pick(std::size(names))];
      // Two names in three stay as listed, so about 2000 records share 19 names: the equal keys
      // that unique and the order of ties depend on.
      if (pick(3) == 0) name += std::to_string(pick(40));
      // Half the amounts made at random: any sign, 0 to 8 digits, 0 to 3 decimals.
      std::string amount = amounts[pick(std::size(amounts))];
      if (pick(2) == 0) {
        char text[32];
        const int decimals = pick(4);
        // Drawing -1, 1234567 and 2 with one decimal gives -12345.67, written "-12345.7". The
        // longest text, "-99999999.000", takes 13 characters of the 32; a drawn zero with the
        // minus sign gives "-0".
        std::snprintf(text, sizeof text, "%.*f", decimals, (pick(2) ? -1.0 : 1.0) * pick(100000000) / std::pow(10, pick(5)));
        amount = text;
      }
      char born[16];
      // Months run from 0 to 13 and days from 0 to 32, so 19000000 and 20991332 can both occur
      // beside real dates, at 8 digits each.
      std::snprintf(born, sizeof born, "%04d%02d%02d", 1900 + pick(200), pick(14), pick(33));
      std::string raw(6, ' ');
      // Bytes 0x20 to 0xFF, with no regard to the page: under UTF-8 many of them form no
      // character, and UPPER(RAW) must still come out alike in both readings.
      for (char& c : raw) c = static_cast<char>(0x20 + pick(224));
      b.record({name, pick(5) ? "Leeds" : "york", amount, pick(10) == 0 ? "" : born, std::string(1, "TtYyFfNn? "[pick(10)]),
                wholes[pick(std::size(wholes))], bigs[pick(std::size(bigs))], raw},
               pick(13) == 0);
    }
    ASSERT_TRUE(rt::workarea().use(dir_.write("T.DBF", b.bytes())));
  }

  rt::RuntimeScope scope_;
  dbftest::ScratchDir dir_;
};

KeyHeader header_of(const Case& c) {
  KeyHeader h;
  h.key = c.key;
  h.for_condition = c.condition;
  // An NTX header is given no key type, so the numeric flag of a case has no effect there.
  h.type = c.format == Format::ntx ? rt::index::KeyType::unknown
           : c.numeric              ? rt::index::KeyType::numeric
                                    : rt::index::KeyType::character;
  h.key_length = c.key_length;
  h.decimals = c.decimals;
  h.unique = c.unique;
  h.descending = c.descending;
  return h;
}

TEST_F(DirectKeyTest, GivesTheEvaluatorsKeysOnEveryPage) {
  make_table();
  for (const char* page : {"CP437", "CP850", "CP1252", "CP866", "UTF-8"}) {
    // Set anew for each page while the table stays the same, so the same bytes are put in upper
    // case by different rules.
    rt::TextPageScope in_page{rt::CodePage(page)};
    for (const Case& c : cases) {
      const std::string what = std::string(page) + " " + rt::index::format_name(c.format) + " " + c.key + " of " +
                               std::to_string(c.key_length) + "." + std::to_string(c.decimals) +
                               (c.unique ? " unique" : "") + (c.descending ? " descending" : "");
      const KeyHeader h = header_of(c);
      // A numeric NDX key is a double of 8 bytes, whatever the width of its field.
      const std::size_t length = c.format == Format::ndx && c.numeric ? 8 : c.key_length;
      // Without this check a key that find wrongly declined would go through the evaluator both
      // times, and the comparison below would pass having compared nothing.
      EXPECT_EQ(rt::index::DirectKey::find(h, c.format, length, rt::workarea()).has_value(), c.direct) << what;
      const rt::index::SortedKeys fast = rt::index::collect_keys(rt::workarea(), h, c.format, KeyReading::direct);
      const rt::index::SortedKeys slow = rt::index::collect_keys(rt::workarea(), h, c.format, KeyReading::evaluator);
      // The loop below indexes both lists by the same i, so unequal sizes must end the test here.
      ASSERT_EQ(fast.size(), slow.size()) << what;
      EXPECT_EQ(fast.form, slow.form) << what;
      // At most five differences are printed for a case on a page; one early slip in the order
      // could otherwise fill the log with thousands.
      std::size_t differ = 0;
      for (std::size_t i = 0; i < fast.size() && differ < 5; ++i) {
        // The record number counts as well as the key: two records with equal keys in swapped
        // places are a difference, and so is a unique key kept for another record.
        if (fast.key(i) == slow.key(i) && fast.record(i) == slow.record(i)) continue;
        ++differ;
        ADD_FAILURE() << what << ": key " << i << " is \"" << fast.key(i) << "\" of record " << fast.record(i)
                      << ", the evaluator's \"" << slow.key(i) << "\" of record " << slow.record(i);
      }
    }
  }
}

// The value is digits over a power of ten: 12345 and 2 decimals make 123.45. Up to 15 digits both
// parts are exact doubles, so the division rounds once and gives the nearest double. The limit
// counts digits, not size: 1234567890123456 is below 2^53 and is refused all the same.
TEST(PlainNumber, TakesOnlyTheShapeWhoseDoubleItsDigitsGive) {
  struct Plain {
    const char* bytes;
    bool plain;
    bool negative;
    std::uint64_t digits;
    std::size_t decimals;
    // The number without its sign and outer blanks but with its leading zeros: "007.5" keeps them
    // here while digits is 75.
    const char* text;
  };
  const Plain plains[] = {
      {"   123.45", true, false, 12345, 2, "123.45"},
      {"  -12.50", true, true, 1250, 2, "12.50"},
      {"+7", true, false, 7, 0, "7"},
      {"1.5   ", true, false, 15, 1, "1.5"},
      {"-0.00", true, true, 0, 2, "0.00"},
      {"007.5", true, false, 75, 1, "007.5"},
      {"", false, false, 0, 0, ""},
      {"     ", false, false, 0, 0, ""},
      {"**********", false, false, 0, 0, ""},
      {".5", false, false, 0, 0, ""},
      {"5.", false, false, 0, 0, ""},
      {"1e3", false, false, 0, 0, ""},
      {"12.5x", false, false, 0, 0, ""},
      {"1 2", false, false, 0, 0, ""},
      {"--1", false, false, 0, 0, ""},
      {"123456789012345", true, false, 123456789012345u, 0, "123456789012345"},
      {"1234567890123456", false, false, 0, 0, ""},  // 16 digits: the double may not be the quotient's
      {"12345678901.2345", true, false, 123456789012345u, 4, "12345678901.2345"},
  };
  for (const Plain& p : plains) {
    const std::optional<rt::index::PlainNumber> n = rt::index::plain_number(p.bytes);
    ASSERT_EQ(n.has_value(), p.plain) << '"' << p.bytes << '"';
    // A refused string has no parts, so the zeros in its row are only fillers.
    if (!n) continue;
    EXPECT_EQ(n->negative, p.negative) << p.bytes;
    EXPECT_EQ(n->digits, p.digits) << p.bytes;
    EXPECT_EQ(n->decimals, p.decimals) << p.bytes;
    EXPECT_EQ(n->text, p.text) << p.bytes;
  }
  // The length is given because a plain literal would end at its first NUL and arrive empty.
  EXPECT_TRUE(rt::index::plain_number(std::string_view("\0 42 \0", 6)).has_value()) << "NULs are blanks, as VAL has them";
}

}  // namespace

// Which filters get the note on "=": a character field, or an expression of
// one, compared with "=" against a constant text shorter than the field.
#include <gtest/gtest.h>

#include "app/job/filter_note.hpp"
#include "runtime/dbf/format.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

TEST(FilterNote, AnEqualsAgainstAShorterTextIsNoted) {
  dbftest::TableBuilder b;
  b.field("CITY", 'C', 20).field("CODE", 'C', 2).field("QTY", 'N', 5).field("DUE", 'D', 8);
  const std::string image = b.bytes();
  const rt::dbf::Layout layout = rt::dbf::read_layout(rt::dbf::ByteView(image, "T.DBF"), image.size(), "T.DBF");
  const struct {
    const char* filter;
    bool noted;
  } cases[] = {
      {"CITY = 'L'", true},
      {"CITY = ''", true},
      {"UPPER(CITY) = \"LEEDS\"", true},
      {"RECNO() > 3 .AND. TRIM(CITY) = 'X'", true},
      {"T->CITY = 'L'", true},                       // the field by the table's alias
      {"FIELD->CITY = 'L'", true},
      {"CITY == 'L'", false},                        // the whole value
      {"TRIM(UPPER(CITY)) == \"LEEDS\"", false},
      {"'L' = CITY", false},                         // the constant on the left
      {"CODE = 'AB'", false},                        // as long as the field
      {"CITY = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'", false},  // longer
      {"QTY = 5", false},                            // no text
      {"DTOS(DUE) = '2020'", false},                 // a date field, not a character one
      {"'L' $ CITY", false},
      {"NOSUCH = 'L'", false},                       // not a field of the table
      {"CITY =", false},                             // does not parse
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::compares_only_a_prefix(c.filter, layout), c.noted) << c.filter;
}

}  // namespace

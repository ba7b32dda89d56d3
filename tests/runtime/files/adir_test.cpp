// ADIR's DOS wildcards over a folder, and ASORT/AFILL on the lists it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "runtime/files/files.hpp"
#include "runtime/files/wildcard.hpp"
#include "runtime/lang/arrays.hpp"
#include "runtime/lang/error.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::Value;

// Elements that are not texts are shown by their type letter, so a slot ADIR left unfilled appears
// as <U> and cannot be mistaken for an empty name.
std::vector<std::string> texts(const Value& array) {
  std::vector<std::string> out;
  for (const Value& v : *array.array())
    out.push_back(v.is_text() ? v.text() : "<" + std::string(1, v.type()) + ">");
  return out;
}

// Case is ignored, ? stands for exactly one character and * for none or more. The pattern must
// cover the whole name, so x.dbf.bak does not match *.dbf. A final .* also accepts a name without
// a dot, as README.* does with readme. In *a*b*c* the letters must come in that order.
TEST(AdirTest, WildcardsMatchAsDosDid) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.dbf", "CUSTOMER.DBF", true},
      {"*.dbf", "orders.dbf", true},
      {"*.DBF", "Mixed.Dbf", true},
      {"*.dbf", "notes.txt", false},
      {"*.dbf", "x.dbf.bak", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "anything.at.all", true},
      {"CUST*.DBF", "customer.dbf", true},
      {"CUST*.DBF", "cust.dbf", true},
      {"C?ST.DBF", "cost.dbf", true},
      {"C?ST.DBF", "cst.dbf", false},
      {"???.dbf", "abc.dbf", true},
      {"???.dbf", "abcd.dbf", false},
      {"README.*", "readme", true},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*", "xxaxxcxxbxx", false},
      {"", "", true},
      {"*.dbf", ".dbf", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(rt::dbf::wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(AdirTest, ListsRegularFilesAsTheFolderSpellsThem) {
  dbftest::ScratchDir dir;
  for (const char* name : {"CUSTOMER.DBF", "orders.dbf", "Mixed.Dbf", "notes.txt", "README", ".hidden.dbf"})
    dir.write(name, "x");
  // Three entries whose names match but which differ in kind: a folder is left out, a link to a
  // regular file is listed under its own name, and a link to nothing is left out.
  ASSERT_EQ(::mkdir(dir.file("folder.dbf").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("orders.dbf", dir.file("link.dbf").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.dbf", dir.file("dangling.dbf").c_str()), 0);

  // Longer than the four matches, to show that the remaining slots stay NIL. The names come in
  // byte order, capitals before small letters.
  Value names = Value::array(10);
  EXPECT_EQ(rt::ADIR({dir.path() + "/*.dbf", names}).num(), 4);
  EXPECT_EQ(texts(names), (std::vector<std::string>{"CUSTOMER.DBF", "Mixed.Dbf", "link.dbf", "orders.dbf",
                                                    "<U>", "<U>", "<U>", "<U>", "<U>", "<U>"}));
  Value two = Value::array(2);
  EXPECT_EQ(rt::ADIR({dir.path() + "/*.DBF", two}).num(), 4);  // every match counted, two kept
  EXPECT_EQ(texts(two), (std::vector<std::string>{"CUSTOMER.DBF", "Mixed.Dbf"}));
  // The six are the four tables, notes.txt and README; the hidden file, the folder and the
  // dangling link do not count. A missing folder gives 0 like a folder without matches, whereas an
  // argument that is not a text is an error.
  EXPECT_EQ(rt::ADIR({dir.path() + "/*.*"}).num(), 6);
  EXPECT_EQ(rt::ADIR({dir.path() + "/nothing*"}).num(), 0);
  EXPECT_EQ(rt::ADIR({dir.file("missing") + "/*.dbf"}).num(), 0);
  EXPECT_THROW(rt::ADIR({1}), rt::Error);
}

TEST(AdirArrayTest, AsortOrdersTextsByBytesNumbersAndDates) {
  // The last word in order starts with byte C3, which must sort after b: bytes compare as
  // unsigned. The empty text comes first.
  Value words = Value::array({"b", "B", "a", "\xc3\xa9", "ab", "", "A"});
  rt::ASORT({words});
  EXPECT_EQ(texts(words), (std::vector<std::string>{"", "A", "B", "a", "ab", "b", "\xc3\xa9"}));

  // NaN is neither less nor greater than a number, which would break a sort built on plain <, so
  // it has a fixed place in front. It is checked apart because NaN does not equal itself.
  Value numbers = Value::array({3, -1.5, 10, 2, std::nan(""), 0});
  rt::ASORT({numbers});
  std::vector<double> got;
  for (const Value& v : *numbers.array()) got.push_back(v.num());
  EXPECT_TRUE(std::isnan(got[0]));
  EXPECT_EQ(std::vector<double>(got.begin() + 1, got.end()), (std::vector<double>{-1.5, 0, 2, 3, 10}));

  Value dates = Value::array({rt::Date{2451545}, rt::Date{}, rt::Date{2440588}});
  rt::ASORT({dates});
  EXPECT_EQ((*dates.array())[0].date().julian, 0);
  EXPECT_EQ((*dates.array())[2].date().julian, 2451545);

  // Values of different types are ordered by type first: NIL, logicals, numbers, dates, then
  // texts.
  Value mixed = Value::array({"x", 1, true, Value(), rt::Date{5}, false});
  rt::ASORT({mixed});
  std::string types;
  for (const Value& v : *mixed.array()) types += v.type();
  EXPECT_EQ(types, "ULLNDC");
}

TEST(AdirArrayTest, AsortAndAfillWorkOnAPart) {
  Value a = Value::array({"d", "c", "b", "a", "e"});
  // The arguments are the first element, counted from 1, and how many: elements 2 to 4 are sorted
  // while d and e stay. Without a count the sort runs to the end.
  rt::ASORT({a, 2, 3});
  EXPECT_EQ(texts(a), (std::vector<std::string>{"d", "a", "b", "c", "e"}));
  rt::ASORT({a, 4});
  EXPECT_EQ(texts(a), (std::vector<std::string>{"d", "a", "b", "c", "e"}));
  // A start past the end does nothing. A start below 1 and a huge count are brought within the
  // array, so the next call sorts all five.
  rt::ASORT({a, 99});
  rt::ASORT({a, -5, 1e300});
  EXPECT_EQ(texts(a), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  Value f = Value::array(5);
  rt::AFILL({f, "x"});
  EXPECT_EQ(texts(f), (std::vector<std::string>(5, "x")));
  rt::AFILL({f, "y", 2, 2});
  EXPECT_EQ(texts(f), (std::vector<std::string>{"x", "y", "y", "x", "x"}));
  rt::AFILL({f, "z", 4});
  EXPECT_EQ(texts(f), (std::vector<std::string>{"x", "y", "y", "z", "z"}));
  // A start past the end or a count of zero changes nothing and is no error.
  rt::AFILL({f, "w", 9, 3});
  rt::AFILL({f, "w", 1, 0});
  EXPECT_EQ(texts(f), (std::vector<std::string>{"x", "y", "y", "z", "z"}));
  EXPECT_THROW(rt::AFILL({"not an array", 1}), rt::Error);
  EXPECT_THROW(rt::ASORT({Value()}), rt::Error);
}

}  // namespace

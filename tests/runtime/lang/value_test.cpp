// Values and argument lists: type letters, references, missing arguments.
#include <gtest/gtest.h>

#include "runtime/lang/value.hpp"

namespace {

using rt::Args;
using rt::Value;

// Whole numbers and fractions share the letter N, while a memo stays apart from a plain text
// although both hold bytes.
TEST(ValueTest, TypeLetters) {
  struct {
    Value value;
    char letter;
  } cases[] = {
      {Value(), 'U'},          {Value("abc"), 'C'},          {Value(1.5), 'N'},
      {Value(7), 'N'},         {Value(rt::Date{2451545}), 'D'}, {Value(true), 'L'},
      {Value(rt::Memo{"m"}), 'M'}, {Value::array(2), 'A'},  {Value(rt::Block::native([](const Args&) { return Value(); })), 'B'},
  };
  for (auto& c : cases) EXPECT_EQ(c.value.type(), c.letter);
}

TEST(ValueTest, TextKeepsEveryByte) {
  // The length is passed because the literal alone would end at the NUL after "a", keeping one
  // byte of six.
  std::string bytes("a\0\r\n\xff\xb3", 6);
  Value v(bytes);
  EXPECT_EQ(v.text(), bytes);
  EXPECT_EQ(v.text().size(), 6u);
}

// Copying a Value copies its hold on the array, not the elements, so a write through b shows in a.
TEST(ValueTest, ArraysAreShared) {
  Value a = Value::array(1);
  Value b = a;
  (*b.array())[0] = Value("x");
  EXPECT_EQ((*a.array())[0].text(), "x");
}

// An index past the end and a negative one both read as nil, so a callee can look for an omitted
// argument without checking the count.
TEST(ArgsTest, CountAndMissingArgumentsReadAsNil) {
  Args args{Value(1), Value("two")};
  EXPECT_EQ(args.count(), 2);
  EXPECT_EQ(args[1].text(), "two");
  EXPECT_TRUE(args[2].is_nil());
  EXPECT_TRUE(args[-1].is_nil());
  EXPECT_EQ(Args{}.count(), 0);
}

TEST(ArgsTest, ReferenceArgumentReadsAndWritesTheCallersVariable) {
  Value filter("   ");
  Args args{Value(false), rt::ref(filter)};
  EXPECT_EQ(args[1].text(), "   ");
  EXPECT_EQ(args[1].type(), 'C');
  args.assign(1, Value("NAME = 'X'"));
  EXPECT_EQ(filter.text(), "NAME = 'X'");
  args.assign(0, Value(true));  // by value: nothing to write
  EXPECT_FALSE(args[0].logical());
}

// The target is v itself and not r, so one step from any depth of reference reaches the variable.
TEST(ArgsTest, ReferenceToAReferenceFollowsToTheVariable) {
  Value v(1);
  Value r = rt::ref(v);
  Value rr = rt::ref(r);
  EXPECT_EQ(rr.ref_target(), &v);
}

}  // namespace

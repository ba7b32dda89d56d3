// Fields found once per table, and the fast paths of the common filters: for
// every shape, record value, constant and code page below, an expression
// compiled with the fast paths gives what the general evaluator gives, value
// or error, and names are looked up once until the fields change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/expr/ast.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/expr/parser.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/runtime.hpp"

namespace {

using rt::Value;

// A current record of a few fields, found by slot (or, with slots off, only
// by name, as an access that keeps none), counting the lookups of names.
class SlotRecord : public rt::FieldAccess {
 public:
  struct Field {
    std::string name;
    char type;  // C N M L
    std::string bytes;
  };
  std::vector<Field> fields;
  bool slots = true;
  int lookups = 0;

  void changed() { fields_changed(); }
  Field& at(const std::string& name) {
    for (Field& f : fields)
      if (f.name == name) return f;
    throw std::logic_error("no field " + name);
  }
  // Puts `text` in character field `name`, blank-filled or cut to `width`.
  void put(const std::string& name, std::string text, std::size_t width) {
    text.resize(width, ' ');
    at(name).bytes = text;
  }

  std::optional<Value> field(std::string_view alias, std::string_view name) override {
    ++lookups;
    const std::optional<std::uint32_t> i = index(alias, name);
    if (!i) return std::nullopt;
    return value(*i);
  }
  bool assign_field(std::string_view, std::string_view, const Value&) override { return false; }
  Slot find_field(std::string_view alias, std::string_view name) override {
    if (!slots) return {};
    ++lookups;
    const std::optional<std::uint32_t> i = index(alias, name);
    if (!i) return {.kind = Slot::Kind::none};
    return {.kind = Slot::Kind::field, .index = *i};
  }
  Value slot_value(std::uint32_t i) override { return value(i); }
  std::optional<std::string_view> slot_text(std::uint32_t i) override {
    if (fields[i].type != 'C') return std::nullopt;
    return std::string_view(fields[i].bytes);
  }

 private:
  std::optional<std::uint32_t> index(std::string_view alias, std::string_view name) const {
    if (!alias.empty() && alias != "REC") return std::nullopt;
    for (std::uint32_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) return i;
    return std::nullopt;
  }
  Value value(std::uint32_t i) const {
    const Field& f = fields[i];
    switch (f.type) {
      case 'N': return Value::number(std::strtod(f.bytes.c_str(), nullptr), 8, 2);
      case 'M': return Value(rt::Memo{f.bytes});
      case 'L': return Value(f.bytes == "T");
      default: return Value(f.bytes);
    }
  }
};

constexpr std::size_t notes_width = 12;
constexpr std::size_t wide_width = 40;  // past the sixteen bytes upper-cased at once

class ExprFastTest : public ::testing::Test {
 protected:
  ExprFastTest() {
    record.fields = {{"NOTES", 'C', std::string(notes_width, ' ')},
                     {"WIDE", 'C', std::string(wide_width, ' ')},
                     {"CITY", 'C', "Leeds "},
                     {"AMOUNT", 'N', "   12.50"},
                     {"MEMO", 'M', "STREET"},
                     {"ACTIVE", 'L', "T"}};
  }
  rt::RuntimeScope scope;
  SlotRecord record;
  rt::Current<rt::FieldAccess> fields_{record};
};

// A value or an error, as a text to compare.
std::string outcome(const rt::Expression& expression) {
  try {
    const Value v = expression.evaluate();
    if (v.is_logical()) return v.logical() ? "T" : "F";
    return std::string("value of type ") + v.type();
  } catch (const rt::Error& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.description();
  }
}
std::string outcome(const std::string& source, bool fast) {
  return outcome(rt::Expression(source, {.fast_paths = fast}));
}

// The text as a constant of the language.
std::string quoted(const std::string& text) {
  return text.find('\'') == std::string::npos ? "'" + text + "'" : "\"" + text + "\"";
}

// `shape` with {F} replaced by the field's name and {K} by the constant.
std::string instance(std::string shape, const std::string& constant, const std::string& field) {
  for (std::size_t at; (at = shape.find("{F}")) != std::string::npos;) shape.replace(at, 3, field);
  for (std::size_t at; (at = shape.find("{K}")) != std::string::npos;) shape.replace(at, 3, quoted(constant));
  return shape;
}

std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The shapes the fast paths take, and some they combine: {K} is a text
// constant, {F} the field NOTES.
const char* const fast_shapes[] = {
    "{K} $ {F}",
    "{K} $ UPPER({F})",
    "{F} = {K}",
    "UPPER({F}) = {K}",
    "{F} == {K}",
    "UPPER({F}) == {K}",
    "{K} = {F}",
    "{K} = UPPER({F})",
    "{K} == UPPER({F})",
    "{F} != {K}",
    "UPPER({F}) <> {K}",
    "{F} < {K}",
    "{F} <= {K}",
    "UPPER({F}) > {K}",
    "UPPER({F}) >= {K}",
    "{F} $ {K}",
    "UPPER({F}) $ {K}",
    "UPPER({F}) $ {F}",
    "{K} $ {K}",
    "UPPER({F}) = UPPER({F})",
    ".NOT. {K} $ UPPER({F})",
    "!({F} = {K})",
    "{K} $ UPPER({F}) .AND. {F} = {K}",
    "{K} $ {F} .OR. UPPER({F}) == {K}",
    "{K} $ UPPER(REC->{F})",
    "FIELD->{F} = {K}",
    "{K} $ UPPER({F}) .AND. .NOT. UPPER({F}) = {K} .OR. {K} $ {F}",
};

// Field values (blank-filled or cut to the field's width), and constants.
// The bytes above 0x7F are CP1252: E9 é, C9 É, 9A š, 8A Š, DF ß, FF ÿ.
const char* const record_values[] = {
    "the edges: `abcdefghijklmnopqrstuvwxyz{|}~@[\\]^_",
    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
    "\xE9" "aaaaaaaaaaaaaaaaaaaaaaaaa street",
    "aaaaaaaaaaaaaaa\xE9" "aaaaaaaaaaaaaaaaaaaaaaa\xE9",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xE9",
    "Deliver to 14 High Street before noon, or the Street door",
    "\xD5stanbul",  "in Istanbul",  "istanbul",
    "",             "            ", "STREET",       "street",       "Street Lane",  "Main Street",
    "Old STREET",   "xxxxxxSTREET", "StreetStreet", "sTrEeT",       "STREETSTREETSTREET",
    "Caf\xE9 Street", "\xE9t\xE9",  "CAF\xC9",      "caf\xE9",      "S",            "s",
    "\xDF\x9A\xFF", "\x9A" "s" "S", "LEEDS",        "Leeds",        "LEEDS Road",   "LEED",
    "  STREET",     "STRE ET",      "stree",
    // UTF-8 letters (é, É, ß, ş, Ж), and a GB2312 character whose second byte is 'S'
    "caf\xC3\xA9 \xC3\x89t\xC3\xA9 stra\xC3\x9F" "e", "\xC5\x9F" "street \xD0\x96", "\xB0\x53T \xB0\x53TREET",
};
const char* const constants[] = {
    "",         " ",        "STREET",  "STREET ",       "street",  "Street",       "S",
    "s",        "LEEDS",    "LEEDS       ", "LEEDS        X", "STREETSTREETSTREET", "CAF\xC9", "caf\xE9",
    "\xC9",     "\x8A",     "\x9A",    "ET",            "T  ",     "            ", "STREET      ",
    "THE EDGES: `ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~@[\\]^_", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
    "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "\xC9" "AAAAAAAAAAAAAAAAAAAAAAAAA STREET",
    "AAAAAAAAAAAAAAA\xC9" "AAAAAAAAAAAAAAAAAAAAAAA\xC9", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\xE9",
    "DELIVER TO 14 HIGH STREET BEFORE NOON, O",
    "ISTANBUL", "I",
};
// CP850 upper-cases three bytes to I: I, i and D5, the dotless i.
const char* const pages[] = {"CP437", "CP1252", "ISO-8859-1", "CP850", "UTF-8", "CP936"};

TEST_F(ExprFastTest, EveryShapeGivesTheGeneralEvaluatorsVerdict) {
  int differences = 0;
  for (const auto& [field, width] : {std::pair<const char*, std::size_t>{"NOTES", notes_width}, {"WIDE", wide_width}}) {
    for (const char* shape : fast_shapes) {
      for (const char* constant : constants) {
        const std::string source = instance(shape, constant, field);
        const rt::Expression fast(source), general(source, {.fast_paths = false});
        for (const char* page : pages) {
          rt::set_text_page(rt::CodePage(page));
          for (const char* value : record_values) {
            record.put(field, value, width);
            const std::string expected = outcome(general);
            const std::string got = outcome(fast);
            if (got != expected && ++differences <= 20) {
              ADD_FAILURE() << page << ", " << field << " '" << shown(value) << "': " << shown(source) << " gives "
                            << got << " with the fast paths, " << expected << " without";
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// The text at every offset of a value, from its start to its very end, on
// both sides of each sixteen bytes the fast path upper-cases at once.
TEST_F(ExprFastTest, TextIsFoundAtEveryOffsetOfAValue) {
  for (const char* page : {"CP437", "UTF-8"}) {
    rt::set_text_page(rt::CodePage(page));
    for (const char* needle : {"st", "ST"}) {
      for (std::size_t at = 0; at + 2 <= wide_width; ++at) {
        std::string value(wide_width, 'x');
        value.replace(at, 2, needle);
        record.put("WIDE", value, wide_width);
        for (const char* filter : {"'ST' $ UPPER(WIDE)", "'st' $ WIDE", "'ST' $ WIDE"}) {
          const std::string general = outcome(filter, false);
          EXPECT_EQ(outcome(filter, true), general) << page << ", " << needle << " at " << at << ": " << filter;
          if (std::string_view(filter) == "'ST' $ UPPER(WIDE)") {
            EXPECT_EQ(general, "T") << needle << " at " << at;
          }
        }
      }
    }
  }
}

// A text whose only S stands at one offset, followed by an x, among t's: a
// search that took any other offset for the S would find a T after it. Each
// offset of both eight-byte halves of every sixteen bytes searched at once
// is the S's in turn; the verdict is F at each, and T with a t after the S.
TEST_F(ExprFastTest, TheOnlySIsFoundWhereItIsAndNowhereElse) {
  for (const char* page : {"CP437", "UTF-8"}) {
    rt::set_text_page(rt::CodePage(page));
    for (std::size_t at = 0; at < wide_width; ++at) {
      for (const char after : {'x', 't'}) {
        std::string value(wide_width, 't');
        value[at] = 'S';
        if (at + 1 < wide_width) value[at + 1] = after;
        record.put("WIDE", value, wide_width);
        const std::string want = after == 't' && at + 1 < wide_width ? "T" : "F";
        const std::string general = outcome("'ST' $ UPPER(WIDE)", false);
        ASSERT_EQ(general, want) << page << ", " << value;
        EXPECT_EQ(outcome("'ST' $ UPPER(WIDE)", true), want) << page << ", " << value;
      }
    }
  }
}

// Both ways against verdicts worked out by hand: the rules themselves.
TEST_F(ExprFastTest, VerdictsOfTheCommonFilters) {
  struct Case {
    const char* page;
    const char* notes;
    const char* filter;
    const char* verdict;
  } cases[] = {
      {"CP437", "Main street", "'STREET' $ UPPER(NOTES)", "T"},
      {"CP437", "Main street", "'STREET' $ NOTES", "F"},
      {"CP437", "Main street", "'street' $ UPPER(NOTES)", "F"},
      {"CP437", "xxxxxxSTREET", "'STREET' $ NOTES", "T"},    // at the very end
      {"CP437", "STREETSTREETSTREET", "'STREETSTREETS' $ NOTES", "F"},  // cut to 12 bytes
      {"CP437", "STREETSTREETSTREET", "'TSTREET' $ NOTES", "T"},
      {"CP437", "Leeds", "'' $ NOTES", "F"},                 // the empty text occurs nowhere
      {"CP1252", "caf\xE9", "'CAF\xC9' $ UPPER(NOTES)", "T"},  // é to É
      {"CP1252", "\x9A", "UPPER(NOTES) = '\x8A'", "T"},        // š to Š
      {"ISO-8859-1", "\xFF", "UPPER(NOTES) = '\xFF'", "T"},    // ÿ stays: no Ÿ in the page
      {"CP1252", "LEEDS", "NOTES = 'LEEDS'", "T"},             // the field's trailing blanks cut off
      {"CP1252", "LEEDS", "NOTES == 'LEEDS'", "F"},            // == takes them into account
      {"CP1252", "LEEDS", "NOTES == 'LEEDS       '", "T"},
      {"CP1252", "LEEDS", "NOTES = 'LEEDS        X'", "F"},    // a constant longer than the field
      {"CP1252", "LEEDS", "NOTES = ''", "T"},                  // the empty text equals anything
      {"CP1252", "LEEDS", "'LEEDS' = NOTES", "F"},             // the left side shorter
      {"CP1252", "LEEDS", "'LEEDS       ' = NOTES", "T"},
      {"CP1252", "LEED", "NOTES = 'LEEDS'", "F"},
      {"CP1252", "Leeds", "UPPER(NOTES) = 'LEEDS'", "T"},
      {"CP1252", "Leeds", "NOTES != 'LEEDS'", "T"},
      {"CP1252", "Leeds", ".NOT. 'EE' $ UPPER(NOTES)", "F"},
      // On double-byte pages text is found only where characters start:
      // 慕 (C4 BD) is not in 澳健 (B0 C4 BD A1), M not in 台北縣永和 (…A9 4D).
      {"CP936", "\xB0\xC4\xBD\xA1", "'\xC4\xBD' $ NOTES", "F"},
      {"CP936", "x\xC4\xBDy", "'\xC4\xBD' $ NOTES", "T"},
      {"CP936", "\xB0\xC4\xBD\xA1", "'\xC4\xBD' $ UPPER(NOTES)", "F"},
      {"CP950", "\xA5\x78\xA5\x5F\xBF\xA4\xA5\xC3\xA9\x4D", "'M' $ NOTES", "F"},
      {"CP950", "\xA5\x78\xA5\x5F\xBF\xA4\xA5\xC3\xA9\x4D", "'M' $ UPPER(NOTES)", "F"},
      {"CP950", "\xA5\x78M", "'M' $ NOTES", "T"},
      {"UTF-8", "caf\xC3\xA9", "'\xA9' $ NOTES", "F"},  // a continuation byte is no character
      // In UTF-8 upper case keeps each character's length: ſ (C5 BF) does not
      // become S, and a broken character before the text does not hide it.
      {"UTF-8", "\xC5\xBFtreet", "'STREET' $ UPPER(NOTES)", "F"},
      {"UTF-8", "\xC3street", "'STREET' $ UPPER(NOTES)", "T"},
      {"UTF-8", "\xE2\x82street", "'STREET' $ UPPER(NOTES)", "T"},
      {"UTF-8", "stra\xC3\x9F" "e", "'STRA\xC3\x9F" "E' $ UPPER(NOTES)", "T"},
      {"CP1252", "\xC9" "COLE", "LOWER(NOTES) = '\xE9" "cole'", "T"},  // É to é
  };
  for (const Case& c : cases) {
    rt::set_text_page(rt::CodePage(c.page));
    record.put("NOTES", c.notes, notes_width);
    for (bool fast : {true, false})
      EXPECT_EQ(outcome(c.filter, fast), c.verdict)
          << c.page << ", NOTES '" << shown(c.notes) << "': " << shown(c.filter) << (fast ? "" : " (general)");
  }
}

// The page can change between two evaluations of one compiled expression.
TEST_F(ExprFastTest, UpperCaseFollowsTheTextPageOfEachEvaluation) {
  const rt::Expression filter("'CAF\xC9' $ UPPER(NOTES)");
  record.put("NOTES", "caf\xE9", notes_width);
  const struct {
    const char* page;
    bool verdict;
  } turns[] = {{"CP1252", true}, {"CP437", false}, {"ISO-8859-1", true}, {"UTF-8", false}, {"CP1252", true}};
  for (const auto& turn : turns) {
    rt::set_text_page(rt::CodePage(turn.page));
    EXPECT_EQ(filter.evaluate().logical(), turn.verdict) << turn.page;
  }
}

TEST_F(ExprFastTest, ErrorsStayTheGeneralEvaluatorsErrors) {
  rt::memvars().assign("VNUM", Value(7));
  const char* const sources[] = {
      "'A' $ NOSUCH",       "NOSUCH = 'A'",        "'A' $ UPPER(NOSUCH)", "'A' $ AMOUNT",
      "AMOUNT = 'A'",       "UPPER(AMOUNT) = 'A'", "'A' $ UPPER(AMOUNT)", "'A' $ ACTIVE",
      "'A' $ VNUM",         "UPPER(VNUM) == 'A'",  "'A' $ OTHER->NOTES",  "OTHER->NOTES = 'A'",
      "'A' $ NOTES .AND. AMOUNT", "'Z' $ NOTES .OR. 'A' $ AMOUNT", ".NOT. 'A' $ AMOUNT",
  };
  record.put("NOTES", "A", notes_width);
  for (const char* source : sources) {
    const std::string general = outcome(source, false);
    EXPECT_EQ(general.rfind("error ", 0), 0u) << source << ": " << general;
    EXPECT_EQ(outcome(source, true), general) << source;
  }
}

TEST_F(ExprFastTest, NamesThatAreNotCharacterFieldsTakeTheGeneralWay) {
  rt::memvars().assign("VTEXT", Value("a STREET"));
  rt::memvars().assign("NOTES", Value("variable STREET"));  // hidden by the field
  record.put("NOTES", "none", notes_width);
  const struct {
    const char* source;
    const char* verdict;
  } cases[] = {
      {"'STREET' $ UPPER(VTEXT)", "T"}, {"'STREET' $ VTEXT", "T"},   {"VTEXT = 'a S'", "T"},
      {"'STREET' $ NOTES", "F"},        {"'STREET' $ M->NOTES", "T"}, {"'STREET' $ MEMO", "T"},
      {"'STREET' $ UPPER(MEMO)", "T"},  {"MEMO = 'STR'", "T"},        {"VTEXT $ UPPER(NOTES)", "F"},
  };
  for (const auto& c : cases)
    for (bool fast : {true, false}) EXPECT_EQ(outcome(c.source, fast), c.verdict) << c.source << fast;

  // Without the field, the name is the variable again, in an expression
  // compiled while the field was there too.
  const rt::Expression fast("'STREET' $ NOTES"), general("'STREET' $ NOTES", {.fast_paths = false});
  EXPECT_FALSE(fast.evaluate().logical());
  EXPECT_FALSE(general.evaluate().logical());
  record.fields.erase(record.fields.begin());
  record.changed();
  EXPECT_TRUE(fast.evaluate().logical());
  EXPECT_TRUE(general.evaluate().logical());
}

TEST_F(ExprFastTest, AnAccessWithoutSlotsIsAskedByNameEveryTime) {
  record.slots = false;
  record.put("NOTES", "Main street", notes_width);
  for (bool fast : {true, false}) {
    const rt::Expression filter("'STREET' $ UPPER(NOTES) .AND. CITY = 'Leeds'", {.fast_paths = fast});
    record.lookups = 0;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(filter.evaluate().logical());
    EXPECT_EQ(record.lookups, 20) << fast;
  }
}

// A value as a text to compare.
std::string text_of(const Value& v) { return v.is_logical() ? (v.logical() ? "T" : "F") : v.text(); }

TEST_F(ExprFastTest, NamesAreLookedUpOncePerGenerationOfTheFields) {
  record.put("NOTES", "Main street", notes_width);
  // Each reads two names.
  const char* const sources[] = {"'STREET' $ UPPER(NOTES) .AND. CITY = 'Leeds'", "TRIM(NOTES) + CITY",
                                 "IIF(ACTIVE, NOTES, CITY)"};
  for (const char* source : sources) {
    for (bool fast : {true, false}) {
      SCOPED_TRACE(std::string(source) + (fast ? "" : " (general)"));
      const rt::Expression e(source, {.fast_paths = fast});
      record.lookups = 0;
      const std::string first = text_of(e.evaluate());
      for (int i = 0; i < 10; ++i) EXPECT_EQ(text_of(e.evaluate()), first);
      EXPECT_EQ(record.lookups, 2);
      // The fields change places: each name is looked up again, once, and
      // reads its own field still.
      std::swap(record.fields[0], record.fields[1]);
      record.changed();
      record.lookups = 0;
      for (int i = 0; i < 10; ++i) EXPECT_EQ(text_of(e.evaluate()), first);
      EXPECT_EQ(record.lookups, 2);
      std::swap(record.fields[0], record.fields[1]);
      record.changed();
    }
  }
}

// Another access made current (another table engine, another run) is another
// generation: its own slots are found.
TEST_F(ExprFastTest, AnotherAccessReadsItsOwnFields) {
  record.put("NOTES", "Main street", notes_width);
  SlotRecord other;
  other.fields = {{"CITY", 'C', "York  "}, {"NOTES", 'C', "no match    "}};
  for (bool fast : {true, false}) {
    const rt::Expression filter("'STREET' $ UPPER(NOTES) .OR. CITY = 'York'", {.fast_paths = fast});
    EXPECT_TRUE(filter.evaluate().logical());
    {
      rt::Current<rt::FieldAccess> now(other);
      EXPECT_TRUE(filter.evaluate().logical());
      other.at("CITY").bytes = "Hull  ";
      EXPECT_FALSE(filter.evaluate().logical());
      other.at("NOTES").bytes = "High STREET ";
      EXPECT_TRUE(filter.evaluate().logical());
    }
    record.put("NOTES", "Main road", notes_width);
    EXPECT_FALSE(filter.evaluate().logical()) << fast;
    record.put("NOTES", "Main street", notes_width);
    other.at("CITY").bytes = "York  ";
    other.at("NOTES").bytes = "no match    ";
  }
}

TEST_F(ExprFastTest, TheFastPathsAreChosenForTheirShapesOnly) {
  const struct {
    const char* source;
    bool fast;
  } cases[] = {
      {"'STREET' $ UPPER(NOTES)", true},
      {"CITY = 'LEEDS'", true},
      {"UPPER(CITY) == 'LEEDS'", true},
      {"'A' $ NOTES .AND. .NOT. CITY = 'X'", true},
      {"FIELD->CITY < 'M'", true},
      {"'A' $ TRIM(NOTES)", false},
      {"UPPER(CITY, 1) = 'A'", false},
      {"CITY + 'A' = 'B'", false},
      {"1 = AMOUNT", false},
      {"'&VTEXT' $ NOTES", false},  // a text with a macro in it
      {"'A' $ NOTES .AND. AMOUNT > 1", false},
      {"M->VTEXT = 'A'", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::expr::parse(c.source)->root->fast, c.fast) << c.source;
    EXPECT_FALSE(rt::expr::parse(c.source, false)->root->fast) << c.source;
  }
  // A block's parameter hides the field of its name.
  EXPECT_FALSE(rt::expr::parse("{|NOTES| 'A' $ NOTES}")->root->kids[0]->fast);
  EXPECT_TRUE(rt::expr::parse("{|X| 'A' $ NOTES}")->root->kids[0]->fast);
}

}  // namespace

// Saved-variables files: each entry type, the two ways a file ends, damaged and
// truncated files (nothing restored), and where __MRESTORE puts the variables.
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "runtime/lang/error.hpp"
#include "runtime/lang/memfile.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using rt::Value;

// Builds a saved-variables file byte by byte.
struct MemBuilder {
  // The saved file grows here in call order. Every method but header and le_double returns the
  // builder itself, so a whole file can be written as one chain ending in .bytes.
  std::string bytes;

  // Lays out the 32-byte header that comes before each value: name from byte 0, type at byte 11,
  // and two bytes at 16 and 17. Those two mean different things by type: the low and high byte of
  // the length for a text, width and decimals for a number.
  std::string header(std::string_view name, char type, bool high_bit, unsigned char b16, unsigned char b17) {
    std::string h(32, '\0');
    // The count replaced equals the count inserted, so h stays 32 bytes long. An 11-byte name
    // fills the field right up to the type byte, leaving no NUL after it.
    h.replace(0, std::min<std::size_t>(name.size(), 11), name.substr(0, 11));
    // With the high bit set, 'C' (0x43) is stored as 0xC3.
    h[11] = static_cast<char>(high_bit ? (static_cast<unsigned char>(type) | 0x80) : type);
    h[16] = static_cast<char>(b16);
    h[17] = static_cast<char>(b17);
    return h;
  }
  static std::string le_double(double d) {
    auto bits = std::bit_cast<std::uint64_t>(d);
    std::string out;
    // Shifting the bits out lowest byte first gives the same file on any host byte order. For 1.0
    // that is six zero bytes, then F0 and 3F.
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
  }
  MemBuilder& text(std::string_view name, std::string_view value, bool high = true) {
    // The stored length counts the final NUL, so "N/BG,N/W" with its 8 characters is stored as 9.
    std::size_t n = value.size() + 1;
    bytes += header(name, 'C', high, n & 0xFF, n >> 8);
    bytes += value;
    bytes += '\0';
    return *this;
  }
  MemBuilder& number(std::string_view name, double value, int width = 10, int decimals = 0, bool high = true) {
    bytes += header(name, 'N', high, static_cast<unsigned char>(width), static_cast<unsigned char>(decimals));
    bytes += le_double(value);
    return *this;
  }
  MemBuilder& date(std::string_view name, double julian, bool high = true) {
    bytes += header(name, 'D', high, 8, 0);
    bytes += le_double(julian);
    return *this;
  }
  // The flag is a raw byte rather than a bool, so that a test can also store a value such as 2,
  // which the parser has to refuse.
  MemBuilder& logical(std::string_view name, unsigned char flag, bool high = true) {
    bytes += header(name, 'L', high, 1, 0);
    bytes += static_cast<char>(flag);
    return *this;
  }
  MemBuilder& end() {
    bytes += '\x1A';
    return *this;
  }
};

TEST(ParseMem, ReadsEachTypeWithOrWithoutTheHighBit) {
  for (bool high : {true, false}) {
    auto entries = rt::parse_mem(MemBuilder{}
                                     .text("C_POPCOL", "N/BG,N/W", high)
                                     .number("C_SHADATT", 7.5, 5, 1, high)
                                     .date("WHEN", 2451545, high)
                                     .date("NEVER", 0, high)
                                     .logical("C_XPLODE", 1, high)
                                     .logical("OFF", 0, high)
                                     .end()
                                     .bytes);
    ASSERT_TRUE(entries) << high;
    // This must stop the test on a mismatch, because the lines below index entries 0 to 5
    // directly.
    ASSERT_EQ(entries->size(), 6u);
    auto& e = *entries;
    EXPECT_EQ(e[0].first, "C_POPCOL");
    EXPECT_EQ(e[0].second.text(), "N/BG,N/W");
    EXPECT_EQ(e[1].second.num(), 7.5);
    EXPECT_EQ(e[1].second.number().width, 5);
    EXPECT_EQ(e[1].second.number().decimals, 1);
    EXPECT_EQ(e[2].second.date().julian, 2451545);
    // A stored day number of 0 is not damage: it reads back as the empty date.
    EXPECT_TRUE(e[3].second.date().empty());
    EXPECT_TRUE(e[4].second.logical());
    EXPECT_FALSE(e[5].second.logical());
  }
}

TEST(ParseMem, EndsAtTheEndMarkOrAtTheEndOfTheBytes) {
  std::string body = MemBuilder{}.text("A", "x").bytes;
  // In the third file the junk follows the end mark and must be ignored. Read as an entry, it
  // would be shorter than a header and so count as damage. The last file, with no bytes at all, is
  // valid and holds nothing.
  for (const std::string& file : {body, body + "\x1A", body + "\x1A" "trailing junk", std::string()}) {
    auto entries = rt::parse_mem(file);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), file.empty() ? 0u : 1u);
  }
  EXPECT_EQ(rt::parse_mem("\x1A")->size(), 0u);
}

TEST(ParseMem, TextKeepsEveryByteBeforeItsFinalNul) {
  // The explicit length 4 is needed because building the string from the literal alone would stop
  // at the inner NUL. The entry stores length 5, and only its last byte is dropped on reading.
  std::string value("a\0b\xDA", 4);
  auto entries = rt::parse_mem(MemBuilder{}.text("T", value).bytes);
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)[0].second.text(), value);
}

TEST(ParseMem, TruncationAnywhereInsideAnEntryIsDamage) {
  MemBuilder b;
  b.text("FIRST", "W/B");
  // The header takes 32 bytes and "W/B" with its NUL takes 4, so the first entry ends at 36. The
  // second adds 32 + 8 and ends at 76.
  std::size_t first_end = b.bytes.size();
  b.number("SECOND", 3);
  std::size_t second_end = b.bytes.size();
  b.end();
  // Starts at 1 because zero bytes are a valid empty file, and stops before the full size, so the
  // last cut (76) removes just the end mark. In the checks below, 99 is a count that no cut can
  // give, so a refused file fails the comparison instead of being dereferenced.
  for (std::size_t cut = 1; cut < b.bytes.size(); ++cut) {
    auto entries = rt::parse_mem(std::string_view(b.bytes).substr(0, cut));
    // A cut between two entries reads as a shorter file; anywhere else it is damage.
    if (cut == first_end)
      EXPECT_EQ(entries ? entries->size() : 99u, 1u) << cut;
    else if (cut == second_end)
      EXPECT_EQ(entries ? entries->size() : 99u, 2u) << cut;
    else
      EXPECT_FALSE(entries) << "cut at " << cut;
  }
}

TEST(ParseMem, BadNamesAreDamage) {
  const std::string names[] = {
      "",                      // no name
      "1ABC",                  // digit first
      "A-B",                   // not an identifier character
      "ELEVENCHARS",           // 11 characters leave no room for the NUL
      std::string("\xC1" "BC"),  // not ASCII
      std::string("A B"),
  };
  // The rest of each entry is a valid logical, so the name alone can cause the refusal.
  for (const std::string& name : names) EXPECT_FALSE(rt::parse_mem(MemBuilder{}.logical(name, 1).bytes)) << name;
  // The accepted side of the rule: ten characters fit, an underscore may come first, and lower
  // case letters and later digits are allowed.
  auto ok = rt::parse_mem(MemBuilder{}.logical("_TEN_CHARS", 1).logical("x9_", 0).bytes);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].first, "_TEN_CHARS");
}

TEST(ParseMem, BadTypesAndValuesAreDamage) {
  // Eight zero bytes follow the header, so the file is refused for its type and not for lack of
  // data.
  auto with_type = [](char type) {
    MemBuilder b;
    b.bytes = b.header("V", type, true, 1, 0) + std::string(8, '\0');
    return b.bytes;
  };
  // Takes the declared length apart from the data, so the two can disagree. 300 is stored as 44
  // and 1, since 1 * 256 + 44 = 300.
  auto text_header = [](std::size_t length, std::string_view data) {
    MemBuilder b;
    b.bytes = b.header("T", 'C', true, length & 0xFF, length >> 8) + std::string(data);
    return b.bytes;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::string damaged[] = {
      with_type('M'),
      with_type('X'),
      with_type('\0'),
      text_header(0, ""),                       // a text needs at least its NUL
      text_header(3, std::string("abc", 3)),    // no final NUL
      text_header(300, std::string("ab\0", 3)),  // longer than the data
      MemBuilder{}.number("N", std::nan("")).bytes,
      MemBuilder{}.number("N", inf).bytes,
      MemBuilder{}.date("D", 2451545.5).bytes,
      MemBuilder{}.date("D", -1).bytes,
      MemBuilder{}.date("D", 1e12).bytes,
      MemBuilder{}.date("D", inf).bytes,
      MemBuilder{}.logical("L", 2).bytes,
      std::string(31, 'A'),                      // less than a header
  };
  for (const std::string& file : damaged) EXPECT_FALSE(rt::parse_mem(file));
}

class MRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/quorvan-mem-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string save(const std::string& bytes) const {
    std::string p = dir + "/SAVED.MEM";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned. Each call overwrites the same SAVED.MEM.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Keep scope above vars: members are initialised in the order declared, and rt::memvars() is
  // called while vars is being set up.
  rt::RuntimeScope scope;
  rt::Memvars& vars = rt::memvars();
  std::string dir;
};

TEST_F(MRestoreTest, AdditiveUpdatesPublicsAndMakesPrivatesOfTheCurrentRoutine) {
  vars.declare_public("C_POPCOL") = Value(false);
  vars.declare_public("KEPT") = Value("untouched");
  std::string file = save(MemBuilder{}.text("C_POPCOL", "R/G").number("EXTRA", 4).end().bytes);
  {
    // Stands for the routine that calls the restore. Its privates go away at the closing brace,
    // which is why the checks after the block see only publics.
    rt::PrivateFrame routine;
    EXPECT_TRUE(rt::__MRESTORE({file, true}).is_nil());
    EXPECT_EQ(vars.find("EXTRA")->num(), 4);
  }
  EXPECT_EQ(vars.find("C_POPCOL")->text(), "R/G");
  EXPECT_EQ(vars.find("KEPT")->text(), "untouched");
  EXPECT_EQ(vars.find("EXTRA"), nullptr);  // it was a private of the routine that restored it
}

TEST_F(MRestoreTest, NonAdditiveHidesNamesakesInsteadOfOverwritingThem) {
  vars.declare_public("C_POPCOL") = Value("N/W");
  std::string file = save(MemBuilder{}.text("C_POPCOL", "R/G").bytes);
  {
    rt::PrivateFrame routine;
    rt::__MRESTORE({file, false});
    // The restored value is a private laid over the public, so the old "N/W" shows again once the
    // frame closes.
    EXPECT_EQ(vars.find("C_POPCOL")->text(), "R/G");
  }
  EXPECT_EQ(vars.find("C_POPCOL")->text(), "N/W");
}

TEST_F(MRestoreTest, DamagedMissingOrOddFilesRestoreNothing) {
  vars.declare_public("FIRST") = Value("before");
  std::string whole = MemBuilder{}.text("FIRST", "after").number("SECOND", 2).end().bytes;
  // Drops the end mark and the last 3 bytes of SECOND's number. FIRST is still complete in this
  // file, so its value staying "before" shows that nothing is assigned until the whole file has
  // parsed.
  std::string cut = whole.substr(0, whole.size() - 4);
  fs::create_directory(dir + "/ADIR.MEM");
  for (const std::string& file : {save(cut), dir + "/MISSING.MEM", dir + "/ADIR.MEM", std::string("/dev/null/x")}) {
    EXPECT_NO_THROW(rt::__MRESTORE({file, true})) << file;
    EXPECT_EQ(vars.find("FIRST")->text(), "before") << file;
    EXPECT_EQ(vars.find("SECOND"), nullptr) << file;
  }
  EXPECT_FALSE(rt::restore_mem_file(save(cut), true));
  // The undamaged bytes do restore, so the refusals above come from the files and not from the
  // setup.
  EXPECT_TRUE(rt::restore_mem_file(save(whole), true));
  EXPECT_EQ(vars.find("FIRST")->text(), "after");
}

TEST_F(MRestoreTest, FileNameMustBeText) {
  EXPECT_THROW(rt::__MRESTORE({}), rt::Error);
}

}  // namespace

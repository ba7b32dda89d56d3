// INITSUP: the public settings in colour and monochrome, the working-directory
// test with its scratch file, and the colour file. Each test has a fresh
// runtime, its own temporary directories and its environment put back after.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/support/unprivileged.hpp"
#include "toolkit/settings.hpp"

namespace {

namespace fs = std::filesystem;
using rt::Value;

// Just enough of the saved-variables format for colour files: texts and numbers.
std::string mem_text(std::string_view name, std::string_view value) {
  // The record starts with a 32-byte header: the name from byte 0, the type at byte 11, the length
  // at byte 16. The zero fill also ends the name, so a name of up to 10 characters fits before the
  // type.
  std::string h(32, '\0');
  h.replace(0, name.size(), name);
  h[11] = static_cast<char>(0xC3);
  // The closing zero counts as part of the value, so "R/G" is stored with length 4 and the whole
  // record takes 32 + 4 = 36 bytes.
  h[16] = static_cast<char>(value.size() + 1);
  return h + std::string(value) + '\0';
}
std::string mem_number(std::string_view name, double value) {
  std::string h(32, '\0');
  h.replace(0, name.size(), name);
  h[11] = static_cast<char>(0xCE);
  h[16] = 10;
  auto bits = std::bit_cast<std::uint64_t>(value);
  // Writes the eight bytes of the double lowest first by shifting, so the result does not depend
  // on the byte order of the machine. Header and value make 40 bytes.
  for (int i = 0; i < 8; ++i) h += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return h;
}

class InitsupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LOCALPATH", "NETPATH"}) {
      const char* v = std::getenv(name);
      // The value is copied into a string before the variable is unset, since the pointer from
      // getenv need not survive that. An unset variable is kept as nullopt, so TearDown can tell
      // it from an empty one.
      saved_env.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    char old[PATH_MAX];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    saved_cwd = old;
    root = make_temp();
    // Without LOCALPATH the colour file is looked for in the current directory.
    cwd = root + "/cwd";
    // A directory of its own keeps a COLORS.MEM lying where the tests were started from being
    // picked up.
    fs::create_directory(cwd);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the temporary tree before it is deleted.
    EXPECT_EQ(::chdir(saved_cwd.c_str()), 0);
    for (auto& [name, value] : saved_env) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    std::error_code ignored;
    // Gives the owner full rights again so that remove_all can work on the read-only directory.
    // Most tests have no "ro", and the error for that is ignored.
    fs::permissions(root + "/ro", fs::perms::owner_all, ignored);
    fs::remove_all(root);
  }
  static std::string make_temp() {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/quorvan-initsup-XXXXXX";
    if (!::mkdtemp(pattern)) return {};
    return pattern;
  }
  std::string dir(const std::string& name) const {
    std::string d = root + "/" + name;
    fs::create_directory(d);
    return d;
  }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  Value& var(const char* name) {
    Value* v = rt::memvars().find(name);
    EXPECT_NE(v, nullptr) << name;
    static Value missing;
    return v ? *v : missing;
  }
  std::string text(const char* name) { return var(name).is_text() ? var(name).text() : "<not text>"; }

  rt::RuntimeScope scope;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env;
  std::string saved_cwd, root, cwd;
};

// Nine single bytes with the blank at the end included; they are compared as raw bytes, not as
// UTF-8 text.
const std::string frame_bytes = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";

TEST_F(InitsupTest, ColourScreenGetsTheColourDefaults) {
  EXPECT_EQ(toolkit::INITSUP({}).text(), "");
  rt::Memvars& vars = rt::memvars();
  for (const char* name : {"C_NORMCOL", "C_NORMMENU", "C_POPCOL", "C_POPMENU", "C_FRAME", "C_SHADATT", "C_SHADPOS",
                           "C_XPLODE", "_LOCALPATH", "_NETPATH", "_CHECKPRN", "_SUPERPRN", "QUERY_EXP", "_SUPERFUNC"})
    EXPECT_TRUE(vars.is_public(name)) << name;
  EXPECT_EQ(text("C_NORMCOL"), "W/B,GR+/R,,,W/N");
  EXPECT_EQ(text("C_NORMMENU"), "W/B,N/R,,,W/N");
  EXPECT_EQ(text("C_POPCOL"), "N/BG,N/W,,,BG+/N");
  EXPECT_EQ(text("C_POPMENU"), "N/BG,W+/N,,,BG+/N");
  EXPECT_EQ(text("C_FRAME"), frame_bytes);
  EXPECT_EQ(text("C_FRAME").size(), 9u);
  EXPECT_EQ(var("C_SHADATT").num(), 7);
  EXPECT_EQ(var("C_SHADPOS").num(), 1);
  EXPECT_TRUE(var("C_XPLODE").logical());
  EXPECT_EQ(text("_LOCALPATH"), "");
  EXPECT_EQ(text("_NETPATH"), "");
  EXPECT_TRUE(var("_CHECKPRN").logical());
  EXPECT_EQ(text("_SUPERPRN"), "LPT1");
  EXPECT_EQ(text("QUERY_EXP"), "");
  EXPECT_EQ(text("_SUPERFUNC"), "PROFESSIONAL VERSION 2.02");
}

TEST_F(InitsupTest, MonochromeScreenGetsTheMonochromeDefaults) {
  // No _SUPISCOLOR is declared here, so the display flag alone decides.
  rt::ui().color_display = false;
  toolkit::INITSUP({});
  EXPECT_EQ(text("C_NORMCOL"), "w/n,n/w,,,+w/n");
  EXPECT_EQ(text("C_NORMMENU"), "w/n,n/w,,,+w/n");
  EXPECT_EQ(text("C_POPCOL"), "n/w,+w/n,,,w/n");
  EXPECT_EQ(text("C_POPMENU"), "n/w,+w/n,,,w/n");
  EXPECT_EQ(text("C_FRAME"), frame_bytes);
  EXPECT_EQ(var("C_SHADATT").num(), 8);
  EXPECT_EQ(var("C_SHADPOS").num(), 1);
  EXPECT_TRUE(var("C_XPLODE").logical());
}

TEST_F(InitsupTest, SupiscolorDecidesWhenItIsALogicalPublic) {
  struct Case {
    std::optional<Value> supiscolor;
    bool display;
    int shadatt;
  };
  // A logical value wins over the display in both directions. The text "yes" is not a logical, so
  // the display's false decides and gives 8; with nothing declared, its true gives 7.
  const Case cases[] = {
      {Value(true), false, 7}, {Value(false), true, 8}, {Value("yes"), false, 8}, {std::nullopt, true, 7}};
  for (const Case& c : cases) {
    // Each case needs a runtime without settings, because a second INITSUP in the same one would
    // change nothing.
    rt::RuntimeScope fresh;
    rt::ui().color_display = c.display;
    // Ten characters count, so the eleven-letter name is the same variable.
    if (c.supiscolor) rt::memvars().declare_public("_SUPISCOLO") = *c.supiscolor;
    toolkit::INITSUP({});
    EXPECT_EQ(rt::memvars().find("C_SHADATT")->num(), c.shadatt) << c.display;
  }
}

TEST_F(InitsupTest, SecondCallChangesNothing) {
  toolkit::INITSUP({});
  // Values unlike the defaults, and a LOCALPATH set only after the first call, would both show if
  // the second call did its work again.
  var("C_SHADPOS") = Value(3);
  var("C_POPCOL") = Value("R/G");
  ::setenv("LOCALPATH", dir("later").c_str(), 1);
  toolkit::INITSUP({});
  EXPECT_EQ(var("C_SHADPOS").num(), 3);
  EXPECT_EQ(text("C_POPCOL"), "R/G");
  EXPECT_EQ(text("_LOCALPATH"), "");
}

TEST_F(InitsupTest, WritableDirectoriesGetATrailingSlashAndNoScratchFileLeft) {
  std::string local = dir("local");
  std::string net = dir("net");
  ::setenv("LOCALPATH", local.c_str(), 1);
  ::setenv("NETPATH", (net + "/").c_str(), 1);
  toolkit::INITSUP({});
  EXPECT_EQ(text("_LOCALPATH"), local + "/");
  EXPECT_EQ(text("_NETPATH"), net + "/");
  // The writing test creates a file in the directory, which must be gone again afterwards.
  EXPECT_TRUE(fs::is_empty(local));
  EXPECT_TRUE(fs::is_empty(net));
}

TEST_F(InitsupTest, ExistingScratchFileIsLeftAloneAndTheDirectoryStillCounts) {
  std::string local = dir("local");
  // The file has the very name INITSUP uses for its scratch file, so the directory has to be
  // tested without overwriting or deleting it.
  std::string scratch = local + "/@@@$$$.__$";
  write(scratch, "someone else's data");
  ::setenv("LOCALPATH", local.c_str(), 1);
  toolkit::INITSUP({});
  EXPECT_EQ(text("_LOCALPATH"), local + "/");
  std::ifstream in(scratch, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's data");
  EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 1);  // no probe left
}

TEST_F(InitsupTest, UnusableDirectoriesGiveAnEmptySetting) {
  std::string file = root + "/plain";
  write(file, "x");
  // Three ways to fail: no such path, a path that is not a directory, and a directory in which no
  // file can be created, not even by root.
  for (const std::string& path : {root + "/missing", file, std::string("/proc/self")}) {
    rt::RuntimeScope fresh;
    ::setenv("LOCALPATH", path.c_str(), 1);
    ::setenv("NETPATH", path.c_str(), 1);
    toolkit::INITSUP({});
    EXPECT_EQ(rt::memvars().find("_LOCALPATH")->text(), "") << path;
    EXPECT_EQ(rt::memvars().find("_NETPATH")->text(), "") << path;
  }
}

// Permission bits do not stop root: INITSUP runs as the user nobody there.
TEST_F(InitsupTest, ReadOnlyDirectoryGivesAnEmptySetting) {
  std::string ro = dir("ro");
  // Replaces all permission bits, leaving the owner able to list and enter the directory but not
  // to create files in it.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  ::setenv("LOCALPATH", ro.c_str(), 1);
  const testing_support::Unprivileged run = testing_support::run_unprivileged(root, [&](std::string& say) {
    toolkit::INITSUP({});
    // The setting is handed back through say, so a failure can show which path was accepted; the
    // return value 0 stands for the expected empty one.
    say = text("_LOCALPATH");
    return say.empty() ? 0 : 1;
  });
  EXPECT_TRUE(run.ok()) << "_LOCALPATH is \"" << run.said << "\"";
  EXPECT_TRUE(fs::is_empty(ro));
}

TEST_F(InitsupTest, ColourFileIsNotReadOnAMonochromeScreen) {
  std::string local = dir("local");
  // The file would change both settings on a colour screen, so the monochrome defaults below show
  // that it was passed over.
  write(local + "/COLORS.MEM", mem_text("C_POPCOL", "R/G") + mem_number("C_SHADATT", 9) + "\x1A");
  ::setenv("LOCALPATH", local.c_str(), 1);
  rt::memvars().declare_public("_SUPISCOLOR") = Value(false);
  toolkit::INITSUP({});
  EXPECT_EQ(text("C_POPCOL"), "n/w,+w/n,,,w/n");
  EXPECT_EQ(var("C_SHADATT").num(), 8);
}

TEST_F(InitsupTest, ColourFileReplacesWhatItHoldsAndLeavesTheRest) {
  std::string local = dir("local");
  write(local + "/COLORS.MEM",
        mem_text("C_POPCOL", "R/G") + mem_number("C_SHADATT", 9) + mem_text("STRAY", "x") + "\x1A");
  ::setenv("LOCALPATH", local.c_str(), 1);
  toolkit::INITSUP({});
  EXPECT_EQ(text("C_POPCOL"), "R/G");
  EXPECT_EQ(var("C_SHADATT").num(), 9);
  // Once a colour file is read, the settings of this group that it lacks become false and do not
  // fall back to their defaults; C_FRAME and C_SHADPOS keep theirs.
  for (const char* unset : {"C_NORMCOL", "C_NORMMENU", "C_POPMENU", "C_XPLODE"}) {
    ASSERT_TRUE(var(unset).is_logical()) << unset;
    EXPECT_FALSE(var(unset).logical()) << unset;
  }
  EXPECT_EQ(text("C_FRAME"), frame_bytes);
  EXPECT_EQ(var("C_SHADPOS").num(), 1);
  EXPECT_EQ(rt::memvars().find("STRAY"), nullptr);  // not a setting: gone with INITSUP's own frame
}

TEST_F(InitsupTest, ColourFileInTheCurrentDirectoryWithoutLocalpath) {
  // No \x1A follows the record here: a file that simply ends after a complete record is accepted
  // as well.
  write(cwd + "/COLORS.MEM", mem_text("C_NORMCOL", "B/W"));
  toolkit::INITSUP({});
  EXPECT_EQ(text("C_NORMCOL"), "B/W");
  EXPECT_FALSE(var("C_POPCOL").logical());
}

TEST_F(InitsupTest, DamagedColourFileGivesTheBuiltInDefaults) {
  std::string local = dir("local");
  std::string whole = mem_text("C_POPCOL", "R/G") + mem_number("C_SHADATT", 9);
  // Of 36 + 40 = 76 bytes 73 remain, so the number has 5 of its 8. The text record before it is
  // complete, yet it is not used either: a file counts as a whole or not at all.
  write(local + "/COLORS.MEM", whole.substr(0, whole.size() - 3));
  ::setenv("LOCALPATH", local.c_str(), 1);
  toolkit::INITSUP({});
  EXPECT_EQ(text("C_POPCOL"), "N/BG,N/W,,,BG+/N");
  EXPECT_EQ(var("C_SHADATT").num(), 7);
  EXPECT_TRUE(var("C_XPLODE").logical());
}

}  // namespace

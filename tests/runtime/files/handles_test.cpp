// Files by handle, file tests with wildcards, deletion and the environment,
// each in a fresh temporary directory and a fresh runtime.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/files/handles.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using rt::Args;
using rt::Value;

// Drives the runtime's file functions against real files, checking both the value returned and, in
// most failure cases, the DOS-style code that FERROR gives next. The fixture makes a new directory
// under /tmp before a test, holds a RuntimeScope while the test runs and removes the directory
// afterwards. Order matters: ferror() reports on the latest file call, so it is read straight
// after the call it judges. The environment and error-code tests at the end use no fixture, as
// they need neither a directory nor a handle.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/quorvan-files-XXXXXX";
    // A fatal failure here skips the test body. With dir still empty, path("f") would give "/f", a
    // file in the root directory.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    // The stream is a temporary, destroyed at the end of the statement, so the content is flushed
    // and the file closed before the caller goes on.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    // The {} is the end-of-stream iterator. A file that cannot be opened also reads as "", so an
    // empty result alone does not show that the file exists.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int ferror() { return static_cast<int>(rt::FERROR({}).num()); }

  rt::RuntimeScope scope;
  std::string dir;
};

TEST_F(FilesTest, FileFindsFilesButNotDirectories) {
  write("Data.DBF", "x");
  fs::create_directory(path("SUB.DBF"));
  EXPECT_TRUE(rt::FILE({path("Data.DBF")}).logical());
  EXPECT_FALSE(rt::FILE({path("data.dbf")}).logical());  // a plain name is taken as it is
  EXPECT_FALSE(rt::FILE({path("SUB.DBF")}).logical());
  EXPECT_FALSE(rt::FILE({path("missing")}).logical());
  // The explicit length 2 keeps the NUL and the x in the name. A lookup that stopped at the NUL
  // would find Data.DBF, which exists, and answer true.
  EXPECT_FALSE(rt::FILE({std::string(path("Data.DBF")) + std::string("\0x", 2)}).logical());
  EXPECT_FALSE(rt::FILE({""}).logical());
}

TEST_F(FilesTest, WildcardsMatchLikeDos) {
  write("Data.DBF", "x");
  write("readme", "x");
  fs::create_directory(path("SUB.DBF"));
  struct Case {
    const char* pattern;
    bool found;
  };
  // Case is ignored only once a wildcard is present. "README.*" finds "readme" although it has no
  // dot, while "READ.*" must match the whole base name and fails. "SUB*" fits only a directory, so
  // it finds nothing.
  const Case cases[] = {
      {"*.dbf", true},   {"DATA.???", true}, {"d?ta.DbF", true}, {"*.txt", false}, {"README.*", true}, {"READ.*", false},
      {"*.*", true},     {"r*e", true},      {"r*x", false},     {"SUB*", false},  {"??", false},
      {"*", true},       {"D*A*.D*F", true},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::FILE({path(c.pattern)}).logical(), c.found) << c.pattern;
  EXPECT_FALSE(rt::FILE({dir + "/nowhere/*.dbf"}).logical());
}

TEST_F(FilesTest, FcreateMakesOrTruncatesAndReportsSuccess) {
  write("old.txt", "previous content");
  int h = static_cast<int>(rt::FCREATE({path("old.txt")}).num());
  ASSERT_GE(h, 0);
  EXPECT_EQ(ferror(), 0);
  EXPECT_EQ(read(path("old.txt")), "");
  // The handle is a real file descriptor, so plain write() accepts it.
  ASSERT_EQ(::write(h, "abc", 3), 3);  // the handle is open for writing
  EXPECT_TRUE(rt::FCLOSE({h}).logical());
  EXPECT_EQ(ferror(), 0);
  EXPECT_EQ(read(path("old.txt")), "abc");
}

TEST_F(FilesTest, FcreatePermissionsFollowTheUmaskAndTheReadOnlyAttribute) {
  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test. With 022, group and others lose write permission, giving 0644 for the
  // plain file.
  mode_t old_mask = ::umask(022);
  int plain = static_cast<int>(rt::FCREATE({path("plain")}).num());
  int locked = static_cast<int>(rt::FCREATE({path("locked"), 1}).num());
  ::umask(old_mask);
  ASSERT_GE(plain, 0);
  ASSERT_GE(locked, 0);
  // Permissions are checked when a file is opened, so the handle that created the read-only file
  // can still write to it.
  EXPECT_EQ(::write(locked, "x", 1), 1);
  rt::FCLOSE({plain});
  rt::FCLOSE({locked});
  EXPECT_EQ(fs::status(path("plain")).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(path("locked")).permissions(), fs::perms(0444));
}

TEST_F(FilesTest, FcreateFailuresGiveDosCodes) {
  write("plain", "x");
  fs::create_directory(path("sub"));
  struct Case {
    std::string name;
    int code;
  };
  const Case cases[] = {
      {path("missing/f"), 2}, {path("plain/f"), 3}, {path("sub"), 5}, {"", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::FCREATE({c.name}).num(), -1) << c.name;
    EXPECT_EQ(ferror(), c.code) << c.name;
  }
}

TEST_F(FilesTest, CreateNewNeverTouchesAnExistingFile) {
  write("taken", "keep me");
  rt::FileTable& files = rt::files();
  EXPECT_EQ(files.create_new(path("taken")), -1);
  EXPECT_EQ(files.error(), 80);
  EXPECT_EQ(read(path("taken")), "keep me");
  // The link dangles: its target does not exist yet, so a create that followed links would make
  // the file there.
  fs::create_symlink(path("target"), path("link"));
  EXPECT_EQ(files.create_new(path("link")), -1);  // nor follows a link to make one
  EXPECT_FALSE(fs::exists(path("target")));
  int h = files.create_new(path("fresh"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.error(), 0);
  EXPECT_TRUE(files.close(h));
}

TEST_F(FilesTest, FcloseRefusesHandlesItDidNotOpen) {
  // This descriptor is open and valid but unknown to the table, so FCLOSE can refuse it only by
  // looking at what the table itself opened.
  int own = ::open(path("mine").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(own, 0);
  // 3.5 and 1e12 must be refused as they are. Truncating 3.5 would give 3, which may be somebody's
  // open descriptor.
  for (Value handle : {Value(0), Value(1), Value(2), Value(own), Value(-1), Value(3.5), Value(1e12)}) {
    EXPECT_FALSE(rt::FCLOSE({handle}).logical());
    EXPECT_EQ(ferror(), 6);
  }
  // F_GETFD returns -1 for a closed descriptor, which makes it a test for being open that changes
  // nothing.
  EXPECT_NE(::fcntl(own, F_GETFD), -1) << "a descriptor the table never opened was closed";
  EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFD), -1);
  ::close(own);

  int h = static_cast<int>(rt::FCREATE({path("f")}).num());
  EXPECT_TRUE(rt::FCLOSE({h}).logical());
  EXPECT_FALSE(rt::FCLOSE({h}).logical());  // not twice
  EXPECT_EQ(ferror(), 6);
}

TEST_F(FilesTest, FeraseDeletesFilesOnly) {
  write("gone", "x");
  fs::create_directory(path("sub"));
  EXPECT_EQ(rt::FERASE({path("gone")}).num(), 0);
  EXPECT_EQ(ferror(), 0);
  EXPECT_FALSE(fs::exists(path("gone")));
  EXPECT_EQ(rt::FERASE({path("gone")}).num(), -1);
  EXPECT_EQ(ferror(), 2);
  EXPECT_EQ(rt::FERASE({path("sub")}).num(), -1);
  EXPECT_EQ(ferror(), 5);
  EXPECT_TRUE(fs::is_directory(path("sub")));
}

TEST_F(FilesTest, NamesThatAreNotTextAreArgumentErrors) {
  for (auto fn : {rt::FILE, rt::FCREATE, rt::FERASE, rt::GETE, rt::FCLOSE}) {
    try {
      // FCLOSE gets the text "3", which must not be converted to a number; the other routines get
      // no argument at all.
      fn(fn == rt::FCLOSE ? Args{"3"} : Args{});
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::argument) << e.what();
    }
  }
}

TEST(Environment, GeteReadsVariablesAndEmptyWhenUnset) {
  const char* name = "QUORVAN_FILES_TEST_VAR";
  ASSERT_EQ(::setenv(name, "some value", 1), 0);
  EXPECT_EQ(rt::GETE({name}).text(), "some value");
  // "NAME=some" is not a name; getenv could otherwise match it against the entry.
  EXPECT_EQ(rt::GETE({std::string(name) + "=some"}).text(), "");
  ::unsetenv(name);
  EXPECT_EQ(rt::GETE({name}).text(), "");
  EXPECT_EQ(rt::GETE({""}).text(), "");
}

TEST(DosErrorCode, MapsSystemErrors) {
  // Several system errors share one code: the per-process and the system-wide limits on open files
  // both give 4, and EACCES, EPERM and EROFS all give 5.
  const std::pair<int, int> cases[] = {{0, 0},       {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},
                                       {EACCES, 5},  {EPERM, 5},  {EROFS, 5},   {EBADF, 6},   {ENOSPC, 39},
                                       {EEXIST, 80}, {EINVAL, 87}, {EIO, 31}};
  for (auto [errnum, code] : cases) EXPECT_EQ(rt::dos_error_code(errnum), code) << errnum;
}

}  // namespace

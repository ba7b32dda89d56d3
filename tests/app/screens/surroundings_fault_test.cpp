// The replace program when its surroundings change under it or stand in its
// way: the table deleted, renamed, made unreadable or turned into a folder
// after the file list was made; the table held by another process through
// two series of attempts; a folder the backup cannot be written to. Each case
// checks the screen and, afterwards, every file in the folder byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "tests/app/session_support.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using apptest::kEnterKey;
using apptest::notes_form;
using apptest::play_session;
using apptest::sorted_names;
using apptest::Step;
using apptest::text;
using apptest::up_to_filter;
using apptest::without_date;
using apptest::operator+;

const std::string kOriginal = apptest::notes_table({"Main Street", "Street Street"});
const std::string kReplaced = apptest::notes_table({"Main St.", "St. St."});

// A fresh runtime working in a fresh scratch folder.
struct Session {
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  apptest::InFolder in_folder{dir.path()};
  std::string read(const std::string& name) const { return apptest::read_file(dir.file(name)); }
  std::vector<std::string> names() const { return sorted_names(dir.path()); }
};

// Gives a folder its permissions back at the end, so that a user other than
// root can check and remove what is in it.
struct PermissionsBack {
  std::string path;
  mode_t mode;
  ~PermissionsBack() { ::chmod(path.c_str(), mode); }
};

// A step that keeps the words on the screen, for a parent to look at after
// the child ended.
Step keep_words(const std::string& shows, std::vector<int> keys, std::string& words) {
  return {shows, std::move(keys), [&words] { words += apptest::screen_words() + "\n"; }};
}

TEST(SurroundingsFaultTest, TheTableGoneOrChangedBetweenTheListAndTheOpen) {
  struct {
    const char* what;
    std::function<void()> change;  // run in the folder, by a user without root's powers
    std::string first_line;
    std::vector<std::string> says;  // lines of the message box after the first
    std::vector<std::string> names_after;
    const char* original_in;  // the file that still holds the table's bytes, if any
  } cases[] = {
      {"deleted",
       [] { fs::remove("T.DBF"); },
       "The table T.DBF could not be opened:",
       {"Cannot open T.DBF: No such file or directory", "Nothing was changed; no backup was made."},
       {"KEEP.TXT", "Z.DBF"},
       nullptr},
      {"renamed",
       [] { fs::rename("T.DBF", "T.OLD"); },
       "The table T.DBF could not be opened:",
       {"Cannot open T.DBF: No such file or directory", "Nothing was changed; no backup was made."},
       {"KEEP.TXT", "T.OLD", "Z.DBF"},
       "T.OLD"},
      {"made unreadable",
       [] { ::chmod("T.DBF", 0); },
       "The table T.DBF could not be opened:",
       {"Cannot open T.DBF: Permission denied", "Nothing was changed; no backup was made."},
       {"KEEP.TXT", "T.DBF", "Z.DBF"},
       "T.DBF"},
      {"replaced by a folder",
       [] {
         fs::remove("T.DBF");
         fs::create_directory("T.DBF");
       },
       "The table T.DBF could not be opened:",
       {"Cannot open T.DBF: Is a directory", "Nothing was changed; no backup was made."},
       {"KEEP.TXT", "T.DBF", "Z.DBF"},
       nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.dir.write("T.DBF", kOriginal);
    const std::string other = apptest::notes_table({"Street"});
    s.dir.write("Z.DBF", other);
    s.dir.write("KEEP.TXT", "not a table");
    // The child tells the words on the screen while the message box is up.
    auto run = testing_support::run_unprivileged(s.dir.path(), [&](std::string& say) {
      return play_session(up_to_filter("T.DBF", c.change) +
                              std::vector<Step>{keep_words(c.first_line, {kEnterKey}, say)} +
                              apptest::leave_from_list("Z.DBF"),
                          say);
    });
    ASSERT_TRUE(run.ok()) << "code " << run.code << ": " << run.said;
    for (const std::string& line : c.says)
      EXPECT_NE(run.said.find(line), std::string::npos) << line << "\n" << run.said;
    if (fs::is_regular_file(s.dir.file("T.DBF"))) ::chmod(s.dir.file("T.DBF").c_str(), 0644);  // for a user not root

    EXPECT_EQ(s.names(), c.names_after) << "no backup, whole or in part, and nothing else";
    EXPECT_EQ(s.read("Z.DBF"), other);
    EXPECT_EQ(s.read("KEEP.TXT"), "not a table");
    if (c.original_in) {
      EXPECT_EQ(s.read(c.original_in), kOriginal);
    }
    if (fs::is_directory(s.dir.file("T.DBF"))) {
      EXPECT_TRUE(fs::is_empty(s.dir.file("T.DBF")));
    }
  }
}

// `n` attempts of a series, each followed by its half-second wait, with no
// question on the screen yet; `at_wait` may act in the i-th wait (from 1).
std::vector<Step> attempts(int n, std::function<void(int)> at_wait = nullptr) {
  std::vector<Step> waits;
  for (int i = 1; i <= n; ++i)
    waits.push_back({"", {}, [i, at_wait] {
                       EXPECT_EQ(apptest::screen_text().find("Try again?"), std::string::npos) << "wait " << i;
                       if (at_wait) at_wait(i);
                     }});
  return waits;
}

const std::string kQuestion = "UNABLE TO OPEN T.DBF Try again?";

TEST(SurroundingsFaultTest, HeldThroughTwoSeriesOfAttemptsThenTheUserGivesUp) {
  Session s;
  const std::string path = s.dir.write("T.DBF", kOriginal);
  dbftest::LockHolder holder(path, rt::dbf::OpenMode{});
  ASSERT_TRUE(holder.holds());
  std::string said;
  EXPECT_EQ(play_session(
                up_to_filter("T.DBF") + attempts(5) + std::vector<Step>{{kQuestion, text("y")}} + attempts(5) +
                    std::vector<Step>{{kQuestion, text("n")}, {"Unable to continue, aborting program.", {kEnterKey}}},
                said),
            0)
      << said;
  EXPECT_EQ(s.read("T.DBF"), kOriginal);
  EXPECT_EQ(s.names(), (std::vector<std::string>{"T.DBF"})) << "a table that cannot be opened gets no backup";
}

TEST(SurroundingsFaultTest, TheHolderLetsGoDuringTheSecondSeries) {
  Session s;
  const std::string path = s.dir.write("T.DBF", kOriginal);
  std::optional<dbftest::LockHolder> holder(std::in_place, path, rt::dbf::OpenMode{});
  ASSERT_TRUE(holder->holds());
  // Let go in the second wait: the third attempt of the series opens the table.
  auto let_go = [&holder](int wait) {
    if (wait == 2) holder.reset();
  };
  std::string said;
  EXPECT_EQ(play_session(up_to_filter("T.DBF") + attempts(5) + std::vector<Step>{{kQuestion, text("y")}} +
                             attempts(2, let_go) +
                             std::vector<Step>{notes_form("Street", "St."), {"Do another replacement?", text("n")}},
                         said),
            0)
      << said;
  EXPECT_EQ(without_date(s.read("T.DBF")), without_date(kReplaced));
  EXPECT_EQ(s.read("T.$$$"), kOriginal);
  EXPECT_EQ(s.names(), (std::vector<std::string>{"T.$$$", "T.DBF"}));
}

TEST(SurroundingsFaultTest, AReadOnlyFolderTakesNoBackup) {
  struct {
    const char* what;
    const char* older_backup;  // already there, or null
    std::vector<Step> before_the_copy;
    std::string then;
  } cases[] = {
      {"no backup yet", nullptr, {}, "The table was not changed."},
      {"an older backup, overwritten",
       "an older backup",
       {{"backup file EXISTS!", text("o")}},
       "The table was not changed; the older backup T.$$$ is as it was."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.dir.write("T.DBF", kOriginal);
    if (c.older_backup) s.dir.write("T.$$$", c.older_backup);
    const std::vector<std::string> names = s.names();
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0555), 0);
    PermissionsBack writable_again{s.dir.path(), 0700};
    auto run = testing_support::run_unprivileged(s.dir.path(), [&](std::string& say) {
      // The copy is made once the form is accepted, just before the pass.
      return play_session(up_to_filter("T.DBF") + c.before_the_copy +
                              std::vector<Step>{notes_form("Street", "St."),
                                                keep_words("The backup T.$$$ could not be made:", {kEnterKey}, say)} +
                              apptest::leave_from_list("T.DBF"),
                          say);
    });
    ASSERT_TRUE(run.ok()) << "code " << run.code << ": " << run.said;
    for (const std::string& line :
         {std::string("Cannot copy T.DBF to T.$$$: cannot create a file in the current folder: Permission denied"),
          c.then})
      EXPECT_NE(run.said.find(line), std::string::npos) << line << "\n" << run.said;
    EXPECT_EQ(s.names(), names) << "no temporary file left";
    EXPECT_EQ(s.read("T.DBF"), kOriginal);
    if (c.older_backup) {
      EXPECT_EQ(s.read("T.$$$"), c.older_backup);
    }
  }
}

// A table this program may not write is refused at the open: no backup is
// made of a table that is then not changed.
TEST(SurroundingsFaultTest, AReadOnlyTableGetsNoBackup) {
  Session s;
  s.dir.write("T.DBF", kOriginal);
  ASSERT_EQ(::chmod(s.dir.file("T.DBF").c_str(), 0444), 0);
  auto run = testing_support::run_unprivileged(s.dir.path(), [&](std::string& say) {
    return play_session(up_to_filter("T.DBF") +
                            std::vector<Step>{keep_words("The table T.DBF could not be opened:", {kEnterKey}, say)} +
                            apptest::leave_from_list("T.DBF"),
                        say);
  });
  ASSERT_TRUE(run.ok()) << "code " << run.code << ": " << run.said;
  EXPECT_NE(run.said.find("Nothing was changed; no backup was made."), std::string::npos) << run.said;
  EXPECT_EQ(s.names(), std::vector<std::string>{"T.DBF"});
  EXPECT_EQ(s.read("T.DBF"), kOriginal);
}

}  // namespace

// LOCALPATH and NETPATH that name no usable folder (nothing there, a file, a
// folder the user cannot write to): the program starts and a whole
// replacement runs as without them, the setting is empty, and nothing is made
// or changed at the path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "tests/app/session_support.hpp"
#include "tests/support/unprivileged.hpp"
#include "toolkit/settings.hpp"

namespace {

namespace fs = std::filesystem;
using apptest::Step;
using apptest::operator+;

// Sets an environment variable for its lifetime, then puts back what was there.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string text_setting(const char* name) {
  rt::Value v = toolkit::setting(name);
  return v.is_text() ? v.text() : "<not text>";
}

TEST(SettingPathsTest, AnUnusablePathIsLeftAloneAndTheProgramRunsWithoutIt) {
  const std::string original = apptest::notes_table({"Main Street"});
  const std::string replaced = apptest::notes_table({"Main St."});
  struct {
    const char* what;
    std::function<void(const std::string& path)> make;  // what is at the path before the run
    bool usable;
  } cases[] = {
      {"nothing there", [](const std::string&) {}, false},
      {"a file", [](const std::string& path) { std::ofstream(path, std::ios::binary) << "a file, not a folder"; },
       false},
      {"a folder the user cannot write to",
       [](const std::string& path) {
         fs::create_directory(path);
         ::chmod(path.c_str(), 0555);
       },
       false},
      {"a folder the user can write to (the setting is read at all)",
       [](const std::string& path) { fs::create_directory(path); }, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope scope;
    dbftest::ScratchDir dir;
    apptest::InFolder in_folder(dir.path());
    dir.write("T.DBF", original);
    const std::string path = dir.file("SETTINGS");
    c.make(path);
    const fs::file_type before = fs::symlink_status(path).type();
    EnvironmentVariable local("LOCALPATH", path);
    EnvironmentVariable net("NETPATH", path);

    auto run = testing_support::run_unprivileged(dir.path(), [&](std::string& say) {
      int code = apptest::play_session(
          apptest::up_to_filter("T.DBF") +
              std::vector<Step>{apptest::notes_form("Street", "St."), {"Do another replacement?", apptest::text("n")}},
          say);
      say = "_LOCALPATH [" + text_setting("_LOCALPATH") + "] _NETPATH [" + text_setting("_NETPATH") + "]\n" + say;
      return code;
    });
    // For a user other than root, to look and to clean up.
    ::chmod(path.c_str(), before == fs::file_type::directory ? 0755 : 0644);

    ASSERT_TRUE(run.ok()) << "code " << run.code << ": " << run.said;
    const std::string setting = c.usable ? path + "/" : "";
    EXPECT_EQ(run.said, "_LOCALPATH [" + setting + "] _NETPATH [" + setting + "]\n");
    EXPECT_EQ(apptest::without_date(apptest::read_file(dir.file("T.DBF"))), apptest::without_date(replaced));
    EXPECT_EQ(apptest::read_file(dir.file("T.$$$")), original);
    ASSERT_EQ(fs::symlink_status(path).type(), before) << "nothing made at the path";
    if (before == fs::file_type::regular) {
      EXPECT_EQ(apptest::read_file(path), "a file, not a folder");
    } else if (before == fs::file_type::directory) {
      EXPECT_TRUE(fs::is_empty(path)) << "no scratch file left";
    }
    std::vector<std::string> names{"T.$$$", "T.DBF"};
    if (before != fs::file_type::not_found) names.insert(names.begin(), "SETTINGS");
    EXPECT_EQ(apptest::sorted_names(dir.path()), names);
  }
}

}  // namespace

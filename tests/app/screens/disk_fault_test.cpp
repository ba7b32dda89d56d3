// Faults of the disk and of the process while the program works on a table: a
// disk that fills during the backup, a file that stops taking writes during
// the pass, and the program killed at random moments of a pass. Each runs the
// whole program headless in a child process (a file size limit or a kill must
// not reach the test itself), and the files are checked byte by byte after.
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "app/job/cut_write.hpp"
#include "app/screens/replace.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/files/files.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/dbf/child_process.hpp"

namespace {

using apptest::Step;
using apptest::text;
using apptest::operator+;

using apptest::enter;
using apptest::kEnter;
using apptest::kEsc;

// One field, NOTES, whose values hold "old" many times and the record number;
// the replacement of "old" by "new" changes every third byte of a record, so a
// record written only in part cannot pass for either value.
class NotesTable {
 public:
  NotesTable(std::uint32_t count, unsigned width) : count_(count), width_(width) {
    dbftest::TableBuilder before, after;
    before.field("NOTES", 'C', width);
    after.field("NOTES", 'C', width);
    for (std::uint32_t i = 1; i <= count; ++i) {
      before.record({value("old", i)});
      after.record({value("new", i)});
    }
    old_ = before.bytes();
    new_ = after.bytes();
  }
  const std::string& old_bytes() const { return old_; }
  const std::string& new_bytes() const { return new_; }
  std::uint32_t count() const { return count_; }
  std::size_t header_length() const { return 32 + 32 + 1; }
  std::size_t record_length() const { return 1 + width_; }
  std::string old_record(std::uint32_t i) const { return old_.substr(offset(i), record_length()); }
  std::string new_record(std::uint32_t i) const { return new_.substr(offset(i), record_length()); }
  std::size_t offset(std::uint32_t i) const { return header_length() + (i - 1) * record_length(); }

 private:
  std::string value(const char* word, std::uint32_t i) const {
    std::string v = std::to_string(i) + " ";
    while (v.size() + 3 <= width_) v += word;
    return v;
  }
  std::uint32_t count_;
  unsigned width_;
  std::string old_, new_;
};

// How a table file stands against its old and new values.
struct Standing {
  bool valid = false;  // same size, header but for its date, end marker
  std::uint32_t changed = 0;
  std::uint32_t unchanged = 0;
  std::vector<std::uint32_t> mixed;  // records holding neither value
};

Standing standing(const NotesTable& t, const std::string& bytes) {
  Standing s;
  const std::string& old = t.old_bytes();
  s.valid = bytes.size() == old.size() && bytes.substr(0, 1) == old.substr(0, 1) &&
            bytes.substr(4, t.header_length() - 4) == old.substr(4, t.header_length() - 4) &&
            bytes.back() == '\x1A';
  if (!s.valid) return s;
  for (std::uint32_t i = 1; i <= t.count(); ++i) {
    const std::size_t at = t.offset(i);
    if (bytes.compare(at, t.record_length(), old, at, t.record_length()) == 0) {
      ++s.unchanged;
    } else if (bytes.compare(at, t.record_length(), t.new_bytes(), at, t.record_length()) == 0) {
      ++s.changed;
    } else {
      s.mixed.push_back(i);
    }
  }
  return s;
}

// The program in a child process, in `folder`, played by `steps`; the exit code
// is 0 when the whole script was played. `in_child` runs first in the child.
pid_t start_program(const std::string& folder, std::vector<Step> steps,
                    const std::function<void()>& in_child = nullptr) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 99;
  try {
    ::signal(SIGXFSZ, SIG_IGN);  // as the program does: a size limit fails the write
    if (in_child) in_child();
    rt::RuntimeScope scope;
    apptest::InFolder in(folder);
    apptest::Script script(std::move(steps));
    app::REPLACE({});
    code = script.finished() ? 0 : 3;
  } catch (...) {
  }
  ::_exit(code);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<Step> up_to_form() {
  return {{"Veldrane", {}}, {"T.DBF", enter}, {"Enter a Filter (optional):", enter}};
}
std::vector<int> form_keys() { return text("NOTES") + enter + enter + text("old") + enter + text("new") + enter; }
std::vector<Step> leave() { return {{"T.DBF", {kEsc}}, {"Abort", text("a")}}; }
std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a message box showed, kept by the child in a file for the test: the
// screen's words, its frames left out and its lines joined, so that a phrase
// the box wrapped reads as one.
std::function<void()> keep_screen(const std::string& file) {
  return [file] {
    std::string words;
    for (char c : apptest::screen_text()) {
      const bool plain = c > ' ' && c < 0x7F;
      if (plain) words += c;
      else if (!words.empty() && words.back() != ' ') words += ' ';
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << words;
  };
}

// A tmpfs of `bytes` mounted on a fresh folder, for as long as it lives; when
// mounting is not allowed (not root), `mounted()` is false.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("quorvan-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const dbftest::ScratchDir& dir() const { return dir_; }

 private:
  dbftest::ScratchDir dir_;
  bool mounted_ = false;
};

void limit_file_size(rlim_t bytes) {
  struct rlimit limit {bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
}

// The disk fills while the backup is copied: the user has chosen to replace an
// older backup; the copy fails, the table and the older backup are as they
// were, no part of the copy is left, and the program is back at the file list.
TEST(DiskFault, TheDiskFillsDuringTheBackupCopy) {
  const NotesTable table(1500, 200);  // about 300 KB
  const std::string older = "an older backup, kept";
  struct Case {
    const char* how;
    bool use_tmpfs;
    const char* message;
  } cases[] = {{"a full disk", true, "No space left on device"},
               {"a file size limit", false, "File too large"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SmallDisk disk(512 * 1024);  // the table and the older backup fit, a second copy does not
    if (c.use_tmpfs && !disk.mounted()) {
      std::printf("[ SKIPPED  ] %s: mounting a tmpfs needs root\n", c.how);
      continue;
    }
    const dbftest::ScratchDir& dir = disk.dir();
    dir.write("T.DBF", table.old_bytes());
    dir.write("T.$$$", older);
    const std::string shown = dir.file("shown.txt");
    std::vector<Step> steps = join(up_to_form(), {{"backup file EXISTS!", text("o")},
                                                  {"Enter field to search:", form_keys()},
                                                  {"could not be made:", enter, keep_screen(shown)}});
    pid_t pid = start_program(dir.path(), join(steps, leave()), [&] {
      if (!c.use_tmpfs) limit_file_size(100 * 1024);
    });
    EXPECT_EQ(wait_for(pid), 0) << "the script was not played to its end";
    EXPECT_EQ(apptest::read_file(dir.file("T.DBF")), table.old_bytes());
    EXPECT_EQ(apptest::read_file(dir.file("T.$$$")), older);
    const std::string screen = apptest::read_file(shown);
    EXPECT_NE(screen.find("The backup T.$$$ could not be made:"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    EXPECT_NE(screen.find("The table was not changed; the older backup T.$$$ is as it was."), std::string::npos)
        << screen;
    std::remove(shown.c_str());
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"T.$$$", "T.DBF"})) << "no part of the copy is left";
  }
}

// The file stops taking writes in the middle of the pass (a size limit below
// the table's end, set once the backup is made): the message says where the
// table stands, and it stands there: the records before the fault hold their
// new values, the records after it their old ones, the header and size are as
// they were, and the program is back at the file list.
TEST(DiskFault, TheFileStopsTakingWritesDuringThePass) {
  const NotesTable table(100000, 100);  // 10 MB: more than one window of records
  dbftest::ScratchDir dir;
  dir.write("T.DBF", table.old_bytes());
  constexpr rlim_t limit = 9000000;
  const std::uint32_t torn = static_cast<std::uint32_t>((limit - table.header_length()) / table.record_length()) + 1;
  const std::string shown = dir.file("shown.txt");
  std::vector<Step> steps =
      join(up_to_form(), {{"Enter field to search:", form_keys()},
                          {"The replacement stopped: the table could not be written.", enter, keep_screen(shown)}});
  // The limit comes once the backup is made, just before the pass: the
  // copy's last sync is the one of its folder, after the rename.
  pid_t pid = start_program(dir.path(), join(steps, leave()), [] {
    rt::replace_copy_sync_call([](int fd) {
      struct stat st {};
      const int done = ::fsync(fd);
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) limit_file_size(limit);
      return done;
    });
  });
  EXPECT_EQ(wait_for(pid), 0) << "the script was not played to its end";

  const std::string after = apptest::read_file(dir.file("T.DBF"));
  EXPECT_EQ(apptest::read_file(dir.file("T.$$$")), table.old_bytes());
  const Standing s = standing(table, after);
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(after.substr(0, table.header_length()), table.old_bytes().substr(0, table.header_length()))
      << "nothing finished, so the date is not changed either";
  for (std::uint32_t i : {std::uint32_t{1}, torn - 1})
    EXPECT_EQ(after.substr(table.offset(i), table.record_length()), table.new_record(i)) << "record " << i;
  for (std::uint32_t i : {torn + 1, table.count()})
    EXPECT_EQ(after.substr(table.offset(i), table.record_length()), table.old_record(i)) << "record " << i;
  EXPECT_EQ(s.changed, torn - 1);
  EXPECT_EQ(s.mixed, std::vector<std::uint32_t>{torn}) << "only the record the limit cuts";

  const std::string screen = apptest::read_file(shown);
  for (const std::string& words :
       {std::string("Cannot write T.DBF: File too large"),
        "the changes to the records before record " + std::to_string(torn) + " are written",
        "record " + std::to_string(torn) + " is only partly written", std::string("The backup T.$$$ holds it")})
    EXPECT_NE(screen.find(words), std::string::npos) << words << " in:\n" << screen;
}

// The immutable attribute refuses every write, to descriptors already open
// too. False where it cannot be set (not root, or a file system without it).
bool set_immutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// The table becomes unwritable once it is open (made immutable before the
// pass writes anything): the message says that no change reached the file,
// and the table is as it was, byte for byte.
TEST(DiskFault, TheTableBecomesUnwritableOnceOpen) {
  const NotesTable table(2000, 100);
  dbftest::ScratchDir dir;
  const std::string path = dir.write("T.DBF", table.old_bytes());
  if (!set_immutable(path, true)) GTEST_SKIP() << "the immutable attribute needs root and a file system that has it";
  set_immutable(path, false);
  const std::string shown = dir.file("shown.txt");
  std::vector<Step> steps =
      join(up_to_form(), {{"Enter field to search:", form_keys(), [&] { set_immutable(path, true); }},
                          {"The replacement stopped: the table could not be written.", enter, keep_screen(shown)}});
  pid_t pid = start_program(dir.path(), join(steps, leave()));
  const int code = wait_for(pid);
  set_immutable(path, false);
  EXPECT_EQ(code, 0) << "the script was not played to its end";
  EXPECT_EQ(apptest::read_file(path), table.old_bytes());
  const std::string screen = apptest::read_file(shown);
  for (const char* words : {"Cannot write T.DBF: Operation not permitted",
                            "none of the changes are written: every record is as it was",
                            "The backup T.$$$ holds it"})
    EXPECT_NE(screen.find(words), std::string::npos) << words << " in:\n" << screen;
}

// SIGKILL at random moments of a pass over 100,000 records, twenty times:
// every time the table is valid and each record holds its old or its new value.
TEST(ProcessKilled, AtRandomMomentsOfAPassEachRecordIsOldOrNew) {
  const NotesTable table(100000, 200);  // 20 MB: a pass of several windows
  dbftest::ScratchDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  auto run = [&](std::vector<Step> after_form) {
    dir.write("T.DBF", table.old_bytes());
    std::remove(dir.file("T.$$$").c_str());
    std::remove(dir.file("T.$$W").c_str());  // a fresh table: nothing of the last kill's to put back
    Step form{"Enter field to search:", form_keys(), [&] { (void)!::write(ready[1], "!", 1); }};
    return start_program(dir.path(), join(join(up_to_form(), {form}), after_form));
  };
  auto pass_starts = [&] {
    char byte;
    return ::read(ready[0], &byte, 1) == 1;
  };

  // How long a whole pass takes, from the form to the end of the program.
  pid_t whole = run({{"Do another replacement?", text("n")}});
  ASSERT_TRUE(pass_starts());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(whole), 0);
  const auto pass = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(standing(table, apptest::read_file(dir.file("T.DBF"))).changed, table.count());

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(pass).count());
  int during = 0;
  for (int kill = 1; kill <= 20; ++kill) {
    pid_t pid = run({{"Do another replacement?", text("n")}});
    ASSERT_TRUE(pass_starts());
    const std::int64_t at = moment(random);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    dbftest::wait_for_writers(dir.file("T.DBF"));
    const Standing s = standing(table, apptest::read_file(dir.file("T.DBF")));
    ASSERT_TRUE(s.valid) << "kill " << kill << " at " << at << " us";
    EXPECT_EQ(s.mixed, std::vector<std::uint32_t>{}) << "kill " << kill << " at " << at << " us";
    if (s.changed > 0 && s.changed < table.count()) ++during;
  }
  ::close(ready[0]);
  ::close(ready[1]);
  RecordProperty("kills_with_the_pass_part_done", during);
  std::printf("[          ] 20 kills, %d with the pass part done (a pass takes %lld us)\n", during,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(pass).count()));
}

// The writer process a program writes its blocks through (pid_t of its child).
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// SIGKILL of the program and its writer at once (a kill of every process of
// the program, as `pkill -9` or the end of a cgroup makes) can cut a block
// written under way at a page, inside a record. The write marker names that
// block, and the next open puts it back from the backup: afterwards each
// record is old or new. Kills at random moments, and every other one once
// the writer has named a block, until several have found a block named
// (killed inside a write), at most 80.
TEST(ProcessKilled, WithItsWriterAtOnceTheNextOpenLeavesEachRecordOldOrNew) {
  const NotesTable table(100000, 200);  // 20 MB: five windows of 4 MiB
  dbftest::ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  auto run = [&] {
    dir.write("T.DBF", table.old_bytes());
    std::remove(dir.file("T.$$$").c_str());
    std::remove(dir.file("T.$$W").c_str());
    Step form{"Enter field to search:", form_keys(), [&] { (void)!::write(ready[1], "!", 1); }};
    return start_program(dir.path(), join(join(up_to_form(), {form}), {{"Do another replacement?", text("n")}}));
  };
  auto pass_starts = [&] {
    char byte;
    return ::read(ready[0], &byte, 1) == 1;
  };
  pid_t whole = run();
  ASSERT_TRUE(pass_starts());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(whole), 0);
  const auto pass = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> moment(0, pass.count());
  std::uniform_int_distribution<std::int64_t> into_the_write(0, 500);
  const auto marker_names_a_block = [&] {
    return rt::dbf::read_write_marker(dir.file("T.$$W"), table.header_length(), table.old_bytes().size() - 1).kind ==
           rt::dbf::MarkerSays::Kind::block;
  };
  int inside_a_write = 0, cut_records = 0;
  for (int kill = 1; kill <= 80 && inside_a_write < 4; ++kill) {
    const pid_t pid = run();
    ASSERT_TRUE(pass_starts());
    std::int64_t at = moment(random);
    std::vector<pid_t> writers;
    if (kill % 2 == 1) {
      // At a moment of the pass, wherever it falls.
      std::this_thread::sleep_for(std::chrono::microseconds(at));
      writers = children_of(pid);
    } else {
      // Once the writer has named a block it takes (a moment the other kills
      // seldom find: the writer marks its block done as soon as it is
      // written), a little way into its write.
      const auto until = std::chrono::steady_clock::now() + pass * 4;
      while (writers.empty() && std::chrono::steady_clock::now() < until) writers = children_of(pid);
      while (!marker_names_a_block() && std::chrono::steady_clock::now() < until) {
      }
      at = into_the_write(random);
      std::this_thread::sleep_for(std::chrono::microseconds(at));
    }
    for (pid_t writer : writers) ::kill(writer, SIGKILL);
    ::kill(pid, SIGKILL);
    wait_for(pid);
    dbftest::wait_for_writers(path);
    cut_records += static_cast<int>(standing(table, apptest::read_file(path)).mixed.size());
    if (marker_names_a_block()) ++inside_a_write;

    // The next open: the table held, and what a cut write left put back.
    rt::RuntimeScope scope;
    rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
    (void)app::put_back_cut_write(path, dir.file("T.$$$"));
    rt::DBCLOSEALL({});
    const Standing s = standing(table, apptest::read_file(path));
    ASSERT_TRUE(s.valid) << "kill " << kill << " at " << at << " us";
    EXPECT_EQ(s.mixed, std::vector<std::uint32_t>{}) << "kill " << kill << " at " << at << " us";
    EXPECT_FALSE(std::filesystem::exists(dir.file("T.$$W"))) << "kill " << kill;
  }
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_GT(inside_a_write, 0) << "no kill came while a block was written";
  std::printf("[          ] %d kills inside a write, %d records found cut before the next open\n", inside_a_write,
              cut_records);
}

// The writer writes one block while the program reads the next into its
// other window and changes it there. The writer marks the block it writes
// when it takes it: a kill of both while the block waits for a writer that
// has not taken it (stopped, so that the kill surely comes then) leaves no
// block named, neither that one nor the one being changed, and the next
// open has nothing to put back: every record is old or new. A kill of the
// program alone leaves the writer to write that block and mark it done.
TEST(ProcessKilled, WhileOneBlockIsWrittenAndTheNextChangedTheNextOpenLeavesEachRecordOldOrNew) {
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "program and writer killed" : "the program alone killed");
    const NotesTable table(400, 200);
    constexpr std::uint32_t per_window = 100;  // 20 KB: each block written crosses pages
    constexpr std::uint32_t committed = 30;    // written first, which starts the writer
    dbftest::ScratchDir dir;
    const std::string path = dir.write("T.DBF", table.old_bytes());
    const std::string backup = dir.write("T.$$$", table.old_bytes());
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(told[0]);
      rt::RuntimeScope program;
      rt::WorkArea& area = rt::workarea();
      area.set_window_bytes(per_window * table.record_length());
      if (!area.use(path)) ::_exit(11);
      area.table().mark_writes(rt::dbf::write_marker_name(path), backup);
      const std::size_t notes = *area.field_index("NOTES");
      pid_t writer = -1;
      for (std::uint32_t i = 1; !area.eof(); area.skip(), ++i) {
        area.put_field_bytes(notes, table.new_record(i).substr(1));
        if (i == committed) {
          area.table().flush();
          // The writer this write started is stopped: the next block handed to
          // it (records 31 to 100, when record 101 is read) waits unwritten.
          std::ifstream("/proc/self/task/" + std::to_string(::getpid()) + "/children") >> writer;
          if (writer < 0 || ::kill(writer, SIGSTOP) != 0) ::_exit(12);
        }
        if (i == per_window + per_window / 2) {
          // Half of the next window changed: the parent kills both.
          (void)!::write(told[1], &writer, sizeof writer);
          ::pause();
        }
      }
      ::_exit(13);
    }
    ::close(told[1]);
    pid_t writer = -1;
    ASSERT_EQ(::read(told[0], &writer, sizeof writer), static_cast<ssize_t>(sizeof writer));
    ::close(told[0]);
    ASSERT_GT(writer, 0);
    if (both) ::kill(writer, SIGKILL);
    ::kill(pid, SIGKILL);
    wait_for(pid);
    // Alone, the writer goes on with the block it was handed, and marks it done.
    if (!both) ::kill(writer, SIGCONT);
    dbftest::wait_for_writers(path);
    const std::string cut = apptest::read_file(path);
    const std::uint32_t written = both ? committed : per_window;
    ASSERT_EQ(standing(table, cut).changed, written)
        << "the writer wrote no more than it was handed, nor did the program";
    EXPECT_EQ(rt::dbf::read_write_marker(dir.file("T.$$W"), table.header_length(), cut.size() - 1).kind,
              rt::dbf::MarkerSays::Kind::nothing);

    rt::RuntimeScope scope;
    rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
    const std::optional<app::CutWrite> put = app::put_back_cut_write(path, backup);
    rt::DBCLOSEALL({});
    EXPECT_FALSE(put.has_value()) << "nothing was cut";
    const Standing s = standing(table, apptest::read_file(path));
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.mixed, std::vector<std::uint32_t>{});
    EXPECT_EQ(s.changed, written);
    EXPECT_FALSE(std::filesystem::exists(dir.file("T.$$W")));
  }
}

}  // namespace

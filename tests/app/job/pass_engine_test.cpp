// The pass engine on one record at a time: what it counts as changed is what
// it writes, and a pass that changes nothing leaves the file byte for byte,
// whichever way the search matches.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/job/pass_engine.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/runtime.hpp"
#include "tests/app/job/ways_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

class QuietWatcher final : public app::PassWatcher {};

TEST(PassEngineTest, WhatIsCountedChangedIsWhatIsWritten) {
  const struct {
    const char* what;
    const char* page;
    std::string value;
    std::string search, replacement;
    bool literal;
    std::uint64_t changed;
    std::string after;  // the field's bytes, trailing blanks dropped
  } cases[] = {
      {"the field ends with the match, replaced by less", "CP437", "JOHN SMITH", " SMITH", "", false, 1, "JOHN"},
      {"the match is the whole value", "CP437", "SMITH", "SMITH", "", false, 1, ""},
      {"a candidate that fails part-way, then the next position", "CP437", "aab", "ab", "X", false, 1, "aX"},
      {"a replacement equal to its search", "CP437", "1 Main Street", "Street", "Street", false, 0, "1 Main Street"},
      {"a literal search that is empty text", "CP437", "abc", "LEFT(CHR(65), 0)", "x", true, 0, "abc"},
      {"a literal search that is empty text, UTF-8", "UTF-8", "\xC3\xA1" "bc", "LEFT(CHR(65), 0)", "x", true, 0,
       "\xC3\xA1" "bc"},
      {"a literal replacement by nothing", "UTF-8", "a\r\nb", "CHR(13)+CHR(10)", "LEFT(CHR(65), 0)", true, 1, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope scope;
    dbftest::ScratchDir dir;
    dbftest::TableBuilder b;
    b.field("NOTES", 'C', 12).record({c.value});
    const std::string before = b.bytes();
    const std::string path = dir.write("T.DBF", before);
    rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
    rt::WorkArea& area = rt::workarea();
    app::PassJob job{.field = *area.field_index("NOTES"),
                     .search = app::Operand(c.search, c.literal),
                     .replacement = app::Operand(c.replacement, c.literal && c.replacement.find("CHR(") != std::string::npos),
                     .page = rt::CodePage(c.page)};
    QuietWatcher watcher;
    const app::PassTally tally = app::run_pass(job, watcher);
    ASSERT_FALSE(tally.fault) << tally.fault->description();
    EXPECT_EQ(tally.changed, c.changed);
    ASSERT_FALSE(app::close_after_pass());
    const std::string now = dbftest::read_file(path);
    if (c.changed == 0) {
      EXPECT_EQ(now, before) << "nothing changed: not even the header's date";
    } else {
      std::string field = now.substr(b.header_length() + 1, 12);
      field.erase(field.find_last_not_of(' ') + 1);
      EXPECT_EQ(field, c.after);
    }
  }
}

// Each way of matching on one record: a changed record is counted, and its
// cut, as written; one whose new value is its old one is neither counted nor
// written; an empty search (a literal giving no text) matches nothing, also
// on the pages whose characters take more than a byte. `ways` names those a
// case holds for: p plain, i ignore case, w whole words, E pattern.
TEST(PassEngineTest, EveryWayCountsWhatItWritesAndNothingElse) {
  const struct {
    const char* what;
    const char* ways;
    const char* page;
    std::size_t width;
    std::string value;
    std::string search, replacement;
    bool literal;
    std::uint64_t changed, cut;
    std::string after;  // the field's bytes, trailing blanks dropped
  } cases[] = {
      {"a full field emptied", "piwE", "CP437", 12, "ABCDEFGHIJKL", "ABCDEFGHIJKL", "", false, 1, 0, ""},
      {"a full field's last word taken off", "piwE", "CP437", 12, "ABCDEFGHIJ L", "L", "", false, 1, 0, "ABCDEFGHIJ"},
      {"a full field emptied, UTF-8", "piwE", "UTF-8", 12, "\xC3\xA9t\xC3\xA9 caf\xC3\xA9s", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9s", "",
       false, 1, 0, ""},
      {"the search itself as its replacement", "piwE", "CP437", 12, "Main Street", "Street", "Street", false, 0, 0,
       "Main Street"},
      {"a replacement equal to the text, not the search", "i", "CP437", 12, "Main Street", "street", "Street", false,
       0, 0, "Main Street"},
      {"a replacement equal to the text, not the search", "E", "CP437", 12, "Main Street", "S(tr)eet", "S\\1eet",
       false, 0, 0, "Main Street"},
      {"a replacement equal to the text, a full field", "i", "CP437", 12, "ABCDEFGHIJKL", "abcdefghijkl",
       "ABCDEFGHIJKL", false, 0, 0, "ABCDEFGHIJKL"},
      {"the last replacement past the width, text after it", "piwE", "CP437", 5, "ab cd", "ab", "wxyz  ", false, 1,
       1, "wxyz"},
      {"an empty search, UTF-8", "piwE", "UTF-8", 12, "\xC3\xA1" "bc", "LEFT(CHR(65), 0)", "x", true, 0, 0,
       "\xC3\xA1" "bc"},
      {"an empty search, 932", "piwE", "CP932", 12, "\x83\x5C" "abc", "LEFT(CHR(65), 0)", "x", true, 0, 0,
       "\x83\x5C" "abc"},
  };
  for (const auto& c : cases) {
    for (const apptest::NamedWay& way : apptest::four_ways) {
      if (!apptest::names_way(c.ways, way)) continue;
      SCOPED_TRACE(std::string(c.what) + ", way " + way.name);
      rt::RuntimeScope scope;
      dbftest::ScratchDir dir;
      dbftest::TableBuilder b;
      b.field("NOTES", 'C', static_cast<unsigned>(c.width)).record({c.value});
      const std::string before = b.bytes();
      const std::string path = dir.write("T.DBF", before);
      rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
      const rt::CodePage page(c.page);
      app::PassJob job{.field = *rt::workarea().field_index("NOTES"),
                       .search = app::Operand(c.search, c.literal),
                       .replacement = app::Operand(c.replacement, false),
                       .page = page,
                       .matcher = app::make_matcher(way.ways, page)};
      QuietWatcher watcher;
      const app::PassTally tally = app::run_pass(job, watcher);
      ASSERT_FALSE(tally.fault) << tally.fault->description();
      EXPECT_EQ(tally.changed, c.changed);
      EXPECT_EQ(tally.cut, c.cut);
      ASSERT_FALSE(app::close_after_pass());
      const std::string now = dbftest::read_file(path);
      if (c.changed == 0) {
        EXPECT_EQ(now, before) << "nothing changed: not even the header's date";
      } else {
        std::string field = now.substr(b.header_length() + 1, c.width);
        field.erase(field.find_last_not_of(' ') + 1);
        EXPECT_EQ(field, c.after);
      }
    }
  }
}

}  // namespace

namespace {

// Answers each change it is asked about from a script, and notes what it saw.
class AnsweringWatcher final : public app::PassWatcher {
 public:
  AnsweringWatcher(std::vector<app::Answer> answers, std::string path)
      : answers_(std::move(answers)), path_(std::move(path)) {}
  app::Answer ask(const app::SeenChange& change) override {
    asked.push_back(change.record);
    return asked.size() <= answers_.size() ? answers_[asked.size() - 1] : app::Answer::replace;
  }
  void first_write() override {
    ++first_writes;
    file_at_first_write = dbftest::read_file(path_);
    if (fail_first_write) throw rt::Error(rt::Error::Kind::file, "no room for the backup", {});
  }
  std::vector<std::uint32_t> asked;
  int first_writes = 0;
  std::string file_at_first_write;
  bool fail_first_write = false;

 private:
  std::vector<app::Answer> answers_;
  std::string path_;
};

}  // namespace

// Asked at each change, the pass writes what was answered yes (and, after
// "all", the rest without asking), skips what was answered no and stops
// where it is told to; the watcher hears of the first write before it, with
// the table still as it was, and never when nothing is written. A fault
// there stops the pass with nothing written.
TEST(PassEngineTest, AChangeAskedAboutIsWrittenSkippedOrStopsThePass) {
  using A = app::Answer;
  const struct {
    const char* what;
    std::vector<A> answers;
    bool ask_each, dry_run, fail_first_write;
    std::vector<std::uint32_t> asked;
    std::string after;  // each record's first letter after the pass
    std::uint64_t changed, skipped;
    bool stopped_before;
  } cases[] = {
      {"yes, no, then all", {A::replace, A::skip, A::replace_all}, true, false, false, {1, 3, 4}, "x.axxx", 4, 1, false},
      {"no, no, stop", {A::skip, A::skip, A::stop}, true, false, false, {1, 3, 4}, "a.aaaa", 0, 2, true},
      {"yes, then stop", {A::replace, A::stop}, true, false, false, {1, 3}, "x.aaaa", 1, 0, true},
      {"not asked", {}, false, false, false, {}, "x.xxxx", 5, 0, false},
      {"a dry run writes nothing", {}, false, true, false, {}, "a.aaaa", 5, 0, false},
      {"the first write cannot be prepared", {}, false, false, true, {}, "a.aaaa", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope scope;
    dbftest::ScratchDir dir;
    dbftest::TableBuilder b;
    b.field("NOTES", 'C', 4);
    for (const char* v : {"a", ".", "a", "a", "a", "a"}) b.record({v});
    const std::string before = b.bytes();
    const std::string path = dir.write("T.DBF", before);
    rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
    app::PassJob job{.field = *rt::workarea().field_index("NOTES"),
                     .search = app::Operand("a", false),
                     .replacement = app::Operand("x", false),
                     .page = rt::CodePage("CP437"),
                     .dry_run = c.dry_run,
                     .ask_each = c.ask_each};
    AnsweringWatcher watcher(c.answers, path);
    watcher.fail_first_write = c.fail_first_write;
    const app::PassTally tally = app::run_pass(job, watcher);
    EXPECT_EQ(tally.fault.has_value(), c.fail_first_write);
    ASSERT_FALSE(app::close_after_pass());
    EXPECT_EQ(watcher.asked, c.asked) << "record 2 never matches";
    EXPECT_EQ(tally.changed, c.changed);
    EXPECT_EQ(tally.skipped, c.skipped);
    EXPECT_EQ(tally.stopped_before, c.stopped_before);
    const std::string now = dbftest::read_file(path);
    std::string firsts;
    for (std::size_t r = 0; r < 6; ++r) firsts += now[b.header_length() + 1 + r * 5];
    EXPECT_EQ(firsts, c.after);
    const bool wrote = c.after != "a.aaaa";
    EXPECT_EQ(watcher.first_writes, wrote || c.fail_first_write ? 1 : 0) << "once, and only before a write";
    if (watcher.first_writes > 0) {
      EXPECT_EQ(watcher.file_at_first_write, before) << "the table as it was";
    }
    if (!wrote) {
      EXPECT_EQ(now, before) << "nothing written: the file byte for byte";
    }
  }
}

// The words after a pass: the counts, a stop, a filter that let nothing
// through, the backup, and the index files a pass does not update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/job/summary.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

// Checks the wording built from a pass's tally and its context, in two forms: summary_lines gives
// a list of lines broken to a width, and summary_line gives one line, its last argument marking a
// dry run. Each test fills a tally by hand, so no table is opened. The whole text is compared, so
// a changed comma or thousands separator fails a test.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  // The newline goes in only once there is text before it: "a" and "b" give "a\nb", with none at
  // the end.
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// The defaults describe a pass that ran to its end and changed no deleted record. A stopped pass
// needs last and count as well, since the text quotes both. The deleted records are part of
// changed, not added to it: 12 of the 3,109 in the first case.
app::PassTally tally(std::uint64_t visited, std::uint64_t changed, std::uint64_t deleted = 0, bool stopped = false,
                     std::uint32_t last = 0, std::uint32_t count = 0) {
  app::PassTally t;
  t.visited = visited;
  t.changed = changed;
  t.changed_deleted = deleted;
  t.stopped = stopped;
  t.last_record = last;
  t.record_count = count;
  return t;
}

TEST(Summary, SaysWhatThePassDid) {
  const struct {
    const char* what;
    app::PassTally tally;
    // In braces: the table's name, the backup's name, the filter text. An empty filter means none
    // was set, and that alone separates the two tally(0, 0) cases: "let no record through" against
    // "has no records".
    app::PassContext context;
    std::string lines;
  } cases[] = {
      {"a whole pass", tally(200000, 3109, 12), {"T.DBF", "T.$$$", ""},
       "T.DBF: 200,000 records visited, 3,109 changed (12 of them marked deleted).\n"
       "The backup T.$$$ holds the table as it was before."},
      {"one record", tally(1, 1), {"T.DBF", "T.$$$", ""},
       "T.DBF: 1 record visited, 1 changed.\nThe backup T.$$$ holds the table as it was before."},
      {"stopped by the user", tally(657861, 20, 0, true, 657861, 1500000), {"BIG.DBF", "BIG.$$$", ""},
       "BIG.DBF: 657,861 records visited, 20 changed.\n"
       "The pass was stopped after record 657,861 of 1,500,000; the records after it are as they were.\n"
       "The backup BIG.$$$ holds the table as it was before."},
      {"a filter no record passes", tally(0, 0), {"T.DBF", "T.$$$", "CITY = \"EXETER\""},
       "The filter CITY = \"EXETER\" let no record through; nothing was changed.\n"
       "The backup T.$$$ holds the table as it was before."},
      {"a filtered pass stopped part-way: the record it stopped after, not the count visited",
       tally(1200, 15, 0, true, 90210, 100000), {"T.DBF", "T.$$$", "CITY = 'X'"},
       "T.DBF: 1,200 records visited, 15 changed.\n"
       "The pass was stopped after record 90,210 of 100,000; the records after it are as they were.\n"
       "The backup T.$$$ holds the table as it was before."},
      {"records visited, none changed", tally(3, 0), {"T.DBF", "T.$$$", ""},
       "T.DBF: 3 records visited, 0 changed.\nThe backup T.$$$ holds the table as it was before."},
      {"an empty table", tally(0, 0), {"T.DBF", "T.$$$", ""},
       "T.DBF has no records; nothing was changed.\nThe backup T.$$$ holds the table as it was before."},
  };
  // A width of 200 is more than the longest expected line, so no line is broken here and each
  // newline parts two separate statements.
  for (const auto& c : cases) EXPECT_EQ(joined(app::summary_lines(c.tally, c.context, 200)), c.lines) << c.what;
}

TEST(Summary, TheCommandsLineSaysWhereAFilteredPassStopped) {
  EXPECT_EQ(app::summary_line(tally(1200, 15, 0, true, 90210, 100000), {"T.DBF", "T.$$$", "CITY = 'X'"}, false),
            "T.DBF: 1,200 records visited, 15 changed; stopped after record 90,210 of 100,000; backup T.$$$");
  // Unlike summary_lines, the one-line form does not mention the filter when no record was
  // visited; it keeps to the counts.
  EXPECT_EQ(app::summary_line(tally(0, 0), {"T.DBF", "", "CITY = 'X'"}, true),
            "T.DBF: 0 records visited, 0 would change (dry run: nothing written)");
}

// The screen's box holds lines of at most 68 characters: longer ones are
// broken at a blank, and no word is lost.
TEST(Summary, LinesAreBrokenAtBlanksToTheWidth) {
  const std::vector<std::string> lines =
      app::summary_lines(tally(0, 0), {"T.DBF", "T.$$$", "UPPER(CITY) = \"EXETER\" .AND. RECNO() > 1000000"}, 40);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 40u) << line;
  // The first line has 39 characters, and RECNO() would take it past 40. The second has exactly
  // 40, so a line may fill the width.
  EXPECT_EQ(joined(lines),
            "The filter UPPER(CITY) = \"EXETER\" .AND.\nRECNO() > 1000000 let no record through;\n"
            "nothing was changed.\nThe backup T.$$$ holds the table as it\nwas before.");
}

TEST(Summary, TheCommandLineSaysItInOneLine) {
  EXPECT_EQ(app::summary_line(tally(37, 13), {"T.DBF", "T.$$$", ""}, false),
            "T.DBF: 37 records visited, 13 changed; backup T.$$$");
  // The backup's name is empty here and in the case below; the dry-run flag decides which ending
  // is written.
  EXPECT_EQ(app::summary_line(tally(37, 13, 2), {"T.DBF", "", ""}, true),
            "T.DBF: 37 records visited, 13 would change (2 of them marked deleted) (dry run: nothing written)");
  // A pass that changed nothing made no backup, and the line claims none.
  EXPECT_EQ(app::summary_line(tally(37, 0), {"T.DBF", "", ""}, false),
            "T.DBF: 37 records visited, 0 changed; no backup made (nothing changed)");
}

}  // namespace

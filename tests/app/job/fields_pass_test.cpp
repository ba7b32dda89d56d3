// The pass over several fields: a record is written whole or not at all. A
// watcher that stops the pass at the second field's change leaves the first
// field of that record as it was, and a value that grows past the room
// between two pairs stops the pass before anything of its record is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/job/fields_pass.hpp"
#include "app/job/pass_engine.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

std::string table_of(const std::vector<std::vector<std::string>>& records) {
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 8).field("CITY", 'C', 8);
  for (const auto& r : records) b.record(r);
  return b.bytes();
}

// The job: both fields, each with these pairs.
app::PassJob job_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const rt::CodePage page = rt::CodePage::cp437();
  app::PassJob job{.search = app::Operand("", false), .replacement = app::Operand("", false), .page = page};
  for (const char* name : {"NAME", "CITY"}) {
    app::PassField field{.field = *rt::workarea().field_index(name)};
    for (const auto& [search, replacement] : pairs)
      field.pairs.push_back({app::Operand(search, false), app::Operand(replacement, false), app::make_matcher({}, page)});
    job.fields.push_back(std::move(field));
  }
  return job;
}

// Says yes to each change until the one of `stop_at`'s field.
class StopAt final : public app::PassWatcher {
 public:
  explicit StopAt(std::string field) : field_(std::move(field)) {}
  app::Answer ask(const app::SeenChange& change) override {
    return change.field == field_ ? app::Answer::stop : app::Answer::replace;
  }

 private:
  std::string field_;
};

// Records 1 and 2 with their fields' values, the date aside.
std::string records_of(const std::string& table) { return table.substr(table.size() - 2 * 17 - 1); }

TEST(FieldsPass, AStopAtALaterFieldLeavesTheWholeRecordAsItWas) {
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  const std::string path = dir.write("T.DBF", table_of({{"ax", "bx"}, {"ax", "ax"}}));
  rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
  app::PassJob job = job_of({{"x", "y"}});
  job.ask_each = true;
  StopAt watcher("CITY");
  const app::PassTally tally = app::run_pass(job, watcher);
  ASSERT_FALSE(tally.fault) << tally.fault->description();
  EXPECT_TRUE(tally.stopped_before);
  EXPECT_EQ(tally.changed, 0u);
  ASSERT_FALSE(app::close_after_pass());
  EXPECT_EQ(records_of(dbftest::read_file(path)), records_of(table_of({{"ax", "bx"}, {"ax", "ax"}})));
}

TEST(FieldsPass, AValueThatOutgrowsTheRoomBetweenPairsStopsBeforeItsRecordIsWritten) {
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  // Record 1 grows to 10,001 bytes and back to "c"; record 2's NAME to
  // 8 x 100 x 100 = 80,000, more than the room, which the last pair would
  // have brought back within the field.
  const std::string path = dir.write("T.DBF", table_of({{"ab", "ab"}, {"aaaaaaaa", "b"}}));
  rt::DBUSEAREA({false, rt::Value(), path, "T", false, false});
  app::PassJob job = job_of({{"b", "c"}, {"a", std::string(100, 'a')}, {"a", std::string(100, 'a')}, {"aaaa", ""}});
  app::PassWatcher watcher;
  const app::PassTally tally = app::run_pass(job, watcher);
  ASSERT_TRUE(tally.fault);
  EXPECT_NE(tally.fault->description().find("NAME in record 2 grew past"), std::string::npos)
      << tally.fault->description();
  EXPECT_EQ(tally.last_record, 2u);
  EXPECT_FALSE(tally.fault_after_record);
  EXPECT_EQ(tally.changed, 1u);
  ASSERT_EQ(tally.fields.size(), 2u);
  EXPECT_EQ(tally.fields[0].changed, 1u);
  EXPECT_EQ(tally.fields[1].changed, 1u);
  ASSERT_FALSE(app::close_after_pass());
  EXPECT_EQ(records_of(dbftest::read_file(path)), records_of(table_of({{"c", "c"}, {"aaaaaaaa", "b"}})));
  EXPECT_GT(app::pair_room, 8u * 100u);
}

}  // namespace

// The write marker's file read back at each of its steps, as a kill leaves
// it: made (its head says nothing is under way before any sum is written), a
// block named with the sum of each piece, a write that failed part way named
// by its written part, done. A name left at the marker's place is never
// written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/dbf/write_marker.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::dbf::MarkerSays;

TEST(WriteMarker, SaysAtEachStepWhatIsUnderWay) {
  dbftest::ScratchDir dir;
  const std::string backup = dir.write("T.$$$", std::string(20000, 'o'));
  const std::string table = dir.write("T.DBF", std::string(20000, 'o'));
  const std::string path = dir.file("T.$$W");
  const std::string bytes(20000, 'n');
  const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
  rt::dbf::MarkerStamp stamp;
  ASSERT_TRUE(rt::dbf::stamp_for(fd, backup, rt::dbf::MarkerStamp::pass, stamp));
  ::close(fd);

  rt::dbf::WriteMarker marker;
  marker.arm(path, stamp);
  const int made = marker.descriptor();
  ASSERT_GE(made, 0);
  EXPECT_EQ(rt::dbf::read_write_marker(path, 100, 19000).kind, MarkerSays::Kind::nothing) << "made, nothing named";
  // Killed after the first block's sums were written, before its head.
  ASSERT_EQ(::pwrite(made, "sumssums", 8, 4096), 8);
  EXPECT_EQ(rt::dbf::read_write_marker(path, 100, 19000).kind, MarkerSays::Kind::nothing) << "sums, and no head yet";

  const std::uint64_t offset = 1000, length = 10000;  // pieces 1000-4095, 4096-8191, 8192-10999
  ASSERT_TRUE(marker.mark(offset, bytes.data() + offset, length));
  MarkerSays says = rt::dbf::read_write_marker(path, 100, 19000);
  ASSERT_EQ(says.kind, MarkerSays::Kind::block);
  EXPECT_EQ(says.block.offset, offset);
  EXPECT_EQ(says.block.length, length);
  EXPECT_EQ(says.stamp, stamp);
  ASSERT_EQ(says.sums.size(), 3u);
  EXPECT_EQ(says.sums[0], rt::dbf::piece_sum(bytes.data() + 1000, 3096));
  EXPECT_EQ(says.sums[2], rt::dbf::piece_sum(bytes.data() + 8192, 2808));
  EXPECT_EQ(rt::dbf::read_write_marker(path, 100, 10999).kind, MarkerSays::Kind::foreign) << "past the records";

  marker.written_in_part(offset, bytes.data() + offset, 5000);
  says = rt::dbf::read_write_marker(path, 100, 19000);
  ASSERT_EQ(says.kind, MarkerSays::Kind::block);
  EXPECT_EQ(says.block.length, 5000u);
  ASSERT_EQ(says.sums.size(), 2u);
  EXPECT_EQ(says.sums[1], rt::dbf::piece_sum(bytes.data() + 4096, 1904));

  marker.clear();
  EXPECT_EQ(rt::dbf::read_write_marker(path, 100, 19000).kind, MarkerSays::Kind::nothing);
  marker.close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WriteMarker, ANameLeftInItsPlaceIsNotWrittenThrough) {
  dbftest::ScratchDir dir;
  const std::string other = dir.write("OTHER.DBF", "another table's bytes");
  const std::string path = dir.file("T.$$W");
  std::filesystem::create_hard_link(other, path);
  rt::dbf::WriteMarker marker;
  marker.arm(path, {});
  const std::string bytes(9000, 'n');
  ASSERT_TRUE(marker.mark(0, bytes.data(), bytes.size()));
  EXPECT_EQ(dbftest::read_file(other), "another table's bytes");
  marker.close();
}

}  // namespace

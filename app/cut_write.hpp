// A pass killed in the middle of writing a block of records, found at the
// next open: the write marker beside the table (runtime/dbf/write_marker.hpp)
// names the block, and the table's backup, made before that pass, holds its
// bytes as they were. Once the table is held, before anything else is done
// with it, the block is put back from the backup: every record it holds is
// then as it was before that pass, and every other record old or new as the
// pass left it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct CutWrite {
  std::uint32_t first_record = 0;
  std::uint32_t last_record = 0;
};

// The block the marker beside the open table names, as records; nothing
// when no write was cut. An rt::Error when the marker is not one this
// program wrote (nothing is guessed from it).
std::optional<CutWrite> find_cut_write(const std::string& table);

// Finds a cut write of the table held for exclusive use and puts its block
// back from `backup`, then removes the marker. An rt::Error, with nothing
// changed and the marker kept, when that cannot be done: no backup, or one
// that is not of the table's size.
std::optional<CutWrite> put_back_cut_write(const std::string& table, const std::string& backup);

// "The last pass over T.DBF was cut short while it wrote records 1 to 40,000:
// they were put back from T.$$$ as they were before that pass."
std::string cut_write_said(const CutWrite& cut, const std::string& table, const std::string& backup);
// "... records 1 to 40,000 may hold a record written in part ..." for a dry run.
std::string cut_write_waiting_said(const CutWrite& cut, const std::string& table);

}  // namespace app

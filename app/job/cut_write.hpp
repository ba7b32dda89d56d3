// A pass killed in the middle of writing a block of records, found at the
// next open: the write marker beside the table (runtime/dbf/write_marker.hpp)
// names the block, the pass (the table's and its backup's identity) and a sum
// of each piece of the block as the write left it, and the table's backup,
// made before that pass, holds its bytes as they were.
//
// Once the table is held, before anything else is done with it, the block is
// held against both: each piece of it is as the backup holds it, as the pass
// wrote it, or neither. The block is put back from the backup only when it
// has a record cut (pieces of both kinds), every piece is the backup's or the
// pass's, the backup is the one that pass made, and the table was not written
// since; every record of the block is then as it was before that pass. A
// block whose records are each whole needs nothing; anything else stops, and
// says which records and files to look at: nothing is guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct CutWrite {
  std::uint32_t first_record = 0;
  std::uint32_t last_record = 0;
};

// What the marker beside the open table says, held against the table and
// its backup.
struct CutWriteFound {
  enum class Verdict {
    none,      // no marker, or a block whose records are each old or new
    put_back,  // a record cut, and the block can be put back
    stop,      // the block cannot be put back: `why` says what to look at
  } verdict = Verdict::none;
  CutWrite records;  // the records of the block, for put_back and stop
  std::string why;
  std::string backup;  // the backup of the pass the marker names
};

// Holds the marker beside the open table `table` against it and the backup
// its pass was made with: `plain_backup` (NAME.$$$), or the table backup of
// the numbered set (app/job/backup_sets.hpp) whose identity the marker
// names. Reads only. Raises an rt::Error when a file cannot be read.
CutWriteFound find_cut_write(const std::string& table, const std::string& plain_backup);

// The block `found` names put back from its backup (`plain_backup` when it
// names none) into the table held for exclusive use, synced, and then the
// marker removed.
void put_back(const CutWriteFound& found, const std::string& table, const std::string& plain_backup);

// Removes a marker that names nothing to put back.
void forget_cut_write(const std::string& table);

// All three: finds a cut write of the table held for exclusive use and puts
// its block back; the records put back, or nothing when there was nothing
// to. An rt::Error, with nothing changed and the marker kept, when it cannot
// be put back (its description says why) or a file cannot be read or
// written.
std::optional<CutWrite> put_back_cut_write(const std::string& table, const std::string& backup);

// "Put back records 1 to 40,000 of T.DBF from T.$$$, as they were before that pass?"
std::string cut_write_question(const CutWrite& cut, const std::string& table, const std::string& backup);
// "The last pass over T.DBF was cut short while it wrote records 1 to 40,000:
// they were put back from T.$$$ as they were before that pass."
std::string cut_write_said(const CutWrite& cut, const std::string& table, const std::string& backup);
// "... records 1 to 40,000 may hold a record written in part ..." for a dry run.
std::string cut_write_waiting_said(const CutWrite& cut, const std::string& table);

}  // namespace app

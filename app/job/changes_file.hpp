// The command's --changes=FILE: every changed value, a line each: the table
// (as the command was given it), the field, the record's number, whether the
// record is marked deleted, the old and new value (a character field's
// without its trailing blanks, a memo's whole) and whether the new one was
// cut at the field's width, as JSON Lines, or as CSV when the name ends in
// ".csv". A record whose several fields changed has a line for each. A value the text cannot give exactly gets
// its bytes in hex beside it: in JSON an "old_hex" member when bytes of it are
// not of the table's code page, in CSV the old_hex column also when a control
// was written as \u00NN.
// The list is written beside its name and renamed there once whole (an older
// list stays until then); "-" writes it to standard output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/job/output_file.hpp"
#include "app/job/pass_engine.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

class ChangesFile final : public ChangeLog {
 public:
  // Makes the list's temporary, or takes standard output for "-"; throws
  // rt::Error when it cannot.
  ChangesFile(const std::string& name, const rt::CodePage& page, const std::string& table);
  ~ChangesFile() override;
  ChangesFile(const ChangesFile&) = delete;
  ChangesFile& operator=(const ChangesFile&) = delete;

  // The changes from now on are of `table`, in `page`: one list holds
  // several tables' changes.
  void next_table(const rt::CodePage& page, const std::string& table);
  void changed(const SeenChange& change) override;
  // Writes what is left and gives the list its name: the fault, if any (a
  // full disk), and then an older list is as it was.
  std::optional<std::string> close();

 private:
  std::string name_;
  rt::CodePage page_;
  std::string table_json_, table_csv_;  // the table's member or column, made once
  bool csv_;
  std::optional<OutputFile> out_;  // none for standard output
  std::FILE* file_ = nullptr;
};

}  // namespace app

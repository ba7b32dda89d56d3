// The command's --changes=FILE: every changed record, its number, its old and
// new value (trailing blanks removed) and whether the new one was cut at the
// field's width, as JSON Lines, or as CSV when the name ends in ".csv". The
// list is written beside its name and renamed there once whole (an older list
// stays until then); "-" writes it to standard output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/output_file.hpp"

#include "app/page_chars.hpp"
#include "app/pass_engine.hpp"

namespace app {

class ChangesFile final : public ChangeLog {
 public:
  // Makes the list's temporary, or takes standard output for "-"; throws
  // rt::Error when it cannot.
  ChangesFile(const std::string& name, const rt::CodePage& page);
  ~ChangesFile() override;
  ChangesFile(const ChangesFile&) = delete;
  ChangesFile& operator=(const ChangesFile&) = delete;

  void changed(std::uint32_t record, std::string_view before, std::string_view after, bool cut) override;
  // Writes what is left and gives the list its name: the fault, if any (a
  // full disk), and then an older list is as it was.
  std::optional<std::string> close();

 private:
  std::string name_;
  rt::CodePage page_;
  PageChars chars_;
  bool csv_;
  std::optional<OutputFile> out_;  // none for standard output
  std::FILE* file_ = nullptr;
};

}  // namespace app

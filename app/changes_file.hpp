// The command's --changes=FILE: every changed record, its number, its old and
// new value (trailing blanks removed) and whether the new one was cut at the
// field's width, as JSON Lines, or as CSV when the name ends in ".csv".
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/page_chars.hpp"
#include "app/pass_engine.hpp"

namespace app {

class ChangesFile final : public ChangeLog {
 public:
  // Creates (or empties) the file; throws rt::Error when it cannot.
  ChangesFile(const std::string& name, const rt::CodePage& page);
  ~ChangesFile() override;
  ChangesFile(const ChangesFile&) = delete;
  ChangesFile& operator=(const ChangesFile&) = delete;

  void changed(std::uint32_t record, std::string_view before, std::string_view after, bool cut) override;
  // Writes what is left and closes the file: the fault, if any (a full disk).
  std::optional<std::string> close();

 private:
  std::string name_;
  rt::CodePage page_;
  PageChars chars_;
  bool csv_;
  std::FILE* file_ = nullptr;
};

}  // namespace app

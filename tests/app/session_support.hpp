// Whole sessions of the replace program for tests that change its
// surroundings (the files, the folder, the environment) and may run the
// program in a child process: the steps of a session, a one-field table, and
// a run that reports through a code and a text instead of gtest assertions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screens/replace.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace apptest {

inline constexpr int kEnterKey = 13, kEscKey = 27;

// A table of one character field, NOTES C20.
inline std::string notes_table(const std::vector<std::string>& notes) {
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', 20);
  for (const std::string& n : notes) b.record({n});
  return b.bytes();
}

// The table's bytes apart from the date of its last update (bytes 1 to 3).
inline std::string without_date(std::string bytes) {
  if (bytes.size() > 4) bytes.replace(1, 3, "...");
  return bytes;
}

inline std::vector<std::string> sorted_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The title, `table` picked from the list, and an empty filter; `before_open`
// runs while the filter is asked for, after the list was made.
inline std::vector<Step> up_to_filter(const std::string& table, std::function<void()> before_open = nullptr) {
  return {{"Veldrane", {}}, {table, {kEnterKey}}, {"Enter a Filter (optional):", {kEnterKey}, before_open}};
}

// The search form for NOTES, not literal.
inline Step notes_form(const std::string& search, const std::string& replacement) {
  return {"Enter field to search:", text("NOTES") + std::vector<int>{kEnterKey, kEnterKey} + text(search) +
                                        std::vector<int>{kEnterKey} + text(replacement) + std::vector<int>{kEnterKey}};
}

// Back at the file list, which shows `table`: Esc, then Abort.
inline std::vector<Step> leave_from_list(const std::string& table) {
  return {{table, {kEscKey}, [] { EXPECT_NE(screen_text().find("[Select: ]"), std::string::npos); }},
          {"Abort", text("a")}};
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The failed assertions of the running test so far (a child process starts
// with those of its parent).
inline int failures_so_far() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

// The text on the screen without frames and shading, a blank between rows
// and runs of blanks made one: a message box wrapped over rows reads as one
// text.
inline std::string screen_words() {
  std::string words;
  for (int r = 0; r < rt::kScreenRows; ++r) {
    std::string row = testing_support::row_text(r);
    for (const char* drawing : {"│", "─", "┌", "┐", "└", "┘", "░"})
      for (std::size_t at; (at = row.find(drawing)) != std::string::npos;)
        row.replace(at, std::string(drawing).size(), " ");
    words += row + " ";
  }
  std::string squeezed;
  for (char ch : words)
    if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
  return squeezed;
}

// Runs the program to its closing banner with the script. 0 when the script
// was played to its end and nothing failed; otherwise 1, with the step and the
// screen where it stopped added to `say`.
inline int play_session(std::vector<Step> steps, std::string& say) {
  const int failed_before = failures_so_far();
  Script script(std::move(steps));
  app::REPLACE({});
  const bool banner = screen_text().find("Quorvan - Brassmoor") != std::string::npos;
  if (script.finished() && banner && failures_so_far() == failed_before) return 0;
  say += "the program ended at step " + std::to_string(script.at()) + (banner ? "" : " without the banner") + ":\n" +
         screen_text();
  return 1;
}

}  // namespace apptest

// Running a command of the program (quorvan replace, quorvan restore) in the
// test's own process, its exit status and what it printed caught.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace apptest {

struct Ran {
  int status;
  std::string out, err;
};

inline Ran run_command(int (*command)(int, char**), const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = command(static_cast<int>(argv.size()), argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

}  // namespace apptest

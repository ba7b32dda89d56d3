// Running test code where permission bits count. Root reads a file made
// unreadable and writes into a read-only folder, so as root the code runs in a
// child process that has become the user nobody, with the scratch folder given
// to that user first; any other user runs it directly.
//
// In the child, gtest assertions do not reach the parent: the code says what
// it found through `say` and its return value, and the test checks those (and
// the files) in the parent.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/runtime/dbf/child_process.hpp"

namespace testing_support {

inline constexpr uid_t kNobody = 65534;

struct Unprivileged {
  bool exited = false;  // returned (or threw) rather than died of a signal
  int code = -1;        // what the code returned; 99 for an exception, 98 when root could not be left
  std::string said;     // what the code wrote into `say`
  bool ok() const { return exited && code == 0; }
};

inline bool running_as_root() { return ::geteuid() == 0; }

// Gives `folder` and everything in it to nobody, leaving the modes as they are.
inline void give_to_nobody(const std::string& folder) {
  namespace fs = std::filesystem;
  auto give = [](const fs::path& p) { (void)!::lchown(p.c_str(), kNobody, kNobody); };
  give(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
}

// Leaves root for good: no supplementary groups, then group and user nobody.
// True when root can no longer be had back.
inline bool become_nobody() {
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return false;
  return ::setuid(0) != 0 && ::geteuid() == kNobody;
}

// Runs `body` without root's powers, `folder` (a scratch folder of the test)
// usable by it. What `body` returns is the code; an exception escaping it is 99.
inline Unprivileged run_unprivileged(const std::string& folder, const std::function<int(std::string& say)>& body) {
  Unprivileged result;
  if (!running_as_root()) {
    result.exited = true;
    try {
      result.code = body(result.said);
    } catch (...) {
      result.code = 99;
    }
    return result;
  }

  give_to_nobody(folder);
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);  // what the parent has buffered is not written twice
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    ::close(pipe_ends[0]);
    std::string say;
    int code = 98;
    if (become_nobody()) {
      try {
        code = body(say);
      } catch (...) {
        code = 99;
      }
    } else {
      say = "could not become user nobody";
    }
    // A pipe takes 64 KiB without a reader; the parent reads after the child ends.
    if (say.size() > 60000) say.resize(60000);
    (void)!::write(pipe_ends[1], say.data(), say.size());
    ::close(pipe_ends[1]);
    std::fflush(nullptr);  // gtest's own report of a failure in the child
    return code;
  });
  ::close(pipe_ends[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) result.said.append(buffer, n);
  ::close(pipe_ends[0]);
  result.exited = end.exited;
  result.code = end.exited ? end.code : -end.signal;
  return result;
}

}  // namespace testing_support

// Running test code in a child process: to hold a table's lock from another
// process, or to let a process die or run out of file size mid-write.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "runtime/dbf/table.hpp"

namespace dbftest {

struct ChildEnd {
  bool exited = false;
  int code = -1;   // exit code when exited
  int signal = 0;  // the signal that ended it otherwise
};

// Runs `body` in a child process and waits for it. What `body` returns is the
// exit code; an exception escaping it is exit code 99.
inline ChildEnd run_in_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  ChildEnd end;
  end.exited = WIFEXITED(status);
  if (end.exited) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

// A write the table engine had under way when its process was killed is
// finished by the engine's writer process, which holds the table's lock until
// it is done: waiting for the lock waits for it.
inline void wait_for_writers(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// Another process that opens a table and keeps it open until destroyed. Fork
// it before the test opens anything: a child shares the parent's open files,
// and with them their locks.
class LockHolder {
 public:
  LockHolder(const std::string& path, rt::dbf::OpenMode mode) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char state = 'E';
      try {
        auto table = rt::dbf::Table::open(path, mode);
        state = table ? 'Y' : 'N';
        (void)!::write(ready[1], &state, 1);
        char byte;
        (void)!::read(release[0], &byte, 1);  // until the parent lets go
      } catch (...) {
        (void)!::write(ready[1], &state, 1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char state = 'E';
    if (::read(ready[0], &state, 1) != 1) state = 'E';
    ::close(ready[0]);
    holds_ = state == 'Y';
  }
  ~LockHolder() {
    ::close(release_);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

}  // namespace dbftest

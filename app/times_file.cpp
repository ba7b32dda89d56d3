// The file QUORVAN_TIMES names: opened once, each turn's backup and pass
// seconds written over what it held.
#include "app/times_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace app {

namespace {

int g_times_fd = -1;  // the file QUORVAN_TIMES names, for the program's life

}  // namespace

// O_NONBLOCK: a FIFO with no reader fails at once instead of holding the
// start; one with a reader opens and the check after it refuses it.
// O_NOCTTY: a terminal named by mistake does not become the controlling one.
std::string open_times_file() {
  if (g_times_fd >= 0) ::close(std::exchange(g_times_fd, -1));
  const char* path = std::getenv("QUORVAN_TIMES");
  if (path == nullptr || *path == '\0') return {};
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ENXIO || error == EISDIR) return std::string(path) + " is not a regular file";
    return std::string(path) + " cannot be opened: " + std::strerror(error);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::string(path) + " is not a regular file";
  }
  g_times_fd = fd;
  return {};
}

void write_times(double backup_seconds, double pass_seconds) {
  if (g_times_fd < 0) return;
  char line[96];
  const int n = std::snprintf(line, sizeof line, "{\"backup_seconds\":%.6f,\"pass_seconds\":%.6f}\n", backup_seconds,
                              pass_seconds);
  if (n <= 0) return;
  // The figures are a benchmark's: a write that fails loses them, nothing else.
  if (::ftruncate(g_times_fd, 0) != 0) return;
  const ssize_t written = ::pwrite(g_times_fd, line, static_cast<std::size_t>(n), 0);
  (void)written;
}

}  // namespace app

// The file QUORVAN_TIMES names: looked at once, and each turn's backup and
// pass seconds written to a temporary beside it and renamed over it.
#include "app/job/times_file.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "app/job/output_file.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/printable.hpp"

namespace app {

namespace {

std::string g_times_path;  // the file QUORVAN_TIMES names, for the program's life; "" for none

std::string guarded_said(const std::string& path, const GuardedFile& hit) {
  return rt::printable(path) + " is " + (hit.path == path ? std::string() : rt::printable(hit.path) + ", ") +
         hit.what;
}

}  // namespace

std::string open_times_file() {
  g_times_path.clear();
  const char* path = std::getenv("QUORVAN_TIMES");
  if (path == nullptr || *path == '\0') return {};
  struct stat status {};
  if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode)) return std::string(path) + " is not a regular file";
  // The screens work on the tables of the current folder.
  if (const std::optional<GuardedFile> hit = GuardedFiles::of_folder(".").reached_by(path))
    return guarded_said(path, *hit);
  try {
    const OutputFile tried("the times file", path);  // a file can be made beside it; the older one is left
  } catch (const rt::Error& e) {
    return e.description();
  }
  g_times_path = path;
  return {};
}

bool times_wanted() { return !g_times_path.empty(); }

std::string write_times(const GuardedFiles& guarded, double backup_seconds, double pass_seconds) {
  if (g_times_path.empty()) return {};
  struct stat status {};
  if (::stat(g_times_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return rt::printable(g_times_path) + " is not a regular file";
  if (const std::optional<GuardedFile> hit = guarded.reached_by(g_times_path)) return guarded_said(g_times_path, *hit);
  // The figures are a benchmark's: a write that fails loses them, nothing else.
  try {
    OutputFile out("the times file", g_times_path);
    std::fprintf(out.stream(), "{\"backup_seconds\":%.6f,\"pass_seconds\":%.6f}\n", backup_seconds, pass_seconds);
    (void)out.finish();
  } catch (const rt::Error&) {
  }
  return {};
}

}  // namespace app

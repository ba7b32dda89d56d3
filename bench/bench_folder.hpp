// The scratch folder of a benchmark's tables: $QUORVAN_BENCH_DIR when set (to
// measure another disk), else a temporary folder of our own, removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

class Folder {
 public:
  explicit Folder(const std::string& prefix) {
    const char* chosen = std::getenv("QUORVAN_BENCH_DIR");
    if (chosen && *chosen) {
      path_ = chosen;
      std::filesystem::create_directories(path_);
      return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    owned_ = true;
  }
  ~Folder() {
    std::error_code ignored;
    if (owned_) std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool owned_ = false;
};

}  // namespace bench

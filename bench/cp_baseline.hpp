// The yardstick of the table benchmarks: cp of the same table, as a process,
// as the user would run it. With range(1) set the copy is then fdatasync'ed,
// the promise the engine's close and the program's backup make.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

extern char** environ;

namespace bench {

// Copies `pristine` to `copy` once an iteration; `record_bytes` a record for
// the bytes-per-second figure, range(0) records.
inline void cp_baseline(benchmark::State& state, const std::string& pristine, const std::string& copy,
                        std::int64_t record_bytes) {
  const bool sync = state.range(1) != 0;
  for (auto _ : state) {
    const char* argv[] = {"cp", pristine.c_str(), copy.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    if (sync) {
      const int fd = ::open(copy.c_str(), O_RDONLY);
      ::fdatasync(fd);
      ::close(fd);
    }
    state.PauseTiming();
    std::filesystem::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * record_bytes * state.range(0));
}

}  // namespace bench

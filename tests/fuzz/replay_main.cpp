// A main() for the normal build: runs a fuzz target's LLVMFuzzerTestOneInput
// over every file of the folders (or the files) named on the command line, so
// the saved crash inputs and seeds are replayed by the ordinary test run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs under `path`, sorted; dot files (.gitkeep) are not inputs.
void collect(const fs::path& path, std::vector<fs::path>& out) {
  if (fs::is_regular_file(path)) {
    out.push_back(path);
    return;
  }
  if (!fs::is_directory(path)) return;  // an empty folder git did not keep
  std::vector<fs::path> here;
  for (const auto& entry : fs::directory_iterator(path))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') here.push_back(entry.path());
  std::sort(here.begin(), here.end());
  out.insert(out.end(), here.begin(), here.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) collect(argv[i], inputs);
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", p.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}

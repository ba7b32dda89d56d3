// Driving the whole replace program on the headless console: a folder of
// tables to work in, and a script of screens, each with the text it must show
// and the keys a user would type there.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/console.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace apptest {

// The whole screen as text, a row a line.
inline std::string screen_text() {
  std::string all;
  for (int r = 0; r < rt::kScreenRows; ++r) all += testing_support::row_text(r) + "\n";
  return all;
}

// Works in a scratch folder for its lifetime, then goes back.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A fresh runtime for each test, working in a scratch folder of its own.
class ProgramTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  void SetUp() override { in_folder_ = std::make_unique<InFolder>(dir.path()); }
  std::string read(const std::string& name) const;

 private:
  std::unique_ptr<InFolder> in_folder_;
};

// The keys scripts type most.
inline constexpr int kEnter = 13, kEsc = 27;
inline const std::vector<int> enter{kEnter};

// One screen of the script: what must show when the program waits for a key,
// and the keys typed then. Keys above 255 are key codes (Alt-F 289).
struct Step {
  std::string shows;
  std::vector<int> keys;
  std::function<void()> check = nullptr;  // more checks at that moment
};

inline std::vector<int> text(const std::string& s) {
  std::vector<int> keys;
  for (unsigned char c : s) keys.push_back(c);
  return keys;
}

inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Plays the steps at the program's key waits, in order. A wait that the
// script does not expect (or one whose text is not on the screen) fails the
// test with the screen as it was.
class Script {
 public:
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    testing_support::headless().on_dry = [this] { next(); };
  }
  bool finished() const { return at_ == steps_.size(); }
  std::size_t at() const { return at_; }

 private:
  void next() {
    if (at_ == steps_.size()) return;
    const Step& step = steps_[at_];
    const std::string screen = screen_text();
    if (screen.find(step.shows) == std::string::npos) {
      ADD_FAILURE() << "step " << at_ << ": expected \"" << step.shows << "\" on the screen:\n" << screen;
      at_ = steps_.size();
      return;
    }
    ++at_;
    if (step.check) step.check();
    for (int k : step.keys) testing_support::headless().type({k});
    // A step without keys lets a timed wait run out.
  }

  std::vector<Step> steps_;
  std::size_t at_ = 0;
};

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  try {
    return dbftest::read_file(path);
  } catch (const std::runtime_error&) {
    return {};
  }
}

inline std::string ProgramTest::read(const std::string& name) const { return read_file(dir.file(name)); }

}  // namespace apptest

// Reading the pairs of --pairs=FILE.
#include "app/command/pairs_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace app {

namespace {

// A text of a pair with its escapes written out.
std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to combine with and is copied as it is; the
    // length test also keeps text[i + 1] in range.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    const char* const from = "tnr\\#";
    const char* const to = "\t\n\r\\#";
    // The two strings run in parallel: for \n, at - from is 1 and to[1] is the line feed. strchr
    // also finds the terminating NUL, so a NUL byte after a backslash has to be ruled out by hand.
    if (const char* at = std::strchr(from, next); at != nullptr && next != '\0') {
      out += to[at - from];
      ++i;
    } else {
      // Only the backslash is written and i stays on it, so the next pass copies the character
      // after it: \d comes out as both characters.
      out += '\\';
    }
  }
  return out;
}

}  // namespace

// The view is cut down a line at a time. Skipped lines are counted too, so a fault's number
// matches what an editor shows.
std::vector<PairLine> parse_pairs(std::string_view text) {
  std::vector<PairLine> pairs;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // The carriage return goes before the test for emptiness, or a blank line ending in CR LF
    // would be refused for having no tab.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // Tabs are counted in the raw line, before escapes are written out; a \t inside a text
    // therefore never splits the pair.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
      throw PairsFault{number, "it has no tab between the search text and the replacement"};
    if (line.find('\t', tab + 1) != std::string_view::npos)
      throw PairsFault{number, "it has more than one tab (a tab in a text is written \\t)"};
    PairLine pair{number, unescaped(line.substr(0, tab)), unescaped(line.substr(tab + 1))};
    if (pair.search.empty()) throw PairsFault{number, "its search text is empty"};
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::string read_pairs_file(const std::string& name) {
  const bool standard_input = name == "-";
  const std::string shown = standard_input ? std::string("standard input") : name;
  const auto fault = [&](int err) { return PairsFault{0, shown + " cannot be read: " + std::strerror(err)}; };
  int fd = STDIN_FILENO;
  if (!standard_input) {
    // Opened without waiting (a FIFO no program writes to would hang the
    // open) and taken only when it is a regular file: a FIFO, a device such
    // as /dev/zero or a folder is refused before anything is read.
    fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw fault(errno);
    struct stat st {};
    // The descriptor is examined, not the name, so the file checked is the one read. Closer does
    // not exist yet, hence the close by hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw PairsFault{0, shown + " is not a regular file: give a file of pairs, or - for standard input"};
    }
  }
  // Closes the file on return and on a throw alike; standard input was not opened here and stays
  // open.
  const struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) ::close(fd);
    }
  } closer{fd, !standard_input};
  std::string text;
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fault(errno);
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    // Tested after each chunk, so an endless standard input is stopped at most one chunk past the
    // limit. Exactly 16777216 bytes still pass.
    if (text.size() > longest_pairs_file)
      throw PairsFault{0, shown + " holds more than " + std::to_string(longest_pairs_file >> 20) +
                              " MiB: that is no list of pairs"};
  }
  return text;
}

}  // namespace app

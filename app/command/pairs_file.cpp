// Reading the pairs of --pairs=FILE.
#include "app/command/pairs_file.hpp"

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
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    const char* const from = "tnr\\#";
    const char* const to = "\t\n\r\\#";
    if (const char* at = std::strchr(from, next); at != nullptr && next != '\0') {
      out += to[at - from];
      ++i;
    } else {
      out += '\\';
    }
  }
  return out;
}

}  // namespace

std::vector<PairLine> parse_pairs(std::string_view text) {
  std::vector<PairLine> pairs;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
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
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(standard_input ? nullptr : std::fopen(name.c_str(), "rb"),
                                                         std::fclose);
  std::FILE* const file = standard_input ? stdin : owned.get();
  const auto fault = [&] {
    return PairsFault{0, (standard_input ? std::string("standard input") : name) + " cannot be read: " +
                             std::strerror(errno)};
  };
  if (file == nullptr) throw fault();
  std::string text;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  if (std::ferror(file)) throw fault();
  return text;
}

}  // namespace app

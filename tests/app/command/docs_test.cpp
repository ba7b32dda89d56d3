// The README, the package's README and the manual page against the tables
// --help prints: each of them names, in its own section, every key the
// screens' rows mention, every environment variable, every option of the
// screens and of the replace command, and every exit status of both lists;
// and the tables name every variable the program reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command/usage.hpp"

namespace {

const std::string readme_path = QUORVAN_TEST_DATA "/../../README.md";
const std::string user_readme_path = QUORVAN_TEST_DATA "/../../packaging/README.md";
const std::string man_path = QUORVAN_TEST_DATA "/../../man/quorvan.1";
const std::string source_root = QUORVAN_TEST_DATA "/../..";

// The key words a row of the keys table may use. A capitalised word of a row
// that is not here fails the test: a new key is then added here, and from then
// on both documents must name it.
constexpr std::string_view key_words[] = {
    "Up",  "Down", "Left", "Right",     "PgUp",      "PgDn",       "Home",   "End",    "Enter",  "Tab",   "Shift-Tab",
    "Esc", "Ins",  "Del",  "Backspace", "Ctrl-Left", "Ctrl-Right", "Ctrl-Y", "Ctrl-U", "Ctrl-W", "Ctrl-C", "Ctrl-Z", "Alt-F", "F2",
    "F3",  "Y",    "N",    "A",         "Q",
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Whether `name` stands in `text` as a whole word: the characters around it
// are none of `word_characters` (so "Tab" is not found in "Shift-Tab", nor
// "QUORVAN_SOUND" in "QUORVAN_SOUND_LOG", nor "-n" in "-name").
bool names(std::string_view text, std::string_view name, std::string_view word_characters) {
  auto part_of_word = [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || word_characters.find(c) != std::string_view::npos;
  };
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !part_of_word(text[at - 1]);
    const std::size_t end = at + name.size();
    const bool ends = end == text.size() || !part_of_word(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

// --- The README -------------------------------------------------------------

int heading_level(const std::string& line) {
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  return level > 0 && level < line.size() && line[level] == ' ' ? static_cast<int>(level) : 0;
}

// The lines under the first heading whose text `wanted` accepts, up to the
// next heading of the same level or above; empty when there is none.
std::vector<std::string> markdown_section(const std::vector<std::string>& lines,
                                          const std::function<bool(const std::string&)>& wanted,
                                          bool& found) {
  found = false;
  std::vector<std::string> section;
  int level = 0;
  for (const std::string& line : lines) {
    const int here = heading_level(line);
    if (found) {
      if (here > 0 && here <= level) break;
      section.push_back(line);
    } else if (here > 0 && wanted(lower(line.substr(static_cast<std::size_t>(here) + 1)))) {
      found = true;
      level = here;
    }
  }
  return section;
}

// The first cells of the table rows of a section, backquotes dropped.
std::vector<std::string> first_cells(const std::vector<std::string>& section) {
  std::vector<std::string> cells;
  for (const std::string& line : section) {
    const std::string row = trimmed(line);
    if (row.size() < 2 || row[0] != '|') continue;
    std::string cell = trimmed(std::string_view(row).substr(1, row.find('|', 1) - 1));
    cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
    cells.push_back(cell);
  }
  return cells;
}

// --- The manual page --------------------------------------------------------

// A line of man(7) text with its escapes undone.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case '-': out += '-'; break;
      case 'e':
      case '\\': out += '\\'; break;
      case ' ': out += ' '; break;
      case '&':
      case '|':
      case '^':
      case ')': break;
      case '"': return out;  // a comment to the end of the line
      case 'f':  // a font change: \fB, \fI, \fR, \fP, \f(XX
        if (i + 1 < text.size()) i += text[i + 1] == '(' ? 3 : 1;
        break;
      case '(': {
        const std::string_view glyph = text.substr(i + 1, 2);
        i += 2;
        if (glyph == "aq") out += '\'';
        else if (glyph == "ti") out += '~';
        else if (glyph == "dq") out += '"';
        else if (glyph == "bu") out += "*";
        else if (glyph == "em" || glyph == "en") out += '-';
        else out += '?';
        break;
      }
      default: out += next;
    }
  }
  return out;
}

// The arguments of a request line, quoted ones whole ("" inside them is a quote).
std::vector<std::string> request_arguments(std::string_view rest) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i == rest.size()) break;
    std::string arg;
    if (rest[i] == '"') {
      for (++i; i < rest.size(); ++i) {
        if (rest[i] == '"' && i + 1 < rest.size() && rest[i + 1] == '"') arg += rest[++i];
        else if (rest[i] == '"') break;
        else arg += rest[i];
      }
      ++i;
    } else {
      while (i < rest.size() && rest[i] != ' ') arg += rest[i++];
    }
    args.push_back(arg);
  }
  return args;
}

// One line of the page as the reader sees its words: font macros give their
// arguments (the alternating ones run together), a tagged paragraph .IP its
// tag, other requests and comments nothing.
std::string plain(const std::string& line) {
  if (line.starts_with(".\\\"") || line.starts_with("'\\\"")) return {};
  if (line.empty() || line[0] != '.') return unescaped(line);
  const std::size_t space = line.find(' ');
  const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
  const std::vector<std::string> args =
      request_arguments(space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1));
  static const std::set<std::string> alternating = {"BR", "RB", "IR", "RI", "BI", "IB"};
  static const std::set<std::string> running = {"B", "I", "SM", "SB", "SH", "SS"};
  std::string out;
  if (alternating.count(macro)) {
    for (const std::string& arg : args) out += arg;
  } else if (running.count(macro)) {
    for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  } else if (macro == "IP" && !args.empty()) {
    out = args[0];
  }
  return unescaped(out);
}

std::string plain(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += plain(line) + "\n";
  return out;
}

bool is_request(const std::string& line, std::string_view macro) {
  return line.starts_with("." + std::string(macro)) &&
         (line.size() == macro.size() + 1 || line[macro.size() + 1] == ' ');
}

// The source lines of the division headed by `macro` (SH or SS) whose title
// `wanted` accepts, up to the next such heading (or, for SS, the next SH).
std::vector<std::string> man_division(const std::vector<std::string>& lines, std::string_view macro,
                                  const std::function<bool(const std::string&)>& wanted, bool& found) {
  found = false;
  std::vector<std::string> division;
  for (const std::string& line : lines) {
    const bool heading = is_request(line, macro);
    if (found) {
      if (heading || is_request(line, "SH")) break;
      division.push_back(line);
    } else if (heading && wanted(lower(plain(line)))) {
      found = true;
    }
  }
  return division;
}

// The tags of the tagged paragraphs of a division: the line after .TP, or the
// first argument of .IP, in plain words.
std::vector<std::string> paragraph_tags(const std::vector<std::string>& division) {
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < division.size(); ++i) {
    if (is_request(division[i], "TP") && i + 1 < division.size()) tags.push_back(trimmed(plain(division[i + 1])));
    else if (is_request(division[i], "IP")) tags.push_back(trimmed(plain(division[i])));
  }
  return tags;
}

// --- What the documents must name -------------------------------------------

struct Document {
  std::string name;
  std::vector<std::string> lines;
  bool man;
};

std::vector<Document> documents() {
  return {{"README.md", lines_of(read_file(readme_path)), false},
          {"packaging/README.md", lines_of(read_file(user_readme_path)), false},
          {"man/quorvan.1", lines_of(read_file(man_path)), true}};
}

// The words of the section, or a failure naming the section not found.
std::string section_text(const Document& doc, std::string_view readme_heading, std::string_view man_section) {
  bool found = false;
  std::string text;
  if (doc.man) {
    text = plain(man_division(doc.lines, "SH", [&](const std::string& t) { return t == lower(std::string(man_section)); },
                          found));
  } else {
    text = joined(markdown_section(
        doc.lines, [&](const std::string& t) { return t.find(lower(std::string(readme_heading))) != std::string::npos; },
        found));
  }
  if (!found)
    ADD_FAILURE() << doc.name << " has no section "
                  << (doc.man ? "\".SH " + std::string(man_section) + "\""
                              : "headed \"" + std::string(readme_heading) + "\"");
  return text;
}

// The key words of a row's text: its capitalised words outside quotes.
std::vector<std::string> capitalised_words(std::string_view keys) {
  std::string unquoted;
  bool quoted = false;
  for (char c : keys) {
    if (c == '"') quoted = !quoted;
    else if (!quoted) unquoted += c;
  }
  std::vector<std::string> words;
  std::string word;
  for (char c : unquoted + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '\'') {
      word += c;
      continue;
    }
    if (!word.empty() && std::isupper(static_cast<unsigned char>(word[0]))) words.push_back(word);
    word.clear();
  }
  return words;
}

std::vector<std::string> keys_of_rows() {
  std::vector<std::string> keys;
  for (const app::KeyRow& row : app::key_rows()) {
    for (const std::string& word : capitalised_words(row.keys)) {
      if (std::find(std::begin(key_words), std::end(key_words), word) == std::end(key_words)) {
        ADD_FAILURE() << "the key row \"" << row.screen << "\" names \"" << word
                      << "\", which is not in this test's list of key words: add it there, so that the README and "
                         "the manual page are held to name it";
        continue;
      }
      if (std::find(keys.begin(), keys.end(), word) == keys.end()) keys.push_back(word);
    }
  }
  return keys;
}

TEST(Docs, TheKeysTableOfEachNamesEveryKeyOfTheHelp) {
  const std::vector<std::string> keys = keys_of_rows();
  ASSERT_FALSE(keys.empty());
  for (const Document& doc : documents()) {
    const std::string text = section_text(doc, "keys", "KEYS");
    for (const std::string& key : keys)
      EXPECT_TRUE(names(text, key, "-")) << doc.name << ": its keys section does not name the key " << key;
  }
}

TEST(Docs, TheEnvironmentSectionOfEachNamesEveryVariable) {
  std::vector<std::string> variables;
  for (const app::Variable& v : app::environment_variables()) {
    std::string_view names_given = v.name;
    while (!names_given.empty()) {
      const std::size_t comma = names_given.find(',');
      variables.push_back(trimmed(names_given.substr(0, comma)));
      names_given = comma == std::string_view::npos ? std::string_view() : names_given.substr(comma + 1);
    }
  }
  ASSERT_GE(variables.size(), 2u);
  for (const Document& doc : documents()) {
    const std::string text = section_text(doc, "environment", "ENVIRONMENT");
    for (const std::string& variable : variables)
      EXPECT_TRUE(names(text, variable, "_")) << doc.name << ": its environment section does not name " << variable;
  }
}

// Every spelling of the options ("-f, --filter=EXPR" gives -f and --filter)
// in the section of each document headed `readme_heading` / `man_section`.
void expect_spellings(std::span<const app::CommandOption> options, std::string_view readme_heading,
                      std::string_view man_section, std::string_view label) {
  std::vector<std::string> spellings;
  for (const app::CommandOption& o : options) {
    std::string_view given = o.spelling;
    while (!given.empty()) {
      const std::size_t comma = given.find(',');
      const std::string spelling = trimmed(given.substr(0, comma));
      spellings.push_back(spelling.substr(0, spelling.find('=')));
      given = comma == std::string_view::npos ? std::string_view() : given.substr(comma + 1);
    }
  }
  ASSERT_FALSE(spellings.empty());
  for (const Document& doc : documents()) {
    const std::string text = section_text(doc, readme_heading, man_section);
    for (const std::string& spelling : spellings)
      EXPECT_TRUE(names(text, spelling, "-")) << doc.name << ": " << label << " do not name " << spelling;
  }
}

TEST(Docs, TheReplaceCommandOfEachNamesEveryOptionSpelling) {
  expect_spellings(app::replace_options(), "replace command", "OPTIONS", "the replace command's options");
}

TEST(Docs, TheUseOfTheScreensInEachNamesEveryOptionSpelling) {
  expect_spellings(app::screen_options(), "using it", "OPTIONS", "the screens' options");
}

// The names in getenv("NAME") in the program's sources (not the tests').
std::set<std::string> variables_read() {
  std::vector<std::filesystem::path> sources = {source_root + "/main.cpp"};
  for (const char* folder : {"app", "present", "toolkit", "runtime"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_root + "/" + folder))
      if (entry.path().extension() == ".cpp" || entry.path().extension() == ".hpp") sources.push_back(entry.path());
  std::set<std::string> found;
  const std::string call = "getenv(\"";
  for (const std::filesystem::path& source : sources) {
    const std::string text = read_file(source.string());
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      const std::size_t from = at + call.size();
      found.insert(text.substr(from, text.find('"', from) - from));
    }
  }
  return found;
}

TEST(Docs, TheEnvironmentTableNamesEveryVariableTheProgramReads) {
  const std::set<std::string> read = variables_read();
  ASSERT_TRUE(read.count("QUORVAN_SOUND")) << "no getenv(\"QUORVAN_SOUND\") found under " << source_root;
  for (const std::string& variable : read) {
    const bool listed = std::any_of(app::environment_variables().begin(), app::environment_variables().end(),
                                    [&](const app::Variable& v) { return names(v.name, variable, "_"); });
    EXPECT_TRUE(listed) << "the program reads " << variable << ", which the environment table of --help lacks";
  }
}

// The leading number of a text, or -1.
int leading_number(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  return digits == 0 ? -1 : std::stoi(text.substr(0, digits));
}

// `which`: the word the heading of the list has ("screens", "replace").
void expect_statuses(std::span<const app::ExitStatus> statuses, std::string_view which, std::string_view label) {
  ASSERT_FALSE(statuses.empty());
  for (const Document& doc : documents()) {
    bool found = false;
    std::vector<int> listed;
    if (doc.man) {
      bool section_found = false;
      const std::vector<std::string> section =
          man_division(doc.lines, "SH", [](const std::string& t) { return t == "exit status"; }, section_found);
      ASSERT_TRUE(section_found) << doc.name << " has no section \".SH EXIT STATUS\"";
      const std::vector<std::string> division =
          man_division(section, "SS", [&](const std::string& t) { return t.find(which) != std::string::npos; }, found);
      for (const std::string& tag : paragraph_tags(division)) listed.push_back(leading_number(tag));
    } else {
      const std::vector<std::string> section = markdown_section(
          doc.lines,
          [&](const std::string& t) {
            return t.find("exit status") != std::string::npos && t.find(which) != std::string::npos;
          },
          found);
      for (const std::string& cell : first_cells(section)) listed.push_back(leading_number(cell));
    }
    ASSERT_TRUE(found) << doc.name << " has no exit status table of " << label;
    for (const app::ExitStatus& status : statuses)
      EXPECT_TRUE(std::find(listed.begin(), listed.end(), status.code) != listed.end())
          << doc.name << ": the exit statuses of " << label << " do not list " << status.code;
  }
}

TEST(Docs, TheExitStatusTablesOfEachListEveryStatusOfTheScreens) {
  expect_statuses(app::screen_exit_statuses(), "screens", "the screens");
}

TEST(Docs, TheExitStatusTablesOfEachListEveryStatusOfTheReplaceCommand) {
  expect_statuses(app::replace_exit_statuses(), "replace", "quorvan replace");
}

// The helpers themselves: the manual's words come out with their escapes
// undone and the font macros' arguments put together as the reader sees them.
TEST(Docs, ManualTextReadsAsTheReaderSeesIt) {
  EXPECT_EQ(plain(".BR PgDn \", \" PgUp \", \" Ctrl\\-W"), "PgDn, PgUp, Ctrl-W");
  EXPECT_EQ(plain("cp \\(aqA.$$$\\(aq A.DBF \\(ti/x \\fBbold\\fR"), "cp 'A.$$$' A.DBF ~/x bold");
  EXPECT_EQ(plain(".TP 18"), "");
  EXPECT_EQ(plain(".\\\" a comment"), "");
  EXPECT_TRUE(names("Up, Shift-Tab: back", "Up", "-"));
  EXPECT_FALSE(names("Shift-Tab", "Tab", "-"));
  EXPECT_FALSE(names("QUORVAN_SOUND_LOG", "QUORVAN_SOUND", "_"));
  EXPECT_FALSE(names("find -name x", "-n", "-"));
}

}  // namespace

// The pattern way: a regular expression of the linear-time library, so that
// no pattern can hang a pass. Patterns match in Unicode: a UTF-8 table's
// bytes as they are; any other page's text (the value without its trailing
// blanks) turned into UTF-8 with a map from each UTF-8 offset back to the
// page's bytes, so that "." is one character of the page and classes and
// case follow its characters. The new value is built from the field's own
// bytes (the text between matches and every group) and the replacement's
// text, which is in the page already: nothing has to go back into the page.
#include <re2/re2.h>

#include <vector>

#include "app/job/field_replace.hpp"
#include "app/job/matcher_parts.hpp"
#include "app/job/page_chars.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

// A piece of the replacement: text in the page, or a group (\0 the whole match).
struct Piece {
  std::string text;
  int group = -1;
};

// \0 to \9 name groups and \\ is one backslash; any other backslash is text.
// A backslash is looked for only where a character starts (a trail byte of a
// double-byte page may be 0x5C).
std::vector<Piece> pieces_of(std::string_view replacement, const rt::CodePage& page) {
  std::vector<Piece> pieces;
  std::string text;
  for (std::size_t i = 0; i < replacement.size();) {
    const std::size_t length = page.char_length(replacement, i);
    if (length == 1 && replacement[i] == '\\' && i + 1 < replacement.size()) {
      const char next = replacement[i + 1];
      if (next >= '0' && next <= '9') {
        if (!text.empty()) pieces.push_back({std::move(text), -1});
        text.clear();
        pieces.push_back({std::string(), next - '0'});
        i += 2;
        continue;
      }
      if (next == '\\') {
        text += '\\';
        i += 2;
        continue;
      }
    }
    text.append(replacement.substr(i, length));
    i += length;
  }
  if (!text.empty()) pieces.push_back({std::move(text), -1});
  return pieces;
}

bool is_utf8_page(const rt::CodePage& page) { return page.name() == "UTF-8"; }

std::string in_utf8(std::string_view text, const rt::CodePage& page) {
  if (is_utf8_page(page)) return std::string(text);
  std::string utf8;
  std::vector<std::size_t> offsets;
  PageChars(page).to_utf8(text, utf8, offsets);
  return utf8;
}

std::unique_ptr<RE2> compiled(std::string_view pattern, bool ignore_case, const rt::CodePage& page) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!ignore_case);
  const std::string utf8 = in_utf8(pattern, page);
  return std::make_unique<RE2>(re2::StringPiece(utf8.data(), utf8.size()), options);
}

// Why the replacement cannot go with the compiled pattern, or nothing.
std::optional<std::string> groups_fault(const RE2& re, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces)
    if (piece.group > re.NumberOfCapturingGroups())
      return "the replacement names group \\" + std::to_string(piece.group) + ", but the pattern has " +
             std::to_string(re.NumberOfCapturingGroups());
  return std::nullopt;
}

bool all_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

class PatternMatcher final : public Matcher {
 public:
  PatternMatcher(const MatchWays& ways, const rt::CodePage& page)
      : ignore_case_(ways.ignore_case), whole_words_(ways.whole_words), utf8_page_(is_utf8_page(page)),
        page_(page), chars_(page), utf8_chars_(rt::CodePage("UTF-8")) {}

  bool replace(std::string& out, std::string_view field, std::string_view search, std::string_view replacement,
               std::size_t width) override {
    if (search.empty()) return false;
    prepare(search, replacement);
    // The value without its trailing blanks: "$" is the end of the text.
    std::string_view value = field.substr(0, field.find_last_not_of(' ') + 1);
    same_ = utf8_page_ || all_ascii(value);
    text_ = value;
    if (!same_) {
      chars_.to_utf8(value, utf8_, offsets_);
      text_ = utf8_;
    }
    std::size_t from = 0;
    if (!next_match(from)) return false;
    out.clear();
    start_marks();
    std::size_t copied = 0;  // in the text
    bool stopped = false;
    do {
      if (out.size() > width) {
        stopped = true;
        break;
      }
      const std::size_t start = offset(groups_[0]), end = start + groups_[0].size();
      out.append(field.substr(in_field(copied), in_field(start) - in_field(copied)));
      const std::size_t replaced_at = out.size();
      for (const Piece& piece : pieces_) {
        if (piece.group < 0) {
          out.append(piece.text);
        } else if (const re2::StringPiece& g = groups_[static_cast<std::size_t>(piece.group)]; g.data() != nullptr) {
          const std::size_t at = offset(g);
          out.append(field.substr(in_field(at), in_field(at + g.size()) - in_field(at)));
        }
      }
      mark(in_field(start), in_field(end) - in_field(start), replaced_at, out.size() - replaced_at);
      copied = end;
      if (end == start) {
        // An empty match: the next search starts a character further.
        if (end >= text_.size()) break;
        from = end + utf8_chars_.at(text_, end).bytes;
      } else {
        from = end;
      }
    } while (from <= text_.size() && next_match(from));
    // A match left unreplaced lies in the rest of the field, its groups too:
    // past blanks only its replacement's own text could be lost.
    cut_ = end_value(out, field.substr(in_field(copied)), stopped && text_pieces_not_blank_, width, page_);
    end_marks(out.size());
    return true;
  }

 private:
  void prepare(std::string_view search, std::string_view replacement) {
    if (!re_ || search != pattern_) {
      pattern_.assign(search);
      re_ = compiled(search, ignore_case_, page_);
      if (!re_->ok())
        throw rt::Error(rt::Error::Kind::syntax, "the pattern does not compile: " + re_->error(),
                        {.operation = "pattern"});
      groups_.assign(static_cast<std::size_t>(re_->NumberOfCapturingGroups()) + 1, re2::StringPiece());
      replacement_.clear();
      pieces_.clear();
    }
    if (pieces_.empty() || replacement != replacement_) {
      replacement_.assign(replacement);
      pieces_ = pieces_of(replacement, page_);
      if (std::optional<std::string> fault = groups_fault(*re_, pieces_))
        throw rt::Error(rt::Error::Kind::argument, *fault, {.operation = "pattern"});
      if (pieces_.empty()) pieces_.push_back({});
      text_pieces_not_blank_ = false;
      for (const Piece& piece : pieces_)
        if (piece.group < 0 && piece.text.find_first_not_of(' ') != std::string::npos) text_pieces_not_blank_ = true;
    }
  }

  // The next match from `from` on (a whole-word one, with whole words) into groups_.
  bool next_match(std::size_t from) {
    const re2::StringPiece text(text_.data(), text_.size());
    while (true) {
      if (!re_->Match(text, from, text_.size(), RE2::UNANCHORED, groups_.data(), static_cast<int>(groups_.size())))
        return false;
      const std::size_t start = offset(groups_[0]), end = start + groups_[0].size();
      if (!whole_words_ || (!utf8_chars_.word_before(text_, start) && !utf8_chars_.word_at(text_, end))) return true;
      if (start >= text_.size()) return false;
      from = start + utf8_chars_.at(text_, start).bytes;
    }
  }

  std::size_t offset(const re2::StringPiece& piece) const {
    return static_cast<std::size_t>(piece.data() - text_.data());
  }
  std::size_t in_field(std::size_t at) const { return same_ ? at : offsets_[at]; }

  const bool ignore_case_, whole_words_, utf8_page_;
  const rt::CodePage page_;
  const PageChars chars_;
  const PageChars utf8_chars_;
  std::unique_ptr<RE2> re_;
  std::string pattern_, replacement_;
  std::vector<Piece> pieces_;
  bool text_pieces_not_blank_ = false;  // some piece of the replacement's own text is more than blanks
  std::vector<re2::StringPiece> groups_;
  std::string_view text_;
  bool same_ = true;
  std::string utf8_;
  std::vector<std::size_t> offsets_;
};

}  // namespace

std::unique_ptr<Matcher> make_pattern_matcher(const MatchWays& ways, const rt::CodePage& page) {
  return std::make_unique<PatternMatcher>(ways, page);
}

std::optional<std::string> pattern_fault(std::string_view pattern, std::string_view replacement, bool ignore_case,
                                         const rt::CodePage& page) {
  const std::unique_ptr<RE2> re = compiled(pattern, ignore_case, page);
  if (!re->ok()) return re->error();
  return groups_fault(*re, pieces_of(replacement, page));
}

}  // namespace app

// The matchers of plain text: exact bytes (the inline search of
// field_replace.hpp), letters in either case and whole words. Case is folded
// by the page's own upper case, which keeps every character's length, so a
// match in the folded text is a match at the same bytes of the field.
#include "app/job/matchers.hpp"

#include <algorithm>
#include <array>

#include "app/job/field_replace.hpp"
#include "app/job/matcher_parts.hpp"
#include "app/job/page_chars.hpp"

namespace app {

namespace {

class PlainMatcher final : public Matcher {
 public:
  explicit PlainMatcher(const rt::CodePage& page) : page_(page) {}

  bool replace(std::string& out, std::string_view field, std::string_view search, std::string_view replacement,
               std::size_t width) override {
    if (search.empty()) return false;
    const std::size_t hit = find_in_field(field, search, 0, page_);
    // Nothing is touched before a match is known, so after false the cut flag and the marks still
    // tell of the last value that was replaced.
    if (hit == std::string_view::npos) return false;
    start_marks();
    cut_ = replace_from(out, field, hit, search, replacement, width, page_, marks_);
    end_marks(out.size());
    return true;
  }

 private:
  const rt::CodePage page_;
};

// Ignore case, whole words, or both.
class TextMatcher final : public Matcher {
 public:
  TextMatcher(const MatchWays& ways, const rt::CodePage& page)
      : ignore_case_(ways.ignore_case), whole_words_(ways.whole_words), page_(page), chars_(page) {
    // In a single-byte page each byte's upper case is looked up once here. In a multibyte page a
    // byte may be only part of a character, so the table maps each byte to itself and whole texts
    // go through the page's upper instead.
    for (unsigned b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      fold_[b] = page_.multibyte() ? static_cast<unsigned char>(b)
                                   : static_cast<unsigned char>(page_.upper(std::string_view(&byte, 1))[0]);
    }
  }

  bool replace(std::string& out, std::string_view field, std::string_view search, std::string_view replacement,
               std::size_t width) override {
    if (search.empty()) return false;
    // The needle is made again only when the search text differs from the last one, as it can when
    // an expression gives it. search_ starts empty and an empty search has already returned, so
    // the first call always fills the needle.
    if (search != search_) {
      search_.assign(search);
      needle_ = ignore_case_ ? folded(search) : search_;
    }
    std::string_view text = field;
    // Only a multibyte field is folded as a whole; find_any folds a single-byte one as it
    // compares, without a copy.
    if (ignore_case_ && page_.multibyte()) {
      folded_field_ = page_.upper(field);
      text = folded_field_;
    }
    std::size_t hit = find(text, field, 0);
    if (hit == std::string_view::npos) return false;
    out.clear();
    start_marks();
    std::size_t copied = 0;
    // Once the value is longer than the width, further replacements would be cut off anyway. With
    // width 5, replacing "a" by "xyz" in "a a a" stops at "xyz xyz" (7 bytes), with hit still at
    // the third "a".
    while (hit != std::string_view::npos && out.size() <= width) {
      out.append(field.substr(copied, hit - copied));
      mark(hit, needle_.size(), out.size(), replacement.size());
      out.append(replacement);
      copied = hit + needle_.size();
      // The search goes on in the old field after the match, so text just put in is never searched
      // itself.
      hit = find(text, field, copied);
    }
    // The flag says that the width ended the loop with a match still to replace, and that the
    // replacement holds more than spaces; an empty one counts as blank.
    cut_ = end_value(out, field.substr(copied),
                     hit != std::string_view::npos && replacement.find_first_not_of(' ') != std::string_view::npos,
                     width, page_);
    end_marks(out.size());
    return true;
  }

 private:
  std::string folded(std::string_view text) const {
    if (page_.multibyte()) return page_.upper(text);
    std::string out(text);
    for (char& c : out) c = static_cast<char>(fold_[static_cast<unsigned char>(c)]);
    return out;
  }

  // The first match in `text` (the field, folded or not) from `from` on whose
  // ends touch no word in `field`.
  std::size_t find(std::string_view text, std::string_view field, std::size_t from) const {
    while (true) {
      const std::size_t at = find_any(text, from);
      if (at == std::string_view::npos || !whole_words_) return at;
      // The field as stored is asked about the neighbours, at offsets found in the folded text.
      // For "cat" in "concat cat" the hit at 3 follows a letter and is passed over; the one at 7
      // is taken.
      if (!chars_.word_before(field, at) && !chars_.word_at(field, at + needle_.size())) return at;
      // One character on, not a whole needle, so a match overlapping the refused one is still
      // found, and the search never starts inside a multibyte character.
      from = at + page_.char_length(text, at);
    }
  }

  // The first match from `from` on, words aside.
  std::size_t find_any(std::string_view text, std::size_t from) const {
    if (page_.multibyte()) return page_.find(text, needle_, from);
    if (!ignore_case_) return find_bytes(text, needle_, from);
    const auto* f = reinterpret_cast<const unsigned char*>(text.data());
    const auto* n = reinterpret_cast<const unsigned char*>(needle_.data());
    const std::size_t m = needle_.size();
    // Adding m to i, rather than taking it from the size, keeps a needle longer than the text from
    // wrapping the unsigned bound. The needle is folded already, so only the text goes through the
    // table.
    for (std::size_t i = from; i + m <= text.size(); ++i) {
      if (fold_[f[i]] != n[0]) continue;
      std::size_t j = 1;
      while (j < m && fold_[f[i + j]] == n[j]) ++j;
      if (j == m) return i;
    }
    return std::string_view::npos;
  }

  const bool ignore_case_, whole_words_;
  const rt::CodePage page_;
  const PageChars chars_;
  std::array<unsigned char, 256> fold_{};
  std::string search_, needle_, folded_field_;
};

}  // namespace

void Matcher::end_marks(std::size_t size) const {
  if (!marks_) return;
  for (Mark& m : *marks_) {
    // The start is limited first, so the subtraction below cannot wrap. A mark at 4 of 3 bytes in
    // a value cut to 5 keeps 1 byte; one wholly past the cut becomes empty at the end.
    m.new_at = std::min(m.new_at, size);
    m.new_size = std::min(m.new_size, size - m.new_at);
  }
}

std::string ways_named(const MatchWays& ways) {
  std::string named;
  const auto add = [&named](bool on, const char* name) {
    if (!on) return;
    if (!named.empty()) named += ", ";
    named += name;
  };
  add(ways.ignore_case, "Ignore case");
  add(ways.whole_words, "Whole words");
  add(ways.pattern, "Pattern");
  return named;
}

std::unique_ptr<Matcher> make_matcher(const MatchWays& ways, const rt::CodePage& page) {
  // Pattern comes first because it may be chosen together with the other ways, which go along in
  // `ways`.
  if (ways.pattern) return make_pattern_matcher(ways, page);
  if (ways.ignore_case || ways.whole_words) return std::make_unique<TextMatcher>(ways, page);
  return std::make_unique<PlainMatcher>(page);
}

}  // namespace app

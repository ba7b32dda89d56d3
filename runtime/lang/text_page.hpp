// The code page of the table text the program works on: the chosen table's
// (set when the table is chosen, before its filter is typed), CP437 when none
// is. UPPER() and the "@!" picture upper-case in it, the field editor turns
// typed characters into its bytes, and the screen shows table text through it.
// The program's own texts and frames are CP437 whatever it is.
#pragma once

#include "runtime/codepage/codepage.hpp"
#include "runtime/lang/current.hpp"

namespace rt {

struct TextPage {
  CodePage page = CodePage::cp437();
};

inline const CodePage& text_page() { return Current<TextPage>::get().page; }
inline void set_text_page(CodePage page) { Current<TextPage>::get().page = std::move(page); }

// Sets the text page for its lifetime, then puts the one before back: a
// message about files shows their names in the page the locale reads them
// in, whatever the table's.
class TextPageScope {
 public:
  explicit TextPageScope(CodePage page) : saved_(text_page()) { set_text_page(std::move(page)); }
  ~TextPageScope() { set_text_page(std::move(saved_)); }
  TextPageScope(const TextPageScope&) = delete;
  TextPageScope& operator=(const TextPageScope&) = delete;

 private:
  CodePage saved_;
};

}  // namespace rt

// The file pick list: POPEX lists the files that match a wildcard in a box
// sized to their number and gives the chosen one behind the wildcard's folder,
// which STRIPSKEL takes off the wildcard. Names show as the locale reads them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/files/files.hpp"
#include "runtime/lang/arrays.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/ui/achoice.hpp"
#include "runtime/ui/file_names.hpp"
#include "runtime/ui/screen.hpp"
#include "toolkit/box.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/picklist.hpp"
#include "toolkit/settings.hpp"

namespace toolkit {

namespace {

bool blank(const rt::Value& skeleton) {
  return !skeleton.is_text() || skeleton.text().find_first_not_of(' ') == std::string::npos;
}

std::size_t count_of(const rt::Value& n) { return static_cast<std::size_t>(std::max(0.0, n.num())); }

// The matching names as the folder lists them while the array is filled. A
// folder that changed since its files were counted gives more or fewer names
// than counted: the array then takes the names as listed, with no element
// left empty (an empty one would sort first and hide every name after it).
rt::Value listed_names(const rt::Value& skeleton, std::size_t counted) {
  rt::Value names = rt::Value::array(counted);
  std::size_t listed = count_of(rt::ADIR({skeleton, names}));
  if (listed > counted) {
    names = rt::Value::array(listed);
    listed = count_of(rt::ADIR({skeleton, names}));
  }
  std::vector<rt::Value>& elements = *names.array();
  elements.resize(std::min(listed, elements.size()));
  return names;
}

}  // namespace

rt::CodePage file_name_page() { return rt::file_name_page(); }

std::string shown_file_name(std::string_view name, const rt::CodePage& page) {
  std::vector<rt::Decoded> characters;
  page.decode(name, characters);
  std::string shown;
  std::size_t at = 0;
  for (const rt::Decoded& d : characters) {
    const std::string_view bytes = name.substr(at, d.bytes);
    at += d.bytes;
    // Control bytes stay: the list shows them as the PC's glyphs.
    if (d.ch != rt::replacement_character) {
      shown += bytes;
      continue;
    }
    for (char b : bytes) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(b)));
      shown += escaped;
    }
  }
  return shown;
}

rt::Value POPEX(const rt::Args& args) {
  rt::PrivateFrame frame;
  // 1.
  INITSUP({});
  rt::SETCURSOR({0});
  // 2.
  const rt::Value& skeleton = args[0];
  const std::string title = args[1].is_text() ? args[1].text() : "Select: ";
  std::string result;
  // 3. and 4.: a blank wildcard or one that matches nothing shows nothing.
  const std::size_t matches = blank(skeleton) ? 0 : count_of(rt::ADIR({skeleton}));
  if (matches > 0) {
    // 5.1 - 5.3
    PLSWAIT({true});
    const std::string prefix = STRIPSKEL({skeleton}).text();
    const rt::Value names = listed_names(skeleton, matches);
    rt::ASORT({names});
    const int m = static_cast<int>(names.array()->size());
    // 5.4
    const int h = (m + 1) / 2;
    const int top = std::max(2, 12 - h);
    const int bottom = std::min(22, 12 + h + 1);
    // 5.5
    PLSWAIT({false});
    // 5.6 - 5.10, unless the folder emptied while it was read.
    if (m > 0) {
      const rt::Value box = MAKEBOX({top, 30, bottom, 50, setting("C_POPCOL")});
      rt::DEVPOS({top, 31});
      rt::DEVOUT({"[" + title.substr(0, 16) + "]"});
      // The names as the locale shows them, cut with a mark; the one chosen
      // is given back as the folder spells it.
      rt::ListRequest list{.window = {top + 1, 31, bottom - 1, 49}, .page = file_name_page(), .mark_cut = true};
      for (const rt::Value& name : *names.array()) list.items.push_back(shown_file_name(name.text(), list.page));
      const int chosen = rt::choose_from_list(list);
      if (chosen > 0) result = prefix + (*names.array())[static_cast<std::size_t>(chosen - 1)].text();
      UNBOX({box});
    }
  }
  // 6.
  rt::SETCURSOR({1});
  return rt::Value(result);
}

rt::Value STRIPSKEL(const rt::Args& args) {
  rt::PrivateFrame frame;
  const std::string filespec = args[0].is_string() ? args[0].text() : std::string();
  for (std::size_t i = filespec.size(); i > 0; --i) {
    const char c = filespec[i - 1];
    if (c == '/' || c == '\\' || c == ':') return rt::Value(filespec.substr(0, i));
  }
  return rt::Value("");
}

}  // namespace toolkit

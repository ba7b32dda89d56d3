// Table bytes and file names as texts and JSON.
#include "app/job/text_out.hpp"

#include <langinfo.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "runtime/codepage/codepage_unicode.hpp"

namespace app {

namespace {

std::string hex_escape(unsigned value, const char* form) {
  char text[16];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

// Each byte as \xNN.
std::string hex_bytes(std::string_view raw) {
  std::string out;
  for (char c : raw) out += hex_escape(static_cast<unsigned char>(c), "\\x%02X");
  return out;
}

// In JSON a character is itself (a control as \u00NN, exact), and each byte
// the page does not define is U+FFFD: the member's _hex twin has its bytes.
std::string json_string(std::string_view bytes, const rt::CodePage& page) {
  std::string out = "\"";
  each_character(bytes, page, [&](CharKind kind, char32_t ch, std::string_view raw) {
    if (kind == CharKind::undefined) {
      for (std::size_t i = 0; i < raw.size(); ++i) out += "\\ufffd";
    } else if (kind == CharKind::control) {
      out += hex_escape(static_cast<unsigned>(ch), "\\u%04x");
    } else {
      // The quote closes the text and the backslash starts an escape: each
      // gets a backslash of its own.
      if (ch == U'"' || ch == U'\\') out += '\\';
      out += rt::utf8_of(ch);
    }
  });
  return out + "\"";
}

// "NAME":JSON, a member of an object.
std::string member(std::string_view name, std::string_view json) {
  return "\"" + std::string(name) + "\":" + std::string(json);
}
// ,"NAME_hex":"HEX", the exact bytes after a member that cannot hold them.
std::string hex_member(std::string_view name, std::string_view bytes) {
  return ",\"" + std::string(name) + "_hex\":\"" + hex_digits(bytes) + "\"";
}

}  // namespace

std::string as_utf8(std::string_view text) {
  const std::string_view codeset = nl_langinfo(CODESET);
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return std::string(text);
  if (auto name = rt::codepage_of_name(codeset)) {
    std::string out;
    for (char32_t c : rt::CodePage(*name).decode(text)) out += rt::utf8_of(c);
    return out;
  }
  return std::string(text);
}

void each_character(std::string_view bytes, const rt::CodePage& page,
                    const std::function<void(CharKind, char32_t, std::string_view)>& each) {
  std::vector<rt::Decoded> decoded;
  page.decode(bytes, decoded);
  std::optional<std::string> stored_replacement;  // U+FFFD as the page spells it, if it can
  std::size_t at = 0;
  for (const rt::Decoded& d : decoded) {
    const std::string_view raw = bytes.substr(at, d.bytes);
    at += d.bytes;
    const unsigned char first = static_cast<unsigned char>(raw[0]);
    if (d.ch == rt::replacement_character) {
      if (!stored_replacement) stored_replacement = page.encode(std::u32string(1, rt::replacement_character)).bytes;
      each(raw == *stored_replacement ? CharKind::plain : CharKind::undefined, rt::replacement_character, raw);
    } else if (raw.size() == 1 && (first < 0x20 || first == 0x7F)) {
      each(CharKind::control, static_cast<char32_t>(first), raw);
    } else {
      each(rt::codepage_detail::is_format_control(d.ch) ? CharKind::control : CharKind::plain, d.ch, raw);
    }
  }
}

bool holds_undefined(std::string_view bytes, const rt::CodePage& page) {
  bool undefined = false;
  each_character(bytes, page, [&](CharKind kind, char32_t, std::string_view) {
    undefined = undefined || kind == CharKind::undefined;
  });
  return undefined;
}

std::string hex_digits(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += hex_escape(static_cast<unsigned char>(c), "%02X");
  return out;
}

std::string shown_text(std::string_view bytes, const rt::CodePage& page) {
  std::string out;
  each_character(bytes, page, [&](CharKind kind, char32_t ch, std::string_view raw) {
    if (kind != CharKind::plain) {
      out += hex_bytes(raw);
    } else {
      if (ch == U'"' || ch == U'\\') out += '\\';
      out += rt::utf8_of(ch);
    }
  });
  return out;
}

std::string shown_name(std::string_view name) {
  const std::string utf8 = as_utf8(name);
  return shown_text(utf8, rt::CodePage("UTF-8"));
}

std::string json_text(std::string_view bytes, const rt::CodePage& page) { return json_string(bytes, page); }

std::string json_member(std::string_view name, std::string_view bytes, const rt::CodePage& page) {
  std::string out = member(name, json_string(bytes, page));
  if (holds_undefined(bytes, page)) out += hex_member(name, bytes);
  return out;
}

std::string json_name_member(std::string_view name, std::string_view file_name) {
  const rt::CodePage utf8("UTF-8");
  const std::string text = as_utf8(file_name);
  std::string out = member(name, json_string(text, utf8));
  // A locale's charset turns what it does not define into U+FFFD on the way.
  if (holds_undefined(text, utf8) || text.find(rt::utf8_of(rt::replacement_character)) != std::string::npos)
    out += hex_member(name, file_name);
  return out;
}

}  // namespace app

// The replace command's texts in and out.
#include "app/cli_output.hpp"

#include "app/filter_note.hpp"
#include "app/memo_backup.hpp"
#include "runtime/codepage/codepage_unicode.hpp"

#include <langinfo.h>

#include <cstdio>
#include <string_view>
#include <vector>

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

// Each character of the bytes: as UTF-8, or through `undefined` for each
// byte of a character the page does not define, through `control` for a
// control byte or a format control (a bidi mark, a character of no width).
template <class Undefined, class Control>
std::string each_character(std::string_view bytes, const rt::CodePage& page, Undefined undefined, Control control) {
  std::vector<rt::Decoded> decoded;
  page.decode(bytes, decoded);
  std::string out;
  std::size_t at = 0;
  for (const rt::Decoded& d : decoded) {
    const std::string_view raw = bytes.substr(at, d.bytes);
    at += d.bytes;
    const unsigned char first = static_cast<unsigned char>(raw[0]);
    if (d.ch == rt::replacement_character) {
      for (char c : raw) out += undefined(static_cast<unsigned char>(c));
    } else if (raw.size() == 1 && (first < 0x20 || first == 0x7F)) {
      out += control(static_cast<char32_t>(first), raw);
    } else if (rt::codepage_detail::is_format_control(d.ch)) {
      out += control(d.ch, raw);
    } else {
      // The quote closes the text and the backslash starts an escape: each
      // gets a backslash of its own.
      if (d.ch == U'"' || d.ch == U'\\') out += '\\';
      out += rt::utf8_of(d.ch);
    }
  }
  return out;
}

// In JSON a character is itself (a control as \u00NN, exact), and a byte the
// page does not define is the text \xNN: no JSON reader can take it for a
// character of the table's.
std::string json_string(std::string_view bytes, const rt::CodePage& page) {
  return "\"" +
         each_character(
             bytes, page, [](unsigned char b) { return hex_escape(b, "\\\\x%02X"); },
             [](char32_t ch, std::string_view) { return hex_escape(static_cast<unsigned>(ch), "\\u%04x"); }) +
         "\"";
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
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

std::string shown_text(std::string_view bytes, const rt::CodePage& page) {
  return each_character(
      bytes, page, [](unsigned char b) { return hex_escape(b, "\\x%02X"); },
      [](char32_t, std::string_view raw) { return hex_bytes(raw); });
}

std::string shown_name(std::string_view name) {
  const std::string utf8 = as_utf8(name);
  return shown_text(utf8, rt::CodePage("UTF-8"));
}

std::string json_failure(std::string_view kind, std::string_view message, int status) {
  const rt::CodePage utf8("UTF-8");
  return "{\"error\":{\"kind\":" + json_string(kind, utf8) + ",\"message\":" + json_string(message, utf8) +
         "},\"exit\":" + std::to_string(status) + "}\n";
}
std::string json_text(std::string_view bytes, const rt::CodePage& page) { return json_string(bytes, page); }

std::string json_summary(const PassTally& tally, const PassContext& context, std::string_view field, bool dry_run,
                         const CommandSeconds& seconds, const rt::CodePage& page) {
  std::string out = "{\"table\":" + json_string(as_utf8(context.table), rt::CodePage("UTF-8")) +
                    ",\"field\":" + json_string(as_utf8(field), rt::CodePage("UTF-8")) +
                    ",\"visited\":" + std::to_string(tally.visited) + ",\"changed\":" + std::to_string(tally.changed) +
                    ",\"changed_deleted\":" + std::to_string(tally.changed_deleted) +
                    ",\"cut\":" + std::to_string(tally.cut) + ",\"codepage\":{\"name\":" +
                    json_string(context.codepage_name, rt::CodePage("UTF-8")) +
                    ",\"from\":" + json_string(context.codepage_from, rt::CodePage("UTF-8")) + "},\"backup\":" +
                    (context.backup.empty() ? std::string("null") : json_string(context.backup, rt::CodePage("UTF-8"))) +
                    ",\"dry_run\":" + (dry_run ? "true" : "false") + ",\"seconds\":" + number(seconds.whole) +
                    ",\"backup_seconds\":" + number(seconds.backup) + ",\"pass_seconds\":" + number(seconds.pass);
  out += ",\"notes\":[";
  if (context.prefix_note) out += json_string(prefix_note, rt::CodePage("UTF-8"));
  out += "]";
  const auto yes_no = [](bool on) { return on ? std::string("true") : std::string("false"); };
  // Only asked-for ways are told: the object stays as it was without them.
  if (context.ways.any())
    out += ",\"ignore_case\":" + yes_no(context.ways.ignore_case) + ",\"whole_words\":" +
           yes_no(context.ways.whole_words) + ",\"pattern\":" + yes_no(context.ways.pattern);
  if (tally.memo)
    out += ",\"memo\":true,\"memo_backup\":" +
           (context.backup.empty() ? std::string("null")
                                   : json_string(memo_backup_name(context.backup), rt::CodePage("UTF-8")));
  if (tally.stopped) out += ",\"stopped_after_record\":" + std::to_string(tally.last_record);
  if (context.indexes) out += ",\"indexes\":" + indexes_json(*context.indexes, tally.changed, dry_run);
  if (dry_run) {
    out += ",\"examples\":[";
    for (std::size_t i = 0; i < tally.examples.size(); ++i) {
      const Change& c = tally.examples[i];
      out += (i ? "," : "") + std::string("{\"record\":") + std::to_string(c.record) +
             ",\"old\":" + json_string(c.before, page) + ",\"new\":" + json_string(c.after, page) +
             ",\"cut\":" + (c.cut ? "true" : "false") + "}";
    }
    out += "]";
  }
  return out + "}\n";
}

}  // namespace app

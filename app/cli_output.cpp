// The replace command's texts in and out.
#include "app/cli_output.hpp"

#include "app/filter_note.hpp"
#include "app/indexes.hpp"
#include "app/names.hpp"
#include "app/memo_backup.hpp"
#include "runtime/codepage/codepage_unicode.hpp"
#include "runtime/index/rebuild.hpp"

#include <langinfo.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

namespace {

// Turns bytes in a code page into text fit for a terminal line or for JSON, and builds the JSON
// objects of a finished pass and of a failure. each_character() is the common path: it decodes the
// bytes and hands on each character with its kind and its raw bytes, and json_string(),
// shown_text() and holds_undefined() differ in what they do with a kind. File names pass through
// as_utf8() first, which depends on the locale in force at the call. json_summary() then joins
// ready-made members into one string.
std::string hex_escape(unsigned value, const char* form) {
  char text[16];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

// Each byte as \xNN.
std::string hex_bytes(std::string_view raw) {
  std::string out;
  // Goes through unsigned char, as a negative char would be sign-extended: the byte E9 would print
  // as FFFFFFE9.
  for (char c : raw) out += hex_escape(static_cast<unsigned char>(c), "\\x%02X");
  return out;
}

// In JSON a character is itself (a control as \u00NN, exact), and each byte
// the page does not define is U+FFFD: the member's _hex twin has its bytes.
std::string json_string(std::string_view bytes, const rt::CodePage& page) {
  std::string out = "\"";
  each_character(bytes, page, [&](CharKind kind, char32_t ch, std::string_view raw) {
    if (kind == CharKind::undefined) {
      // One U+FFFD for each raw byte, so an undefined piece of two bytes gives two of them.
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

// Three decimals: 1.23456 gives 1.235. JSON needs a point as the decimal mark, which the "C"
// setting of LC_NUMERIC gives; replace_command() sets LC_CTYPE alone.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string as_utf8(std::string_view text) {
  const std::string_view codeset = nl_langinfo(CODESET);
  // ANSI_X3.4-1968 is glibc's name for plain ASCII, the charset of the "C" locale, so before
  // setlocale() is called a text comes back byte for byte.
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return std::string(text);
  if (auto name = rt::codepage_of_name(codeset)) {
    std::string out;
    for (char32_t c : rt::CodePage(*name).decode(text)) out += rt::utf8_of(c);
    return out;
  }
  // The charset names no known code page: the bytes go on unconverted, so the result need not be
  // valid UTF-8.
  return std::string(text);
}

// Calls each once per decoded character, in order, and not at all for empty input. The walk relies
// on every decoded entry covering at least one byte and on the sizes adding up to the input. The
// raw piece points into bytes, so a callback must copy what it wants to keep longer.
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
    // U+FFFD can mean a byte the page does not define or a replacement character really stored in
    // the text; the raw bytes tell which. In UTF-8, EF BF BD is the stored one and plain, while a
    // lone FF is undefined. The page's spelling is worked out at the first need and kept for the
    // rest of the call.
    if (d.ch == rt::replacement_character) {
      if (!stored_replacement) stored_replacement = page.encode(std::u32string(1, rt::replacement_character)).bytes;
      each(raw == *stored_replacement ? CharKind::plain : CharKind::undefined, rt::replacement_character, raw);
    } else if (raw.size() == 1 && (first < 0x20 || first == 0x7F)) {
      // Passes the byte's own value, not d.ch, so it counts as a control even where the page
      // decodes it to a graphic character.
      each(CharKind::control, static_cast<char32_t>(first), raw);
    } else {
      each(rt::codepage_detail::is_format_control(d.ch) ? CharKind::control : CharKind::plain, d.ch, raw);
    }
  }
}

// The walk cannot be stopped early, so the whole text is decoded even after a hit. Empty text
// gives false.
bool holds_undefined(std::string_view bytes, const rt::CodePage& page) {
  bool undefined = false;
  each_character(bytes, page, [&](CharKind kind, char32_t, std::string_view) {
    undefined = undefined || kind == CharKind::undefined;
  });
  return undefined;
}

std::string hex_digits(std::string_view bytes) {
  std::string out;
  // Two capital digits a byte and no separator: the bytes 0A FF give 0AFF.
  for (char c : bytes) out += hex_escape(static_cast<unsigned char>(c), "%02X");
  return out;
}

std::string shown_text(std::string_view bytes, const rt::CodePage& page) {
  std::string out;
  each_character(bytes, page, [&](CharKind kind, char32_t ch, std::string_view raw) {
    if (kind != CharKind::plain) {
      // Escapes the raw bytes, not the character, so a format control stored in three bytes shows
      // as three \xNN.
      out += hex_bytes(raw);
    } else {
      // Doubling the backslash keeps a stored text \x41, shown as \\x41, apart from an escaped
      // byte.
      if (ch == U'"' || ch == U'\\') out += '\\';
      out += rt::utf8_of(ch);
    }
  });
  return out;
}

std::string shown_name(std::string_view name) {
  const std::string utf8 = as_utf8(name);
  // In a UTF-8 locale as_utf8() changes nothing, so an invalid byte of the name reaches this step
  // and shows as \xNN.
  return shown_text(utf8, rt::CodePage("UTF-8"));
}

std::string json_failure(std::string_view kind, std::string_view message, int status) {
  const rt::CodePage utf8("UTF-8");
  return "{\"error\":{\"kind\":" + json_string(kind, utf8) + ",\"message\":" + json_string(message, utf8) +
         "},\"exit\":" + std::to_string(status) + "}\n";
}

// Gives no _hex twin, so a caller that needs the exact bytes back takes json_member() instead.
std::string json_text(std::string_view bytes, const rt::CodePage& page) { return json_string(bytes, page); }

std::string json_member(std::string_view name, std::string_view bytes, const rt::CodePage& page) {
  std::string out = member(name, json_string(bytes, page));
  if (holds_undefined(bytes, page)) out += hex_member(name, bytes);
  return out;
}

std::string json_name_member(std::string_view name, std::string_view file_name) {
  const rt::CodePage utf8("UTF-8");
  const std::string text = as_utf8(file_name);
  // The text shown is the converted one, but the _hex twin holds file_name as it came in, since
  // the conversion may already have lost bytes.
  std::string out = member(name, json_string(text, utf8));
  // A locale's charset turns what it does not define into U+FFFD on the way.
  if (holds_undefined(text, utf8) || text.find(rt::utf8_of(rt::replacement_character)) != std::string::npos)
    out += hex_member(name, file_name);
  return out;
}

namespace {

std::string yes_no(bool on) { return on ? "true" : "false"; }

// The index files of the JSON summary: their names as file names, their keys
// and conditions in the table's code page, each with its _hex where needed.
std::string indexes_json(const IndexReport& report, std::uint64_t changed, bool dry_run, const rt::CodePage& page) {
  std::string out = "[";
  for (const FoundIndex& index : report.indexes) {
    // A length above 1 means an entry already follows the opening bracket.
    if (out.size() > 1) out += ",";
    out += "{" + json_name_member("file", index.file);
    if (!index.read) {
      // An index that was not read has its fault told in place of the key and the flags, and its
      // object is closed here.
      out += ",\"read\":false," + json_name_member("fault", index.fault) + "}";
      continue;
    }
    if (!index.header.tag.empty()) out += "," + json_member("tag", index.header.tag, page);
    out += "," + json_member("key", index.header.key, page);
    if (!index.header.for_condition.empty()) out += "," + json_member("for", index.header.for_condition, page);
    const bool rebuilt = index.rebuild == FoundIndex::Rebuild::rebuilt;
    // Stale means that records really changed under an index that uses the field and was not
    // rebuilt. With 3 changes and a failed rebuild it is true; in a dry run it is false, whatever
    // was counted.
    out += ",\"uses_field\":" + yes_no(index.uses_field) +
           ",\"stale\":" + yes_no(index.uses_field && changed > 0 && !dry_run && !rebuilt) +
           ",\"rebuilt\":" + yes_no(rebuilt);
    if (rebuilt) out += "," + json_name_member("backup", name_of(index.backup));
    if (index.rebuild == FoundIndex::Rebuild::failed) out += "," + json_name_member("rebuild_fault", index.rebuild_fault);
    // Depends on the index format alone, not on whether a rebuild was asked for.
    if (index.uses_field && !rt::index::can_rebuild(index.format)) out += ",\"rebuild_in\":\"its own program\"";
    out += "}";
  }
  return out + "]";
}

}  // namespace

std::string json_summary(const PassTally& tally, const PassContext& context, std::string_view field, bool dry_run,
                         const CommandSeconds& seconds, const rt::CodePage& page) {
  const rt::CodePage utf8("UTF-8");
  // The table and field names are read in the locale's charset; the table's page is used for
  // values and index keys.
  std::string out = "{" + json_name_member("table", context.table) + "," + json_name_member("field", field) +
                    ",\"visited\":" + std::to_string(tally.visited) + ",\"changed\":" + std::to_string(tally.changed) +
                    ",\"changed_deleted\":" + std::to_string(tally.changed_deleted) +
                    ",\"cut\":" + std::to_string(tally.cut) + ",\"codepage\":{\"name\":" +
                    json_string(context.codepage_name, utf8) + ",\"from\":" + json_string(context.codepage_from, utf8) +
                    "},";
  out += context.backup.empty() ? std::string("\"backup\":null") : json_name_member("backup", context.backup);
  out += ",\"dry_run\":" + yes_no(dry_run) + ",\"seconds\":" + number(seconds.whole) +
         ",\"backup_seconds\":" + number(seconds.backup) + ",\"pass_seconds\":" + number(seconds.pass);
  out += ",\"notes\":[";
  if (context.prefix_note) out += json_string(prefix_note, utf8);
  out += "]";
  // Only asked-for ways are told: the object stays as it was without them.
  if (context.ways.any())
    out += ",\"ignore_case\":" + yes_no(context.ways.ignore_case) + ",\"whole_words\":" +
           yes_no(context.ways.whole_words) + ",\"pattern\":" + yes_no(context.ways.pattern);
  // Both members are left out for a pass without a memo, so a reader has to take a missing "memo"
  // as false.
  if (tally.memo) {
    out += ",\"memo\":true,";
    out += context.backup.empty() ? std::string("\"memo_backup\":null")
                                  : json_name_member("memo_backup", memo_backup_name(context.backup));
  }
  if (tally.stopped) out += ",\"stopped_after_record\":" + std::to_string(tally.last_record);
  if (context.indexes) out += ",\"indexes\":" + indexes_json(*context.indexes, tally.changed, dry_run, page);
  // A dry run has the examples array even when it is empty; a real pass has no such member.
  if (dry_run) {
    out += ",\"examples\":[";
    for (std::size_t i = 0; i < tally.examples.size(); ++i) {
      const Change& c = tally.examples[i];
      out += (i ? ",{" : "{") + std::string("\"record\":") + std::to_string(c.record) + "," +
             json_member("old", c.before, page) + "," + json_member("new", c.after, page) +
             ",\"cut\":" + yes_no(c.cut) + "}";
    }
    out += "]";
  }
  return out + "}\n";
}

}  // namespace app

// The screen's character set: each of the 256 cell bytes as the glyph a PC
// shows for it, in Unicode and as ready-made UTF-8, and the way back for typed
// characters. What the bytes mean to the program is not this file's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

// The glyph of a cell byte. Control bytes are glyphs too (0x01 is U+263A,
// 0x0D is U+266A, 0x7F is U+2302); 0x00 shows as a blank (U+0020), 0xFF as a
// no-break space (U+00A0).
char32_t cp437_to_unicode(std::uint8_t byte);

// The same glyph as UTF-8, one to three bytes. Never contains a byte below
// 0x20 or 0x7F, so cell contents can never reach the terminal as controls.
std::string_view glyph_utf8(std::uint8_t byte);

// The cell byte whose glyph is `c`: ASCII 0x20-0x7E is itself, the space is
// 0x20 (not 0x00); a few look-alikes are accepted too (Greek beta for 0xE1,
// micro for 0xE6, ohm for 0xEA). nullopt for control code points (below 0x20,
// 0x7F) and for characters that have no byte.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);

}  // namespace rt

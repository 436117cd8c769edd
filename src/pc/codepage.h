#pragma once

// The characters the PC's screen shows: its code page 437, one Unicode character a byte.

namespace pc {

// The glyph the PC shows for each byte of screen memory (00h shows as a blank).
extern const char32_t cp437[256];

// The byte whose glyph `c` is (of 01h-FFh, so a blank is 20h), or '?' where the PC has no
// such glyph: a typed character as the PC's keyboard would give it.
unsigned char cp437byte(char32_t c);

} // namespace pc

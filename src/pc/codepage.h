#pragma once

// The characters the PC's screen shows: its code page 437, one Unicode character a byte.

namespace pc {

// The glyph the PC shows for each byte of screen memory (00h shows as a blank).
extern const char32_t cp437[256];

} // namespace pc

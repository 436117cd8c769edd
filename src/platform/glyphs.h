#pragma once

#include <cstddef>

namespace platform {

// The glyph the PC shows for each byte of screen memory (00h shows as a blank).
extern const char32_t cp437[256];

// Writes the UTF-8 form of `c` into `out` (room for 4 bytes); returns its length.
std::size_t utf8(char32_t c, char* out);

} // namespace platform

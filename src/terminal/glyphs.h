#pragma once

// The glyph of each byte of PC screen memory: in Unicode, in UTF-8, and as a terminal without
// UTF-8 (or one that draws some glyphs too wide) is sent it.

#include <array>
#include <cstddef>

#include "pc/codepage.h"

namespace terminal {

// The glyph of each byte is the PC's (see pc/codepage.h).
using pc::cp437;

// Writes the UTF-8 form of `c` into `out` (room for 4 bytes); returns its length.
std::size_t utf8(char32_t c, char* out);

// For a terminal that cannot show the glyphs: the plain ASCII character (20h-7Eh) nearest
// to each byte's glyph.
extern const char asciiglyph[257];

// For the box-drawing and block characters (B0h-DFh): the line-drawing character, as
// terminfo's acsc names them ('l' upper left corner, 'q' horizontal line, 'a' checker
// board, '0' solid block, ...), nearest to the glyph; a blank for every other byte.
extern const char linedrawing[257];

// 'w' for each byte whose glyph is of East Asian ambiguous width (A in EastAsianWidth.txt,
// Unicode 14 and 15 alike), which terminals set up for Chinese, Japanese or Korean draw two
// columns wide; a blank for every other byte.
extern const char ambiguous[257];

// A byte as the terminal gets it: its glyph in UTF-8 where `unicode` is set; otherwise
// `glyph` goes out as it is, or, when `alternate` is set, inside the terminal's
// line-drawing set (smacs ... rmacs).
struct PlainGlyph {
    char glyph;
    bool alternate;
    bool unicode = false;
};

// The glyphs of all 256 bytes for a terminal whose line-drawing set is described by
// `acsc` (pairs: the acsc name, then what the terminal wants for it), or that has none
// (null). Line-drawing characters the terminal lacks fall back to `asciiglyph`.
std::array<PlainGlyph, 256> plainglyphs(const char* acsc);

// The glyphs of all 256 bytes for a UTF-8 terminal: each in UTF-8, but where `ambiguouswide`
// the glyphs of ambiguous width as `plain` has them (so that every cell is one column).
std::array<PlainGlyph, 256> utf8glyphs(bool ambiguouswide,
                                       const std::array<PlainGlyph, 256>& plain);

} // namespace terminal

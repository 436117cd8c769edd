#pragma once

// The look: what each PC cell looks like on this terminal, from its profile and what it has
// confirmed: the colours and the way they are sent, the glyph each byte goes out as, and
// which bytes and attributes look alike there. Plain tables, built once per set-up (and
// again when the terminal confirms more of itself).

#include <array>
#include <string>

#include "terminal/colours.h"
#include "terminal/glyphs.h"
#include "terminal/profile.h"

namespace terminal {

class Look {
  public:
    // Chooses the colours and the glyphs by what `term` says and has confirmed; true where
    // that changed the colours (everything is to be drawn again).
    bool choose(const Profile& term);
    // Makes `cell` the cell as the terminal shows it: the first byte whose glyph looks the
    // same, and only the colours it can show.
    void cell(unsigned char* cell) const {
        cell[1] = showsnofg[cell[0]] ? blankattr[cell[1]] : glyphattr[cell[1]];
        cell[0] = lookalike[cell[0]];
    }

    Colours colours = Colours::none;                     // the way in use
    const char *fgcolour = nullptr, *bgcolour = nullptr; // take colourvalue()'s numbers
    int palette[16]{};                                   // colourvalue() of each PC colour
    // What sets the text colour and the background to each PC colour, as it goes out:
    // formatted once here, not for every cell that changes them.
    std::array<std::string, 16> setfg{}, setbg{};
    std::array<PlainGlyph, 256> glyphs{}; // how each byte goes out
    bool alternates = false;              // some go out in the line-drawing set
    // The bytes each byte's glyph goes out as (`sentbytes` long): in UTF-8, or the one
    // character of `glyphs`; and the line-drawing set they go out in: 1 inside it, 0 outside,
    // -1 either (a UTF-8 glyph where nothing goes out in the set).
    std::array<std::array<char, 4>, 256> sent{};
    std::array<unsigned char, 256> sentbytes{};
    std::array<signed char, 256> sentin{};

  private:
    std::array<unsigned char, 256> lookalike{}; // the first byte whose glyph looks the same
    std::array<unsigned char, 256> glyphattr{}, blankattr{}; // what an attribute shows
    std::array<bool, 256> showsnofg{};                       // bytes whose glyphs show no text
};

} // namespace terminal

#pragma once

// The look: what each PC cell looks like on this terminal, from its profile and what it has
// confirmed: the colours and the way they are sent, the glyph each byte goes out as, and
// which bytes and attributes look alike there. Plain tables, built once per set-up (and
// again when the terminal confirms more of itself).

#include <array>
#include <cstddef>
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
    // Writes the `n` cells from `from` to `into` as the terminal shows them: each the first
    // byte whose glyph looks the same, in only the colours it can show. A table look-up for
    // each byte and no branch: the cells of a new row are unlike each other.
    void cells(const unsigned char* from, unsigned char* into, std::size_t n) const {
        for (std::size_t at = 0; at < 2 * n; at += 2) {
            const unsigned char ch = from[at], attr = from[at + 1];
            into[at] = lookalike[ch];
            into[at + 1] = shownattr[showsnofg[ch]][attr];
        }
    }

    Colours colours = Colours::none;                     // the way in use
    const char *fgcolour = nullptr, *bgcolour = nullptr; // take colourvalue()'s numbers
    int palette[16]{};                                   // colourvalue() of each PC colour
    // What sets the text colour and the background to each PC colour, as it goes out:
    // formatted once here, not for every cell that changes them.
    std::array<std::string, 16> setfg{}, setbg{};
    std::array<PlainGlyph, 256> glyphs{}; // how each byte goes out
    bool alternates = false;              // some go out in the line-drawing set
    // How each byte's glyph goes out: its bytes (`n` of them), in UTF-8 or the one character
    // of `glyphs`, and the line-drawing set they go out in: 1 inside it, 0 outside, -1 either
    // (a UTF-8 glyph where nothing goes out in the set). One entry of 8 bytes, as a cell
    // sent reads all of it.
    struct alignas(8) Sent {
        char bytes[4];
        unsigned char n;
        signed char in;
        // Whether it goes out as it is with the line-drawing set `set` (as `in`; -1 unknown).
        bool goesin(int set) const { return in < 0 || in == set; }
    };
    std::array<Sent, 256> sent{};

  private:
    std::array<unsigned char, 256> lookalike{}; // the first byte whose glyph looks the same
    // What an attribute shows: with a glyph that shows text ([0]), and with one that shows
    // none ([1]), which bytes `showsnofg` (1) are.
    std::array<std::array<unsigned char, 256>, 2> shownattr{};
    std::array<unsigned char, 256> showsnofg{};
};

} // namespace terminal

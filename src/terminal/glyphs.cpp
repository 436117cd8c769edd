// The glyph of each byte of PC screen memory, in UTF-8 and in a terminal's plain set.

#include "terminal/glyphs.h"

namespace terminal {

std::size_t utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// clang-format off
const char asciiglyph[257] =
    " oo*****#o#oodd*" // 00
    "><|!PS-|^v><L-^v" // 10
    " !\"#$%&'()*+,-./" // 20
    "0123456789:;<=>?" // 30
    "@ABCDEFGHIJKLMNO" // 40
    "PQRSTUVWXYZ[\\]^_" // 50
    "`abcdefghijklmno" // 60
    "pqrstuvwxyz{|}~^" // 70
    "CueaaaaceeeiiiAA" // 80
    "EaAooouuyOUcLYPf" // 90
    "aiounNao?--//!<>" // A0
    "###|++++++|+++++" // B0
    "++++-++++++++=++" // C0
    "+++++++++++#####" // D0
    "aBGpSsutFOOd8oen" // E0
    "=+><()/~o..vn2# " // F0
    ;

const char linedrawing[257] =
    "                " // 00
    "                " // 10
    "                " // 20
    "                " // 30
    "                " // 40
    "                " // 50
    "                " // 60
    "                " // 70
    "                " // 80
    "                " // 90
    "                " // A0
    "aaaxuuukkuxkjjjk" // B0
    "mvwtqnttmlvwtqnv" // C0
    "vwwmmllnnjl0    " // D0
    "                " // E0
    "                " // F0
    ;

const char ambiguous[257] =
    "   w www w www  " // 00
    "  w ww  wwwwwwww" // 10
    "                " // 20
    "                " // 30
    "                " // 40
    "                " // 50
    "                " // 60
    "                " // 70
    " ww  w  w w  w  " // 80
    " ww  w w        " // 90
    "wwww  www  www  " // A0
    " wwwwwwwwwwwwwww" // B0
    "wwwwwwwwwwwwwwww" // C0
    "wwwwwwwwwwwwww w" // D0
    "wwwwww wwwwwwwww" // E0
    "wwww  www wwwww " // F0
    ;
// clang-format on

std::array<PlainGlyph, 256> plainglyphs(const char* acsc) {
    // What the terminal wants for each acsc name; 0 where it has none. Only printable
    // ASCII is taken, so that no control code or raw high byte reaches the terminal.
    char terminal[128] = {};
    for (const char* p = acsc; p && p[0] && p[1]; p += 2) {
        const auto name = static_cast<unsigned char>(p[0]), want = static_cast<unsigned char>(p[1]);
        if (name < 128 && want >= 0x20 && want < 0x7F) terminal[name] = p[1];
    }
    std::array<PlainGlyph, 256> glyphs{};
    for (int b = 0; b < 256; ++b) {
        const char line = linedrawing[b];
        if (line != ' ' && terminal[static_cast<int>(line)] != 0)
            glyphs[b] = {terminal[static_cast<int>(line)], true};
        else
            glyphs[b] = {asciiglyph[b], false};
    }
    return glyphs;
}

std::array<PlainGlyph, 256> utf8glyphs(bool ambiguouswide,
                                       const std::array<PlainGlyph, 256>& plain) {
    std::array<PlainGlyph, 256> glyphs{};
    for (int b = 0; b < 256; ++b)
        glyphs[b] = ambiguouswide && ambiguous[b] == 'w' ? plain[b] : PlainGlyph{0, false, true};
    return glyphs;
}

} // namespace terminal

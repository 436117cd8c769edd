// The PC's sixteen colours on a terminal: the way chosen and the numbers sent.

#include "terminal/colours.h"

#include <cstring>

namespace terminal {

namespace {

// The colours of a direct-colour entry: 2^24, one for each RGB value (xterm-direct,
// tmux-direct).
constexpr int directcolours = 0x1000000;

bool startswith(const char* s, const char* prefix) {
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The PC orders the colour bits blue, green, red; ANSI orders them red, green, blue.
int ansicolour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

} // namespace

// COLORTERM=truecolor (or 24bit) is taken to mean 24-bit colour only on top of an entry
// of 256 colours or more, and not under GNU screen: screen passes the outer terminal's
// COLORTERM on to its windows but does not itself understand the RGB sequences. With
// fewer colours the entry describes a terminal of its own, whatever COLORTERM says.
Colours colourmode(int colors, bool setcolours, const char* term, const char* colorterm) {
    if (!setcolours || colors < 8) return Colours::none;
    if (colors >= directcolours) return Colours::direct;
    const bool truecolour = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                          std::strcmp(colorterm, "24bit") == 0);
    if (colors >= 256 && truecolour && !startswith(term, "screen")) return Colours::rgb;
    return colors >= 16 ? Colours::sixteen : Colours::eight;
}

std::uint32_t cgargb(int pc) {
    static const std::uint32_t palette[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return palette[pc & 0x0F];
}

// A direct entry's setaf and setab take the numbers below 8 (some entries: below 16 or
// 256) as palette colours, not as RGB. Black (0) and blue (AAh) would fall there, so those
// two get 1 added to their red and green: 010100h and 0101AAh, the same to the eye.
int colourvalue(Colours mode, int pc) {
    switch (mode) {
    case Colours::none: return -1;
    case Colours::eight: return ansicolour(pc & 7);
    case Colours::sixteen: return ansicolour(pc);
    case Colours::direct: {
        const auto rgb = static_cast<int>(cgargb(pc));
        return rgb < 0x100 ? rgb | 0x010100 : rgb;
    }
    case Colours::rgb: return static_cast<int>(cgargb(pc));
    }
    return -1;
}

} // namespace terminal

#pragma once

// How the PC's sixteen colours are put on a terminal: the way chosen from what the
// terminal says of itself, and the colour numbers sent in each way.

#include <cstdint>

namespace terminal {

enum class Colours {
    none,    // no colours: bright foregrounds bold, coloured backgrounds in reverse video
    eight,   // eight palette colours: bright foregrounds as bold
    sixteen, // the terminal's sixteen palette colours
    direct,  // the entry's setaf and setab take RGB values (the *-direct entries)
    rgb,     // 24-bit SGR colour sequences, which COLORTERM promises
};

// Chooses the way from the terminfo entry (`colors`, negative where it has none, and
// whether it has both setaf and setab) and the TERM and COLORTERM settings (null when
// unset).
Colours colourmode(int colors, bool setcolours, const char* term, const char* colorterm);

// The way once the terminal has shown more than its entry says (`sixteen`: it has sixteen
// palette colours; `rgb`: it takes direct colour): direct colour where it takes that, the
// sixteen colours on an entry of eight. An entry of no colours, or of direct colours, stays.
Colours colourmode(Colours entry, bool sixteen, bool rgb);

// The strings that set the foreground and the background to colourvalue()'s numbers in
// `mode`, for a terminal whose entry's way is `entry` and whose entry has `setaf` and
// `setab`: the entry's own where they do.
const char* foreground(Colours mode, Colours entry, const char* setaf);
const char* background(Colours mode, const char* setab);

// The number sent for PC colour `pc` (0-15) in `mode`: an ANSI palette number, or an RGB
// value; -1 where the mode has no colours.
int colourvalue(Colours mode, int pc);

// The CGA palette's RGB value of PC colour `pc` (0-15).
std::uint32_t cgargb(int pc);

} // namespace terminal

#pragma once

// The terminals that say what they are when asked (secondary device attributes), and what
// each is known to have beyond what its terminfo entry may say: the one place where what a
// terminal says of itself becomes features.

namespace terminal {

struct Known {
    int id;               // the first number of its secondary device attributes, CSI > id ; ... c
    int version;          // the second number where the row is for that one alone; -1 for any
    const char* name;     // the emulator
    const char* seen;     // the version each row was seen on, with what it answered
    bool sixteen;         // sixteen palette colours (SGR 90-97), on an entry of eight too
    bool rgb;             // direct colour (SGR 38;2;r;g;b), on any entry with colours
    bool alternatescroll; // alternate scroll mode (DECSET 1007)
    bool paste;           // bracketed paste (DECSET 2004)
    bool plainscrolldown; // its scroll-down by a count fills in its own background
};

// The row of the terminal whose secondary device attributes begin with `id` and `version`,
// or null.
const Known* known(int id, int version);

} // namespace terminal

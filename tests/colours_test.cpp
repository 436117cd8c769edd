/*
 * Pins how a terminal's colour count, its ability to set colours, TERM and COLORTERM choose a
 * colour mode, and which number each mode then gives for the sixteen PC colours. The first test
 * runs a table of terminals through the choice of mode; the second takes every PC colour through
 * every mode against a table of RGB values. They share no state, and a failed expectation does not
 * end a loop, so one run reports all the rows that are wrong.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/colours.h"
#include "sgr.h"

using terminal::Colours;
using testing_support::ansi;

namespace {

// Turns a mode into text, so that a failed comparison prints a word such as "rgb" rather than an
// enumerator's raw value.
const char* name(Colours c) {
    switch (c) {
    case Colours::none: return "none";
    case Colours::eight: return "eight";
    case Colours::sixteen: return "sixteen";
    case Colours::direct: return "direct";
    case Colours::rgb: return "rgb";
    }
    return "?";
}

} // namespace

TEST(Colours, ModeFromTheTerminal) {
    struct Case {
        int colors;
        bool setcolours;
        const char* term;
        const char* colorterm;
        Colours mode;
    };
    // A null `term` or `colorterm` stands for an unset variable, which differs from the empty
    // COLORTERM tried below. Rows with 2, 8, 16 and 88 colours fix the steps between modes: 2 is
    // too few for any, 8 gives eight, 16 and 88 give sixteen.
    const Case cases[] = {
        {256, true, "xterm-256color", nullptr, Colours::sixteen},
        {256, true, "tmux-256color", nullptr, Colours::sixteen},
        {88, true, "rxvt-unicode", nullptr, Colours::sixteen},
        {16, true, "rxvt-16color", nullptr, Colours::sixteen},
        {8, true, "xterm", nullptr, Colours::eight},
        {8, true, "linux", nullptr, Colours::eight},
        {8, true, "screen", nullptr, Colours::eight},
        {8, true, "putty", nullptr, Colours::eight},
        {-1, false, "vt220", nullptr, Colours::none},
        {-1, false, "dumb", "truecolor", Colours::none},
        {8, false, "halfway", nullptr, Colours::none}, // colours but no way to set them
        {2, true, "twocolour", nullptr, Colours::none},
        {0x1000000, true, "xterm-direct", nullptr, Colours::direct},
        {0x1000000, true, "tmux-direct", "truecolor", Colours::direct},
        // COLORTERM promises 24-bit colour on top of a 256-colour entry ...
        {256, true, "xterm-256color", "truecolor", Colours::rgb},
        {256, true, "xterm-256color", "24bit", Colours::rgb},
        {256, true, "tmux-256color", "truecolor", Colours::rgb},
        // ... but not another promise, nor inside GNU screen, nor on a smaller entry.
        {256, true, "xterm-256color", "yes", Colours::sixteen},
        {256, true, "xterm-256color", "", Colours::sixteen},
        {256, true, "screen-256color", "truecolor", Colours::sixteen},
        {8, true, "xterm", "truecolor", Colours::eight},
        {88, true, "rxvt-unicode", "truecolor", Colours::sixteen},
        {256, true, nullptr, "truecolor", Colours::rgb},
    };
    for (const Case& c : cases) {
        const Colours got = terminal::colourmode(c.colors, c.setcolours, c.term, c.colorterm);
        // Compares the text, not the pointers. The message replaces null with "unset", since a
        // null char pointer must not be streamed.
        EXPECT_STREQ(name(got), name(c.mode))
            << "colors " << c.colors << (c.setcolours ? "" : " without setaf") << ", TERM "
            << (c.term ? c.term : "unset") << ", COLORTERM "
            << (c.colorterm ? c.colorterm : "unset");
    }
}

TEST(Colours, NumbersSentForEachPcColour) {
    // PC colours: black, blue, green, cyan, red, magenta, brown, light grey, then bright.
    const int cga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(terminal::cgargb(pc), static_cast<std::uint32_t>(cga[pc])) << pc;
        EXPECT_EQ(terminal::colourvalue(Colours::sixteen, pc), ansi(pc)) << pc;
        // Eight colours have no bright half, so bit 3 is dropped: colour 12 must give the same
        // number as colour 4.
        EXPECT_EQ(terminal::colourvalue(Colours::eight, pc), ansi(pc & 7)) << pc;
        EXPECT_EQ(terminal::colourvalue(Colours::rgb, pc), cga[pc]) << pc;
        EXPECT_EQ(terminal::colourvalue(Colours::none, pc), -1) << pc;
        // A direct entry takes numbers below 256 as palette colours in some of its forms.
        const int direct = terminal::colourvalue(Colours::direct, pc);
        // Black is 0 and blue 0xAA, both below 0x100, so their numbers have to differ from the
        // exact RGB value; 0x000100 would do for black.
        EXPECT_GE(direct, 0x100) << pc;
        for (int shift : {0, 8, 16}) {
            const int want = (cga[pc] >> shift) & 0xFF, got = (direct >> shift) & 0xFF;
            // Blue, green and red are compared apart, each allowed to be off by one, which leaves
            // room for that shift.
            EXPECT_LE(std::abs(got - want), 1) << pc << " shift " << shift;
        }
    }
    // Brown is already far above 0x100, so it must come out exact; the loop's tolerance would also
    // accept 0xAA5400.
    EXPECT_EQ(terminal::colourvalue(Colours::direct, 6), 0xAA5500) << "brown";
}

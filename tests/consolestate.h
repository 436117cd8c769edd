#pragma once

// What the console checker (consolecheck.exe, run under wine) read from a console: its
// active screen buffer cell by cell, its cursor, modes and code pages.

#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace testing_support {

struct ConsoleCell {
    char32_t ch = 0;
    int attr = 0;
};

struct ConsoleState {
    int width = 0, height = 0;                    // the buffer's size
    int left = 0, top = 0, right = 0, bottom = 0; // its window
    int cursorx = 0, cursory = 0, cursorsize = 0;
    bool cursorvisible = false;
    int attribute = 0; // the text attribute
    long inmode = 0, outmode = 0;
    int inputcp = 0, outputcp = 0;
    std::vector<std::vector<ConsoleCell>> cells;

    // Row y's characters as UTF-8, without trailing blanks.
    std::string text(int y) const;
};

// The checker's file, or nothing where it is not one.
std::optional<ConsoleState> parseconsole(const std::string& file);

// Whether the console's buffer is `cols` x `rows` and shows what a real screen of that
// size shows of `image` (see `expectedview`): each byte's glyph of code page 437 in its
// attribute, blanks outside the grid. Where not, `why` names the first cells that differ.
bool showsview(const ConsoleState& state, const Image& image, int cols, int rows, std::string& why);

} // namespace testing_support

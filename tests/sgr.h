#pragma once

// The graphic rendition a terminal applies to the cells it writes, as far as the tests
// need to read it back.

#include <string>
#include <vector>

namespace testing_support {

struct Pen {
    int fg = -1; // -1: the terminal's default; 0-255, or 1000000h | RGB
    int bg = -1;
    bool bold = false;
    bool reverse = false;
};

// Whether a cell showing `glyph` (UTF-8) is a blank (a space or a no-break space): its
// text colour and weight do not show, so a terminal may hold any there.
bool blankglyph(const std::string& glyph);

// The ANSI palette number (0-15) of PC colour `pc` (0-15): red and blue change places.
int ansi(int pc);

// Applies the parameters of one SGR sequence (CSI ... m); none means 0.
void applysgr(const std::vector<int>& params, Pen& pen);

} // namespace testing_support

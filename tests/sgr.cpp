/*
 * Keeps a Pen in step with the SGR sequences a terminal receives, and converts PC colours to ANSI
 * numbers for comparison with it.
 */
#include "sgr.h"

namespace testing_support {

bool blankglyph(const std::string& glyph) { return glyph == " " || glyph == "\u00A0"; }

// Swaps bits 0 and 2 and keeps bits 1 and 3, so 3 becomes 6 and 9 becomes 12. `pc` is not
// range-checked.
int ansi(int pc) {
    static const int palette[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return palette[pc];
}

void applysgr(const std::vector<int>& given, Pen& pen) {
    const std::vector<int> params = given.empty() ? std::vector<int>{0} : given;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            pen = Pen{};
        } else if (p == 1) {
            pen.bold = true;
        } else if (p == 22) {
            pen.bold = false;
        } else if (p == 7) {
            pen.reverse = true;
        } else if (p == 27) {
            pen.reverse = false;
        } else if (p >= 30 && p <= 37) {
            pen.fg = p - 30;
        } else if (p == 39) {
            pen.fg = -1;
        } else if (p >= 40 && p <= 47) {
            pen.bg = p - 40;
        } else if (p == 49) {
            pen.bg = -1;
        } else if (p >= 90 && p <= 97) {
            pen.fg = p - 90 + 8;
        } else if (p >= 100 && p <= 107) {
            pen.bg = p - 100 + 8;
        } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = params[i + 2];
            // Steps over the arguments, or the 7 in 48;5;7 would also turn on reverse.
            i += 2;
        } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
            (p == 38 ? pen.fg : pen.bg) =
                0x1000000 | (params[i + 2] << 16) | (params[i + 3] << 8) | params[i + 4];
            // Bit 24 marks a direct colour, so RGB black, 1000000h, differs from palette entry 0.
            // Unskipped, its zeros would reset the pen.
            i += 4;
        }
    }
}

} // namespace testing_support

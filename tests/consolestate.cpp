/*
 * Turns the console checker's text file into a ConsoleState and compares that state with the PC
 * screen a test expects. parseconsole reads the labelled lines in their fixed order and gives
 * nothing at the first that does not fit. showsview then sets the parsed cells against
 * expectedview, cell by cell, and words the differences for the test's message.
 */
#include "consolestate.h"

#include <cstdio>
#include <sstream>

#include "pc/codepage.h"
#include "terminal/glyphs.h"

namespace testing_support {

std::string ConsoleState::text(int y) const {
    std::string s;
    // A row outside the buffer gives an empty string, the same as a blank row.
    if (y < 0 || y >= static_cast<int>(cells.size())) return s;
    for (const ConsoleCell& c : cells[static_cast<std::size_t>(y)]) {
        // Four bytes hold the longest UTF-8 form of a code point.
        char bytes[4];
        s.append(bytes, terminal::utf8(c.ch, bytes));
    }
    return trimmed(s);
}

std::optional<ConsoleState> parseconsole(const std::string& file) {
    std::istringstream in(file);
    ConsoleState s;
    std::string word;
    int visible = 0;
    if (!(in >> word >> s.width >> s.height) || word != "size") return {};
    if (!(in >> word >> s.left >> s.top >> s.right >> s.bottom) || word != "window") return {};
    if (!(in >> word >> s.cursorx >> s.cursory >> visible >> s.cursorsize) || word != "cursor")
        return {};
    s.cursorvisible = visible != 0;
    if (!(in >> word >> s.attribute) || word != "attribute") return {};
    if (!(in >> word >> s.inmode >> s.outmode) || word != "modes") return {};
    if (!(in >> word >> s.inputcp >> s.outputcp) || word != "codepages") return {};
    for (int y = 0; y < s.height; ++y) {
        if (!(in >> word) || word != "row") return {};
        std::vector<ConsoleCell> row;
        for (int x = 0; x < s.width; ++x) {
            unsigned ch = 0, attr = 0;
            // "0041:1F" gives character 0x41 in attribute 31. In a row with too few cells the next
            // word is "row", which is no hex number, so the file is refused.
            if (!(in >> word) || std::sscanf(word.c_str(), "%X:%X", &ch, &attr) != 2) return {};
            row.push_back({static_cast<char32_t>(ch), static_cast<int>(attr)});
        }
        s.cells.push_back(row);
    }
    return s;
}

bool showsview(const ConsoleState& state, const Image& image, int cols, int rows,
               std::string& why) {
    std::ostringstream out;
    // The size must match before the loops below, which index the state's cells by the view's rows
    // and columns.
    if (state.width != cols || state.height != rows) {
        out << "the buffer is " << state.width << "x" << state.height;
        why = out.str();
        return false;
    }
    const std::vector<std::vector<ViewCell>> view = expectedview(image, rows, cols);
    int wrong = 0;
    for (std::size_t y = 0; y < view.size(); ++y)
        for (std::size_t x = 0; x < view[y].size(); ++x) {
            const ViewCell& v = view[y][x];
            const ConsoleCell& c = state.cells[y][x];
            // A negative attribute marks a cell outside the grid: it must be blank, but its colour
            // is not compared.
            const char32_t ch = v.attr < 0 ? U' ' : pc::cp437[v.ch];
            if (c.ch == ch && (v.attr < 0 || c.attr == v.attr)) continue;
            // Only the first five differences are spelled out, with rows and columns from 0; the
            // rest are just counted.
            if (++wrong <= 5) {
                char s[120];
                std::snprintf(
                    s, sizeof s, "row %zu column %zu: U+%04X in %02Xh, not U+%04X in %02Xh; ", y, x,
                    static_cast<unsigned>(c.ch), c.attr, static_cast<unsigned>(ch), v.attr);
                out << s;
            }
        }
    if (wrong > 0) out << wrong << " cells differ";
    why = out.str();
    return wrong == 0;
}

} // namespace testing_support

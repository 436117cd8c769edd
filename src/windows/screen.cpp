// The writes of screen images into a console buffer: each cell's glyph as Unicode, from the
// code page 437 table, so that nothing depends on the console's code page.

#include "windows/screen.h"

#include <algorithm>
#include <cstring>

#include "pc/codepage.h"
#include "pc/rows.h"

namespace windows {

namespace {

constexpr int gridcols = 80;

bool same(const CHAR_INFO& a, const CHAR_INFO& b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// Writes the cells of `cells` (a view `cols` wide) in the rectangle `r` of `buffer`, with
// the view's top left at `origin`.
void write(HANDLE buffer, const std::vector<CHAR_INFO>& cells, int rows, int cols, SMALL_RECT r,
           COORD origin) {
    // Buffer coordinates, where `r` counts from the view's top left: with the origin at row 100,
    // view row 2 goes to buffer row 102. It is a local because the call overwrites it with the
    // rectangle really written.
    SMALL_RECT at = {static_cast<SHORT>(origin.X + r.Left), static_cast<SHORT>(origin.Y + r.Top),
                     static_cast<SHORT>(origin.X + r.Right),
                     static_cast<SHORT>(origin.Y + r.Bottom)};
    WriteConsoleOutputW(buffer, cells.data(),
                        COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)},
                        COORD{r.Left, r.Top}, &at);
}

} // namespace

void view(const unsigned char* image, int rows, int cols, WORD blank, std::vector<CHAR_INFO>& out) {
    out.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), CHAR_INFO{});
    for (int r = 0; r < rows; ++r) {
        // The image row for this view row; at pc::screenrows or beyond there is none and the cell
        // is blank, as it is from column 80 on.
        const int g = pc::gridrow(r, rows);
        for (int c = 0; c < cols; ++c) {
            CHAR_INFO& cell = out[static_cast<std::size_t>(r * cols + c)];
            if (g < pc::screenrows && c < gridcols) {
                // Two bytes a cell, character then attribute: row 1, column 2 is at byte (80 + 2)
                // * 2 = 164.
                const unsigned char* p = image + (g * gridcols + c) * 2;
                cell.Char.UnicodeChar = static_cast<WCHAR>(pc::cp437[p[0]]);
                cell.Attributes = p[1];
            } else {
                cell.Char.UnicodeChar = L' ';
                cell.Attributes = blank;
            }
        }
    }
}

void Screen::attach(HANDLE b, WORD blankattr) {
    buffer = b;
    blank = blankattr;
    // What the new buffer holds is unknown, so the next show must write every cell rather than
    // compare with `shown`.
    valid = false;
    wascleared = false;
    std::memset(image, 0, sizeof image);
}

void Screen::resize(int r, int c) {
    rows = r;
    cols = c;
    // The size test in show would miss some resizes: 40 x 100 and 50 x 80 both make 4000 cells.
    valid = false;
}

void Screen::show(const unsigned char* next) {
    wascleared = false;
    // A redraw passes last(), which is `image` itself, and memcpy may not be given overlapping
    // memory.
    if (next != image) std::memcpy(image, next, sizeof image);
    view(image, rows, cols, blank, wanted);
    if (wanted.empty()) return;
    // Starts inside out, so that the first changed cell sets all four sides; Right still at -1
    // afterwards means nothing changed.
    SMALL_RECT changed = {static_cast<SHORT>(cols), static_cast<SHORT>(rows), -1, -1};
    if (!valid || shown.size() != wanted.size()) {
        changed = {0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    } else {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * cols + c);
                if (same(shown[i], wanted[i])) continue;
                // Changes at row 3, column 10 and row 5, column 2 give rows 3 to 5 and columns 2
                // to 10, 27 cells in one write. Rows come in rising order, so Bottom needs no max.
                changed.Left = std::min<SHORT>(changed.Left, static_cast<SHORT>(c));
                changed.Right = std::max<SHORT>(changed.Right, static_cast<SHORT>(c));
                changed.Top = std::min<SHORT>(changed.Top, static_cast<SHORT>(r));
                changed.Bottom = static_cast<SHORT>(r);
            }
    }
    if (changed.Right >= 0) write(buffer, wanted, rows, cols, changed, COORD{0, 0});
    // `shown` now holds what was written, and the next view reuses the old vector's storage.
    shown.swap(wanted);
    valid = true;
}

void Screen::keep(const unsigned char* next) {
    wascleared = false;
    // `shown` and `valid` stay as they are, so the next show still compares with what the buffer
    // holds. `next` must not be last() here, as the copy is unconditional.
    std::memcpy(image, next, sizeof image);
}

void Screen::clear() {
    for (std::size_t i = 0; i < pc::screenbytes; i += 2) {
        image[i] = ' ';
        image[i + 1] = 0x07;
    }
    show(image);
    SetConsoleCursorPosition(buffer, COORD{0, 0});
    // Set after show, which resets it.
    wascleared = true;
}

void clearbuffer(HANDLE buffer, WORD attr) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return;
    // The whole buffer with its scrollback, not just the window.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(buffer, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(buffer, attr, cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(buffer, COORD{0, 0});
}

void leaveshown(HANDLE buffer, const unsigned char* image, WORD attr) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return;
    const SMALL_RECT& w = info.srWindow;
    // Window edges are inclusive, hence the + 1. A window taller than the PC screen is filled from
    // its top only as far as the image goes.
    const int rows = std::min(w.Bottom - w.Top + 1, pc::screenrows);
    const int cols = w.Right - w.Left + 1;
    if (rows < 1 || cols < 1) return;
    std::vector<CHAR_INFO> cells;
    view(image, rows, cols, attr, cells);
    // The bar's prompt for a key no longer holds once the viewer has ended.
    for (int c = 0; c < cols; ++c) {
        CHAR_INFO& cell = cells[static_cast<std::size_t>((rows - 1) * cols + c)];
        cell.Char.UnicodeChar = L' ';
        cell.Attributes = attr;
    }
    write(buffer, cells, rows, cols,
          SMALL_RECT{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)},
          COORD{w.Left, w.Top});
    // The erased row: with the window's top at 100 and 25 rows, row 124.
    SetConsoleCursorPosition(buffer, COORD{w.Left, static_cast<SHORT>(w.Top + rows - 1)});
}

} // namespace windows

#include "console/console.h"
#include "reader/reader.h"

namespace reader {

using console::movedata;
using console::screen;

namespace {
constexpr std::size_t row2 = 160, row3 = 320, row24 = 3680;
constexpr std::size_t rows22 = 3520, onerow = 160;
} // namespace

// Rows 2-23 move down a row; the block copy runs forwards, so they go through `scrn`.
void lineup() {
    if (head <= 0) return;
    movedata(screen + row2, scrn, rows22);
    movedata(scrn, screen + row3, rows22);
    --head;
    --tail;
    drawline(head, 2);
}

// Rows 3-24 move up a row in place.
void linedown() {
    if (tail >= document::lines) return;
    movedata(screen + row3, screen + row2, rows22);
    drawline(tail, 24);
    ++head;
    ++tail;
}

// The old top line stays on screen as the new bottom line.
void pageup() {
    if (head - pagelines >= 0) {
        tail = head + 1;
        movedata(screen + row2, screen + row24, onerow);
        for (std::int16_t row = 2; row <= 23; ++row)
            drawline(head - row + 1, static_cast<std::int16_t>(25 - row));
        head -= pagelines;
    } else if (head > 0) {
        gohome();
    }
}

// The old bottom line stays on screen as the new top line.
void pagedown() {
    if (tail + pagelines <= document::lines) {
        movedata(screen + row24, screen + row2, onerow);
        for (std::int16_t row = 3; row <= 24; ++row) {
            drawline(tail, row);
            ++head;
            ++tail;
        }
    } else {
        goend();
    }
}

void gohome() {
    head = 0;
    for (tail = 0; tail < windowrows; ++tail) drawline(tail, static_cast<std::int16_t>(tail + 2));
}

void goend() {
    head = lasthead;
    std::int16_t row = 2;
    for (tail = lasthead; tail < document::lines; ++tail) drawline(tail, row++);
}

} // namespace reader

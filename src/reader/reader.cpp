/*
 * Paints the bars, loads the document, captures the information screen, fills the window and then
 * turns key bytes into scrolling, colour changes or help until F10 arrives. The window's place in
 * the document is held in head and tail, shared with the scrolling functions, which leave tail at
 * head + 23. A failed load ends the run with 1 before the window is drawn.
 */
#include "reader/reader.h"

#include "document/document.h"
#include "pc/pc.h"

namespace reader {

using console::writef;

// clang-format off
const char top[81] =
    "                          -=QZ=-  Reader  (ver 0.0001f)                         ";
const char bottom[81] =
    "  Press (F10) to Exit / Press (F1) for Infoscreen            (c) reader authors ";
const char presskey[81] =
    "  Press Any Key To Continue...                                                  ";
const char clstr[81] =
    "                                                                                ";
// clang-format on
static_assert(sizeof top == 81 && sizeof bottom == 81 && sizeof presskey == 81 &&
              sizeof clstr == 81);

std::int32_t head = 0;
std::int32_t tail = 0;
unsigned char ch = 0, ch2 = 0;
unsigned char scrn[console::screenbytes];
unsigned char info[console::screenbytes];

namespace {

constexpr std::int16_t barcol = 31;

// The next foreground colour, 0 after 15; the background stays.
void nextforeground() {
    // Adding 1 to 1Fh would carry into the background and give 20h, so it becomes 10h instead.
    if ((console::textcol & 0x0F) == 0x0F)
        console::textcol &= ~0x0F;
    else
        console::textcol += 1;
}

// The next background colour, 0 after 7; the foreground stays, blink is never set.
void nextbackground() {
    if ((console::textcol & 0x70) == 0x70)
        console::textcol &= ~0x70;
    else
        console::textcol += 0x10;
}

} // namespace

void drawline(std::int32_t n, std::int16_t r) {
    // Line numbers stay below 574 (551 + 23), so narrowing to 16 bits loses nothing.
    document::getstring(static_cast<std::int16_t>(n));
    writef(1, r, console::textcol, document::str);
}

int main() {
    console::textcol = 10;
    head = tail = 0;
    // A ch2 still holding F10 would skip the key loop.
    ch = ch2 = 0;

    console::cursoroff();
    for (std::int16_t row = 1; row <= 25; ++row) writef(1, row, 0, clstr);
    writef(1, 1, barcol, top);
    writef(1, 25, barcol, bottom);

    document::load();
    if (document::loaderror) {
        writef(1, 2, console::textcol, document::loaderror);
        writef(1, 25, barcol, presskey);
        console::readkey();
        console::cursoron();
        return 1;
    }

    // Comes before the window is filled, as rows 2-24 then overwrite the information text.
    showinfo();
    document::preppos();

    head = 0;
    for (tail = 0; tail < windowrows; ++tail) drawline(tail, static_cast<std::int16_t>(tail + 2));

    while (ch2 != scan::f10) {
        ch = console::readkey();
        // An extended key sends 0 and then its scan code; other bytes are dropped.
        if (ch != 0) continue;
        ch2 = console::readkey();
        switch (ch2) {
        case scan::f1: infoscreen(); break;
        case scan::f5:
            nextforeground();
            console::fillcol();
            break;
        case scan::f6:
            nextbackground();
            console::fillcol();
            break;
        case scan::home: gohome(); break;
        case scan::up: lineup(); break;
        case scan::pgup: pageup(); break;
        case scan::end: goend(); break;
        case scan::down: linedown(); break;
        case scan::pgdn: pagedown(); break;
        default: break;
        }
    }

    pc::textclose(document::in);
    document::in = nullptr;
    console::cursoron();
    pc::cls();
    return 0;
}

} // namespace reader

#include "console/console.h"

#include <cstring>

#include "pc/pc.h"

namespace console {

unsigned char* const screen = pc::videoram;
std::int16_t textcol = 10;

// Characters 0 to 80 of `line`, blanks past its end, go to columns x to x + 80: those of
// them on the screen are written in two plain runs, the text and the blanks after it.
void writef(std::int16_t x, std::int16_t y, std::int16_t attr, const char* line) {
    if (y < 1 || y > 25) return;
    const int first = x < 1 ? 1 : x, last = x + 80 < 80 ? x + 80 : 80;
    if (first > last) return;
    const std::size_t length = std::strlen(line);
    const auto a = static_cast<unsigned char>(attr & 0xFF);
    unsigned char* cell = screen + (y - 1) * rowbytes + (first - 1) * 2;
    std::size_t i = static_cast<std::size_t>(first - x);
    const std::size_t end = static_cast<std::size_t>(last - x) + 1;
    for (; i < end && i < length; ++i, cell += 2) {
        cell[0] = static_cast<unsigned char>(line[i]);
        cell[1] = a;
    }
    for (; i < end; ++i, cell += 2) {
        cell[0] = ' ';
        cell[1] = a;
    }
}

void fillcol() {
    for (int x = 1; x <= 80; ++x)
        for (int y = 2; y <= 24; ++y)
            screen[(y - 1) * rowbytes + (x - 1) * 2 + 1] =
                static_cast<unsigned char>(textcol & 0xFF);
}

namespace {

// BIOS set cursor type: scan lines CH to CL; bit 5 of CH hides the cursor.
void cursortype(unsigned char ch, unsigned char cl) {
    pc::REGS Regs;
    Regs.ah = 0x01;
    Regs.ch = ch;
    Regs.cl = cl;
    pc::int10(Regs);
}

} // namespace

void cursoroff() { cursortype(0x20, 0x07); }

// An underline on scan lines 6 and 7, whatever the shape was before.
void cursoron() { cursortype(0x06, 0x07); }

// A forward copy to a lower address, or one that does not overlap, is what memmove does.
void movedata(const unsigned char* from, unsigned char* to, std::size_t n) {
    std::memmove(to, from, n);
}

unsigned char readkey() { return pc::readkey(); }

} // namespace console

#pragma once

// The PC that the viewer was written for, as far as the viewer uses it: the colour
// text screen memory, the BIOS cursor service, the DOS key read and the screen clear.
// Everything behind these calls (the terminal that shows the screen) is in src/terminal.

#include <cstddef>

namespace pc {

constexpr std::size_t screenbytes = 4000; // 25 rows of 80 cells, character then attribute

// Colour text page 0 (segment B800h): written and read directly by the program.
extern unsigned char videoram[screenbytes];

// Register block of a software interrupt call.
struct REGS {
    unsigned char ah = 0, al = 0, bh = 0, bl = 0, ch = 0, cl = 0, dh = 0, dl = 0;
};

// BIOS video service, interrupt 10h. Only function 01h (set cursor type) is provided:
// bit 5 of CH hides the cursor, otherwise it is shown.
void int10(const REGS& regs);

// DOS console input without echo (function 07h): shows the screen, waits for a key and
// returns one byte. An extended key gives 0 and leaves its scan code for the next read.
unsigned char readkey();

// What the command interpreter's "cls" does: blank screen, cursor at the top left.
void cls();

// The PC's scan codes of the extended keys: the byte `readkey` gives after a 0.
namespace scan {
constexpr unsigned char ctrl2 = 0x03; // Ctrl-2 (Ctrl-@), which a terminal sends as a NUL byte
constexpr unsigned char f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41,
                        f8 = 0x42, f9 = 0x43, f10 = 0x44, f11 = 0x85, f12 = 0x86;
constexpr unsigned char home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D, end = 0x4F,
                        down = 0x50, pgdn = 0x51, ins = 0x52, del = 0x53;
} // namespace scan

// A key press as the real screen's keyboard delivers it to `readkey`.
namespace key {
constexpr int extended = 0x100; // extended | scan code; otherwise the byte 0..255
constexpr int none = -1;        // input that is no key press (a swallowed sequence)
constexpr int gone = -2;        // the keyboard is gone for good
} // namespace key

// Where the PC's screen and keyboard really are: a terminal, or a test's recorder.
class Display {
  public:
    virtual ~Display() = default;
    // Brings the real screen up to date with a 4000-byte screen image.
    virtual void show(const unsigned char* image) = 0;
    virtual void cursor(bool visible) = 0;
    // Waits for the next key press; once `key::gone` is returned it is returned forever.
    virtual int key() = 0;
    // Clears the real screen to the terminal's own blank, cursor at the top left.
    virtual void clear() = 0;
};

// Makes `display` the screen and keyboard of the calls above, from a fresh machine state
// (screen memory zero, no scan code pending); nullptr detaches.
void attach(Display* display);

// True once the keyboard has gone away (the reads then give F10, so the program ends).
bool keyboardgone();

} // namespace pc

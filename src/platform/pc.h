#pragma once

// The PC that the viewer was written for, as far as the viewer uses it: the colour
// text screen memory, the BIOS cursor service, the DOS key read and the screen clear.
// Everything behind these calls (the terminal) stays inside the platform layer.

#include <cstddef>

namespace platform {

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

} // namespace platform

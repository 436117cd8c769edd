// The PC's services routed to the Display attached.

#include "pc/pc.h"

#include <cstring>

namespace pc {

unsigned char videoram[screenbytes];

namespace {
Display* attached = nullptr;
int pendingscan = -1;
bool gone = false;
} // namespace

void attach(Display* display) {
    attached = display;
    std::memset(videoram, 0, sizeof videoram);
    pendingscan = -1;
    gone = false;
}

bool keyboardgone() { return gone; }

void int10(const REGS& regs) {
    if (regs.ah == 0x01 && attached) attached->cursor((regs.ch & 0x20) == 0);
}

[[gnu::hot]] unsigned char readkey() {
    if (pendingscan >= 0) {
        auto scan = static_cast<unsigned char>(pendingscan);
        pendingscan = -1;
        return scan;
    }
    if (!attached) gone = true;
    if (!gone) attached->show(videoram);
    for (;;) {
        int k = gone ? key::gone : attached->key();
        if (k == key::none) continue;
        if (k == key::gone) {
            // No one is left to press a key: F10 lets the program end its own way.
            gone = true;
            pendingscan = scan::f10;
            return 0;
        }
        if (k & key::extended) {
            pendingscan = k & 0xFF;
            return 0;
        }
        return static_cast<unsigned char>(k);
    }
}

void cls() {
    for (std::size_t i = 0; i < screenbytes; i += 2) {
        videoram[i] = ' ';
        videoram[i + 1] = 0x07;
    }
    if (attached) attached->clear();
}

} // namespace pc

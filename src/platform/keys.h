#pragma once

// Turning the bytes a terminal sends into PC key presses.

#include <cstddef>
#include <string>
#include <vector>

namespace platform::keys {

// PC scan codes of the extended keys a terminal can send.
namespace scan {
constexpr unsigned char ctrl2 = 0x03; // Ctrl-@: the terminal sends a NUL byte
constexpr unsigned char f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41,
                        f8 = 0x42, f9 = 0x43, f10 = 0x44, f11 = 0x85, f12 = 0x86;
constexpr unsigned char home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D, end = 0x4F,
                        down = 0x50, pgdn = 0x51, ins = 0x52, del = 0x53;
} // namespace scan

struct Sequence {
    std::string bytes;
    unsigned char scan;
};

struct KeyMap {
    std::vector<Sequence> sequences;
    bool utf8 = false; // a UTF-8 character is one key press
};

// The sequences of the common terminal types (xterm, vt220, linux console, rxvt, ...),
// in both cursor-key modes.
KeyMap commonkeys(bool utf8);

// Adds a terminal's own sequence for a key. Only escape sequences are taken, so that an
// ordinary byte is never read as a scan code.
void addkey(KeyMap& map, const char* bytes, unsigned char scan);

struct Decoded {
    int key;          // a platform key value (see pc.h); key::none for a swallowed sequence
    std::size_t used; // bytes taken; 0 when more bytes are needed to decide
};

// Decodes the first key press in p[0..n), n > 0. With `more` set, a sequence that is
// still incomplete waits for further bytes; without it, the bytes are taken as they are.
Decoded decode(const KeyMap& map, const unsigned char* p, std::size_t n, bool more);

} // namespace platform::keys

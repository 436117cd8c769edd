#pragma once

// Turning the bytes a terminal sends into PC key presses.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace platform::keys {

namespace scan = platform::scan;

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

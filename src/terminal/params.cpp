// Terminfo strings with their parameters filled in, remembered.

#include "terminal/params.h"

#include <cstdint>
#include <iterator>

#include <curses.h>
#include <term.h>

namespace terminal {

const std::string& Params::operator()(const char* cap, int a, int b) const {
    const auto slot = (reinterpret_cast<std::uintptr_t>(cap) / 16 +
                       static_cast<std::uintptr_t>(a) * 97 + static_cast<std::uintptr_t>(b) * 5) %
                      std::size(formatted);
    Formatted& f = formatted[slot];
    if (f.cap != cap || f.a != a || f.b != b) {
        f.cap = cap;
        f.a = a;
        f.b = b;
        f.text = tiparm(cap, a, b);
    }
    return f.text;
}

void Params::forget() {
    for (Formatted& f : formatted) f.cap = nullptr;
}

} // namespace terminal

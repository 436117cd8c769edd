// Terminfo strings with their parameters filled in, remembered.

#include "terminal/params.h"

#include <cstdint>
#include <iterator>

#include <curses.h>
#include <term.h>

namespace terminal {

const std::string& Params::operator()(const char* cap, int a, int b) const {
    // The string, then each number, mixed in by multiplying (Fibonacci hashing): a page
    // asks for some hundred of them (moves, repeats, erases), each kept where no other is.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(cap) >> 4;
    h = (h ^ static_cast<std::uint32_t>(a)) * 0x9E3779B97F4A7C15u;
    h = (h ^ static_cast<std::uint32_t>(b)) * 0x9E3779B97F4A7C15u;
    const auto slot = static_cast<std::size_t>(h >> 54) % std::size(formatted);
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

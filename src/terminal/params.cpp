// Terminfo strings with their parameters filled in, remembered.

#include "terminal/params.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <curses.h>
#include <term.h>

namespace terminal {

namespace {

// The end of the flags, width and precision after a '%' (as in "%:-3d"), at its conversion
// or operator. A '-' is a flag only after ':', or it is the subtraction.
const char* format(const char* p) {
    const bool colon = *p == ':';
    if (colon) ++p;
    while (*p == '#' || *p == ' ' || (colon && (*p == '-' || *p == '+'))) ++p;
    while ((*p >= '0' && *p <= '9') || *p == '.') ++p;
    return p;
}

} // namespace

bool takesnumbers(const char* cap, int count) {
    int pushed = 0, popped = 0;
    const auto fits = [&] { return (pushed > 0 ? pushed : popped) <= count; };
    for (const char* p = cap; *p; ++p) {
        if (*p != '%') continue;
        p = format(p + 1);
        switch (*p) {
        case '\0': return fits();
        case 's':
        case 'l': return false; // a string parameter
        case 'd':
        case 'o':
        case 'x':
        case 'X':
        case 'c': ++popped; break;
        case 'p':
            if (p[1] < '1' || p[1] > '9') return false;
            pushed = std::max(pushed, p[1] - '0');
            ++p;
            break;
        case 'P':
        case 'g':
            if (p[1]) ++p; // the variable's name
            break;
        case '\'':
            for (int i = 0; i < 2 && p[1]; ++i) ++p; // the character and its quote
            break;
        case '{':
            while (p[1] >= '0' && p[1] <= '9') ++p; // the number; its brace follows
            break;
        default: break; // %%, %i, an operator or a condition
        }
    }
    return fits();
}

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

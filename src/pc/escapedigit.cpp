// Escape, then a digit within a second, as one function key.

#include "pc/escapedigit.h"

#include "pc/pc.h"

namespace pc {

namespace {

constexpr int escape = 0x1B;

// The function keys of the digits '0' to '9': 0 is F10.
// clang-format off
constexpr unsigned char scans[10] = {
    scan::f10, scan::f1, scan::f2, scan::f3, scan::f4,
    scan::f5,  scan::f6, scan::f7, scan::f8, scan::f9,
};
// clang-format on

} // namespace

int EscapeDigit::functionkey(int digit) { return key::extended | scans[digit - '0']; }

// A digit in time takes the held Escape into its function key; anything else lets the
// Escape stand first. A new Escape is held in its turn.
void EscapeDigit::press(int pressed, Clock::time_point at) {
    if (held) {
        held = false;
        if (digit(pressed) && at - heldat < wait) {
            ready[count++] = functionkey(pressed);
            return;
        }
        ready[count++] = escape;
    }
    if (pressed == escape) {
        held = true;
        heldat = at;
    } else if (pressed != key::none) {
        ready[count++] = pressed;
    }
}

int EscapeDigit::next(Clock::time_point now) {
    if (count > 0) {
        const int first = ready[0];
        ready[0] = ready[1];
        --count;
        return first;
    }
    if (held && now - heldat >= wait) {
        held = false;
        return escape;
    }
    return key::none;
}

int EscapeDigit::timeleft(Clock::time_point now) const {
    if (count > 0) return 0;
    if (!held) return -1;
    const Clock::time_point deadline = heldat + wait;
    if (now >= deadline) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

} // namespace pc

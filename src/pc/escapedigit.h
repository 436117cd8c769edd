#pragma once

// Escape, then a digit within a second: that digit's function key (Escape 1 is F1 ...
// Escape 9 is F9, Escape 0 is F10), as in mc. This is how the function keys are reached
// where an emulator or a host keeps them for itself. One rule for every host: each room
// gives it the keys it has decoded, as PC key values (pc.h), with the time they came.

#include <chrono>

namespace pc {

// The keys as they stand: a lone Escape is held until its second has passed, and is then
// the Escape key; a digit within that second makes the two of them one function key; any
// other key (or input that is no key press) within it leaves the Escape a key of its own,
// given before it. Answers of a terminal are no keys and are never given here.
//
// The keys are given in the order pressed. Use: `press` each decoded key, then `next`
// until it gives key::none before the next `press`; poll for at most `timeleft`.
class EscapeDigit {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a digit may follow its Escape.
    static constexpr std::chrono::seconds wait{1};

    // The function key of a digit '0'..'9' (extended | scan, F10 for '0').
    static int functionkey(int digit);
    // Whether a PC key value is a digit '0'..'9'.
    static bool digit(int key) { return key >= '0' && key <= '9'; }

    // The key `pressed`, decoded at `at`: a PC key value, or key::none for input that gives
    // no key (a sequence of no PC key), which still parts an Escape from a digit after it.
    // Precondition: `next` has given key::none since the last `press`.
    void press(int pressed, Clock::time_point at);
    // The next key that stands at `now`, or key::none when there is none yet: those that
    // `press` gave, then a held Escape once `now` is `wait` past it.
    int next(Clock::time_point now);
    // Milliseconds until a held Escape stands alone (for poll): 0 when a key is ready, -1
    // when nothing is held.
    int timeleft(Clock::time_point now) const;
    // Whether nothing is held or ready: a key pressed now stands at once, as it is (unless
    // it is an Escape).
    bool idle() const { return !held && count == 0; }

  private:
    bool held = false; // an Escape, pressed at `heldat`
    Clock::time_point heldat{};
    int ready[2]{}; // keys that stand, ready[0] first: at most a released Escape and a key
    int count = 0;
};

} // namespace pc

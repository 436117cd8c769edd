#pragma once

// A terminfo string that takes numbers (a move, a repeat, an erase), formatted once per
// set-up for the numbers a frame gives it, so that no key formats one: most such strings are
// fixed bytes with the bytes of each number between them (as "\e[" row ";" col "H"), and
// those are kept apart in small tables and put together as they are sent.

#include <array>
#include <cstddef>
#include <string>

#include "terminal/output.h"
#include "terminal/params.h"

namespace terminal {

class Form {
  public:
    // Takes `cap` (null: none) for the first number in [`from`, `to`) and the second in
    // [0, `seconds`): where it comes apart as above for all of them, it is kept so;
    // otherwise, and for other numbers, `params` formats it. Precondition: `cap` takes at
    // most two numbers and is a string of the current terminal, `to` - `from` is at most
    // 128, `seconds` at most 81, and `params` outlives this object's use.
    void setup(const char* cap, const Params& params, int from, int to, int seconds = 1);
    // The bytes of the string with `a` and `b`, and what they cost.
    void put(Output& out, int a, int b = 0) const;
    std::size_t size(int a, int b = 0) const {
        return kept(a, b) ? fixed + first[a - from].n + second[b].n : formatted(a, b).size();
    }
    // The fewest bytes it takes with any numbers it is set up for; 0 where unknown (formatted
    // each time).
    std::size_t least() const { return fewest; }

    // The bytes one number puts in, or a fixed part's.
    template <std::size_t most> struct Bytes {
        unsigned char n = 0;
        char bytes[most - 1]{};
    };

  private:
    bool kept(int a, int b) const { return apart && a >= from && a < to && b >= 0 && b < seconds; }
    const std::string& formatted(int a, int b) const;
    bool padded() const;

    const char* cap = nullptr;
    const Params* params = nullptr;
    bool apart = false; // kept apart in the tables below
    int from = 0, to = 0, seconds = 0;
    std::size_t fixed = 0; // the bytes of `head`, `middle` and `tail` together
    std::size_t fewest = 0;
    Bytes<16> head, middle, tail;
    std::array<Bytes<8>, 128> first{};
    std::array<Bytes<8>, 81> second{};
};

} // namespace terminal

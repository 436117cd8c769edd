#pragma once

// Terminfo strings with their parameters filled in, remembered: the scroll regions and
// scrolls come back image after image, and tiparm formats each one afresh. (The moves,
// repeats and erases of the grid are kept by form.h, which formats them here at set-up.)

#include <string>

namespace terminal {

// Whether terminfo string `cap` takes numbers only, and at most `count` of them, as the
// viewer gives them: tiparm has no word of what it is given and takes a parameter that the
// string formats as a string (%s, %l) for a pointer, and one past those given from wherever
// the next would be. The string is read as ncurses reads it: the parameters pushed (%p1 to
// %p9), or where none is, the conversions that pop one each.
bool takesnumbers(const char* cap, int count);

class Params {
  public:
    // tiparm's result for `cap` with `a` and `b`. Precondition: `cap` takes at most two
    // numbers and is a string of the current terminal.
    const std::string& operator()(const char* cap, int a, int b = 0) const;
    // Forgets every result, for another terminal.
    void forget();

  private:
    struct Formatted {
        const char* cap = nullptr;
        int a = 0, b = 0;
        std::string text;
    };
    mutable Formatted formatted[1024];
};

} // namespace terminal

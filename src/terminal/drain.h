#pragma once

// How much of what was written to the terminal is still on its way there: the kernel's count
// of the bytes not yet sent down the line (TIOCOUTQ), where it keeps one; otherwise, on a
// line whose answers have shown its rate, what that rate has not yet carried. A
// pseudo-terminal's count is always 0 (the bytes wait at its far end, which the kernel does
// not count), so only the rate speaks for it.

#include <chrono>
#include <cstddef>

namespace terminal {

class Drain {
  public:
    using Clock = std::chrono::steady_clock;
    // For the terminal on descriptor `fd`, -1 where there is none (nothing is ever known).
    void setup(int fd);
    // `bytes` were written at `now`, on a line of `rate` bytes a second (0: unknown).
    void wrote(std::size_t bytes, double rate, Clock::time_point now);
    // The bytes still to go at `now`, on a line of `rate` bytes a second (0: unknown); -1
    // where nothing says.
    long queued(double rate, Clock::time_point now);

  private:
    int fd = -1;
    bool counted = false; // the kernel counts the bytes not yet sent
    double estimate = 0;  // otherwise: the bytes not yet carried at the rate, at `at`
    Clock::time_point at{};
};

} // namespace terminal

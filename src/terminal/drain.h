#pragma once

// How much of what was written to the terminal is still on its way there, where anything
// says so:
// - a line the kernel counts for (a serial line: TIOCOUTQ, the bytes not yet sent down it);
// - otherwise a line of a declared speed below 38400 baud (cfgetospeed: a serial line's own,
//   or a pseudo-terminal's that sshd set from the client's terminal): an estimate, the bytes
//   written less what the line carries at that speed (ten bits a byte) since. Every status
//   answer shows the line has carried all that went before its question: the estimate is
//   then no more than what was written after it. Where the answers show the line faster
//   than declared, it is taken to be as fast as they show (never slower than it has shown
//   it drains).
// - otherwise nothing: a pseudo-terminal's kernel count is always 0 (the bytes wait at its
//   far end, which the kernel does not count), and one whose speed nobody set keeps the
//   kernel's default, 38400 baud, which says nothing of the line behind it.

#include <chrono>
#include <cstddef>
#include <deque>

namespace terminal {

class Drain {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Source { none, kernel, speed };
    // What a descriptor says of its line: where the figure comes from, and the line's
    // declared speed in bytes a second (0: none).
    struct Line {
        Source source = Source::none;
        double rate = 0;
    };
    // What descriptor `fd` says (-1: none, nothing is known).
    static Line probe(int fd);

    // For the line `line` of descriptor `fd` (the kernel's count is read from it).
    void setup(int fd, const Line& line);
    void setup(int fd) { setup(fd, probe(fd)); }
    // Whether anything says how much is on the way.
    bool known() const { return line.source != Source::none; }
    // `bytes` were handed to the line at `now` (taken before the write).
    void wrote(std::size_t bytes, Clock::time_point now);
    // The bytes written so far, the count `carried` takes.
    std::size_t written() const { return total; }
    // An answer at `at` showed that the line has carried the first `end` bytes written.
    void carried(std::size_t end, Clock::time_point at, Clock::time_point now);
    // The bytes still on their way at `now`; -1 where nothing says.
    long queued(Clock::time_point now);
    // The bytes a second the line drains at: its declared speed, or faster where the
    // answers have shown it; 0 where unknown.
    double rate() const;

  private:
    // A write: the bytes written before it, and when.
    struct Write {
        std::size_t from;
        Clock::time_point at;
    };
    static constexpr std::size_t keptwrites = 64; // enough for the frames an answer follows

    int fd = -1;
    Line line;
    std::size_t total = 0;    // bytes written
    std::size_t shown = 0;    // of them, the most an answer has shown carried
    double estimate = 0;      // with `speed`: the bytes not yet carried, at `at`
    Clock::time_point at{};   // when `estimate` was worked out
    double fastest = 0;       // the least speed the answers have shown, bytes a second
    std::deque<Write> writes; // the latest writes, not yet shown carried
};

} // namespace terminal

#pragma once

// How many frames the terminal may still have to process: after a frame the painter asks
// for the device status (CSI 5 n), which a terminal answers (CSI 0 n) only once it has
// processed everything before the question. Until then new images are kept back, so that a
// slow line carries the latest image and not every image in between.
//
// A terminal that has just answered within `quick` is not asked after every frame: only
// once the frames since the last question add up to `quickbytes`, so that a key pressed
// now and then costs it no answer to read, and at most that much goes out unasked.
//
// Only a terminal that has answered is waited for, so that one that never answers costs
// nothing, and start-up is never held up: it is asked until its first question has gone
// unanswered for `shortwait`, and then no more (an answer that still comes starts the
// asking again). The wait is in proportion to how long its answers have taken; after a
// wait that runs out it is treated as one not yet known to answer.

#include <chrono>
#include <cstddef>

namespace terminal {

class Flow {
  public:
    using Clock = std::chrono::steady_clock;
    // What the waits stand for, against how long terminals take to answer CSI 5 n. On Linux
    // with a private X server, xterm 379, rxvt-unicode, mlterm and tmux 3.3a each answered
    // within 1 ms (medians 0.13 to 0.21 ms, the slowest of 20 tries 0.9 ms; timed by a
    // program in each that writes the question in raw mode), with a whole page written
    // before the question too. Over a 9600-baud line (960 bytes a second) the answer after
    // a page of the document (PgDn: 1366 bytes in the benchmark) comes after the page, some
    // 1.4 s.
    // - shortwait 100 ms: a hundred times the slowest local answer, and a round trip over
    //   a network within a continent: a first question unanswered that long is taken for
    //   one the terminal does not answer.
    // - longwait 1 s: the least wait for an answer, so that a terminal that answered within
    //   a millisecond is not given up on over a moment's delay (a busy machine or line).
    // - longestwait 8 s: the most (the wait is four times the slowest answer so far, below):
    //   a whole screen (Home: 1977 bytes) over a 2400-baud line, 240 bytes a second.
    // - quick 5 ms: some five times the slowest local answer; an answer within it says
    //   the terminal keeps up, so that a single key need not be asked about.
    // - quickbytes 512: frames of that many bytes go out unasked to a terminal that keeps
    //   up: some eight presses of Down (58 bytes each in the benchmark), a third of a page.
    static constexpr Clock::duration shortwait = std::chrono::milliseconds(100);
    static constexpr Clock::duration longwait = std::chrono::seconds(1);
    static constexpr Clock::duration longestwait = std::chrono::seconds(8);
    static constexpr int slowestanswers = 4; // the wait, in the slowest answers so far
    static constexpr Clock::duration quick = std::chrono::milliseconds(5);
    static constexpr std::size_t quickbytes = 512;

    // The question that follows a frame.
    static constexpr const char* question = "\x1b[5n";

    // A frame of `bytes` goes out at `now`; true where the question is to follow it (it is
    // then taken as asked).
    bool frame(std::size_t bytes, Clock::time_point now);
    // Whether the terminal is asked at all.
    bool asking() const { return state != State::silent; }
    // The terminal answered the question at `now`.
    void answered(Clock::time_point now);
    // Whether a terminal that answers is still busy with frames before the latest question
    // at `now`, so that a new image is to be kept back. A wait that runs out ends the
    // keeping back (see above).
    bool busy(Clock::time_point now);
    // Milliseconds (rounded up) until a wait runs out, for poll; -1 when nothing is waited for.
    int timeleft(Clock::time_point now) const;
    // Forgets the questions not yet answered, for a terminal that may have lost them (a stop,
    // a resize): their answers may still come, and are taken for those of later questions.
    void forget() { outstanding = 0; }

  private:
    enum class State { unknown, answering, silent };
    Clock::duration wait() const;
    void asked(Clock::time_point now);

    State state = State::unknown;
    int outstanding = 0;
    bool expired = false;      // the wait for the latest question has run out
    Clock::time_point since{}; // when the latest question went out
    Clock::time_point first{}; // when the oldest question not answered went out
    Clock::duration slowest{}; // the longest an answer has taken
    bool quickly = false;      // the last answer came within `quick` of its question
    std::size_t unasked = 0;   // bytes of the frames since the last question
};

} // namespace terminal

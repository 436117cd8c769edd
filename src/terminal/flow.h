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
    static constexpr Clock::duration shortwait = std::chrono::milliseconds(100);
    static constexpr Clock::duration longwait = std::chrono::seconds(1); // at least this
    static constexpr Clock::duration longestwait = std::chrono::seconds(8);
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

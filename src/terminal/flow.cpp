// Keeping frames back while the terminal is still busy with earlier ones (see flow.h).

#include "terminal/flow.h"

#include <algorithm>

namespace terminal {

bool Flow::frame(std::size_t bytes, Clock::time_point now) {
    if (state == State::unknown && outstanding > 0 && now - first >= shortwait)
        state = State::silent; // the first question has gone unanswered
    if (!asking()) return false;
    unasked += bytes;
    if (state == State::answering && quickly && outstanding == 0 && unasked < quickbytes)
        return false;
    asked(now);
    return true;
}

void Flow::asked(Clock::time_point now) {
    if (outstanding == 0) first = now;
    ++outstanding;
    since = now;
    expired = false;
    unasked = 0;
}

void Flow::answered(Clock::time_point now) {
    if (outstanding == 0) return; // the answer to a question forgotten
    // Answers come in the order of the questions: this one answers the oldest.
    slowest = std::max(slowest, now - first);
    first = now;
    if (--outstanding == 0) quickly = now - since < quick;
    state = State::answering;
}

// How long the answer to the latest question is waited for.
Flow::Clock::duration Flow::wait() const {
    return std::clamp<Clock::duration>(slowestanswers * slowest, longwait, longestwait);
}

bool Flow::busy(Clock::time_point now) {
    if (state != State::answering || outstanding == 0 || expired) return false;
    if (now < since + wait()) return true;
    expired = true;
    state = State::unknown;
    first = now; // from here its answers are waited for as a new terminal's
    return false;
}

int Flow::timeleft(Clock::time_point now) const {
    if (state != State::answering || outstanding == 0 || expired) return -1;
    const Clock::time_point deadline = since + wait();
    if (now >= deadline) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

} // namespace terminal

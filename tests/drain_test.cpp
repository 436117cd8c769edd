// What the output still has on its way to the terminal: on a pseudo-terminal, whose kernel
// count says nothing, what the line's rate has not yet carried; with no rate, nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "terminal/drain.h"

namespace {

using terminal::Drain;
using namespace std::chrono_literals;

// A pseudo-terminal pair for the time of a test.
struct Pair {
    int master = -1, slave = -1;
    Pair() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pair() {
        close(master);
        close(slave);
    }
};

TEST(Drain, APseudoTerminalDrainsAtTheRateItsAnswersShowed) {
    Pair p;
    Drain d;
    d.setup(p.slave);
    const Drain::Clock::time_point t0 = Drain::Clock::now();
    d.wrote(1000, 1000, t0);
    // (step, the rate, the milliseconds since t0, the bytes still to go)
    const struct {
        double rate;
        int ms;
        long queued;
    } steps[] = {{1000, 0, 1000}, {1000, 250, 750}, {1000, 500, 500}, {1000, 2000, 0}};
    for (const auto& s : steps)
        EXPECT_EQ(d.queued(s.rate, t0 + std::chrono::milliseconds(s.ms)), s.queued)
            << "after " << s.ms << " ms";
}

TEST(Drain, NothingIsKnownWithoutARateOrATerminal) {
    Pair p;
    Drain d;
    d.setup(p.slave);
    const Drain::Clock::time_point t0 = Drain::Clock::now();
    d.wrote(1000, 0, t0);
    EXPECT_EQ(d.queued(0, t0), -1);
    EXPECT_EQ(d.queued(1000, t0), 0) << "bytes written at no known rate are not counted later";
    Drain none;
    none.setup(-1);
    none.wrote(1000, 1000, t0);
    EXPECT_EQ(none.queued(1000, t0), -1);
}

} // namespace

// What the output still has on its way to the terminal: what a descriptor says of its line
// (the kernel's count, a declared speed, or nothing), and on a line of a declared speed the
// estimate, which the answers bring down and, where they show the line faster, speed up.

#include <gtest/gtest.h>

#include <chrono>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "terminal/drain.h"

namespace {

using terminal::Drain;
using namespace std::chrono_literals;
using Source = Drain::Source;

// A pseudo-terminal pair for the time of a test, its speed set where `speed` is not B0.
struct Pair {
    int master = -1, slave = -1;
    explicit Pair(speed_t speed = B0) {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        if (speed == B0) return;
        termios t{};
        tcgetattr(master, &t);
        cfsetospeed(&t, speed);
        cfsetispeed(&t, speed);
        EXPECT_EQ(tcsetattr(master, TCSANOW, &t), 0);
    }
    ~Pair() {
        close(master);
        close(slave);
    }
};

const char* name(Source s) {
    switch (s) {
    case Source::none: return "none";
    case Source::kernel: return "the kernel's count";
    case Source::speed: return "the declared speed";
    }
    return "?";
}

TEST(Drain, ADescriptorSaysTheKernelsCountADeclaredSpeedBelow38400OrNothing) {
    const struct {
        const char* what;
        speed_t speed; // of a pseudo-terminal; B0: the kernel's default
        Source source;
        double rate;
    } cases[] = {
        {"a pseudo-terminal nobody set (38400 baud)", B0, Source::none, 0},
        {"a pseudo-terminal at 38400 baud", B38400, Source::none, 0},
        {"a pseudo-terminal at 115200 baud", B115200, Source::none, 0},
        {"a pseudo-terminal at 19200 baud", B19200, Source::speed, 1920},
        {"a pseudo-terminal at 9600 baud", B9600, Source::speed, 960},
        {"a pseudo-terminal at 300 baud", B300, Source::speed, 30},
    };
    for (const auto& c : cases) {
        Pair p(c.speed);
        const Drain::Line line = Drain::probe(p.slave);
        EXPECT_EQ(name(line.source), std::string(name(c.source))) << c.what;
        if (c.source != Source::none) {
            EXPECT_DOUBLE_EQ(line.rate, c.rate) << c.what;
        }
    }
    EXPECT_EQ(Drain::probe(-1).source, Source::none) << "no descriptor";
    // A descriptor the kernel counts the unsent bytes of, and no pseudo-terminal.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(name(Drain::probe(fds[0]).source), std::string(name(Source::kernel)));
    close(fds[0]);
    close(fds[1]);
}

TEST(Drain, TheKernelsCountIsWhatTheOtherEndHasNotTaken) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Drain d;
    d.setup(fds[0]);
    const Drain::Clock::time_point now = Drain::Clock::now();
    EXPECT_EQ(d.queued(now), 0);
    const std::string bytes(1000, 'x');
    ASSERT_EQ(write(fds[0], bytes.data(), bytes.size()), 1000);
    d.wrote(1000, now);
    EXPECT_GT(d.queued(now), 0) << "not yet read at the other end";
    char into[1000];
    ASSERT_EQ(read(fds[1], into, sizeof into), 1000);
    EXPECT_EQ(d.queued(now), 0);
    close(fds[0]);
    close(fds[1]);
}

// Steps on a line declared at 9600 baud (960 bytes a second), each at its millisecond since
// the first: bytes written, or an answer showing the first `end` bytes carried (answered at
// `answered` ms), then the bytes the estimate has on their way and the speed it drains at.
TEST(Drain, ADeclaredSpeedDrainsTheEstimateAndAnswersBringItDownOrSpeedItUp) {
    struct Step {
        int ms;
        std::size_t wrote = 0;
        std::size_t end = 0; // with `answered` >= 0: an answer
        int answered = -1;
        long queued;
        double rate;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the line carries 960 bytes a second",
         {{0, 1000, 0, -1, 1000, 960},
          {250, 0, 0, -1, 760, 960},
          {500, 0, 0, -1, 520, 960},
          {1000, 0, 0, -1, 40, 960},
          {2000, 0, 0, -1, 0, 960},
          {2000, 100, 0, -1, 100, 960}}},
        {"an answer as slow as the line changes nothing",
         {{0, 1000, 0, -1, 1000, 960}, {1100, 0, 1000, 1100, 0, 960}}},
        {"a late answer neither adds to the estimate nor slows the line",
         {{0, 960, 0, -1, 960, 960}, {500, 960, 0, -1, 1440, 960}, {3000, 0, 960, 3000, 0, 960}}},
        {"an answer leaves only what was written after its question",
         {{0, 1000, 0, -1, 1000, 960},
          {10, 200, 0, -1, 1190, 960},
          {20, 0, 1000, 20, 200, 50000},
          {21, 0, 0, -1, 150, 50000}}},
        {"a line shown fast stays as fast",
         {{0, 100, 0, -1, 100, 960},
          {2, 0, 100, 2, 0, 50000},
          {100, 1000, 0, -1, 1000, 50000},
          {110, 0, 0, -1, 500, 50000},
          {120, 0, 0, -1, 0, 50000}}},
        {"an answer to what was already shown carried shows nothing more",
         {{0, 1000, 0, -1, 1000, 960},
          {1100, 0, 1000, 1100, 0, 960},
          {1100, 500, 0, -1, 500, 960},
          {1101, 0, 1000, 1101, 499, 960}}},
    };
    for (const auto& c : cases) {
        Drain d;
        d.setup(-1, {Source::speed, 960});
        const Drain::Clock::time_point zero{};
        for (const Step& s : c.steps) {
            const Drain::Clock::time_point now = zero + std::chrono::milliseconds(s.ms);
            if (s.wrote) d.wrote(s.wrote, now);
            if (s.answered >= 0)
                d.carried(s.end, zero + std::chrono::milliseconds(s.answered), now);
            EXPECT_EQ(d.queued(now), s.queued) << c.what << ", at " << s.ms << " ms";
            EXPECT_NEAR(d.rate(), s.rate, 1) << c.what << ", at " << s.ms << " ms";
        }
    }
}

TEST(Drain, NothingIsCountedWhereNothingSays) {
    Drain d;
    d.setup(-1);
    const Drain::Clock::time_point zero{};
    d.wrote(1000, zero);
    d.carried(1000, zero + 1ms, zero + 1ms);
    EXPECT_FALSE(d.known());
    EXPECT_EQ(d.queued(zero + 1ms), -1);
    EXPECT_EQ(d.written(), 0u);
    EXPECT_EQ(d.rate(), 0);
}

} // namespace

// The built program over a line to a terminal that answers its questions late, never, or
// in pieces, and over a 9600-baud line: the terminal at the far end is a model of one
// (libvterm, as in the benchmark) that answers only once it has processed everything
// before the question. Whatever the answers do, the screen ends exact: as the same keys
// leave it over a fast line to a terminal that answers at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "peer.h"
#include "ptyharness.h"
#include "support.h"

#include <curses.h>
#include <term.h>

using namespace testing_support;
using namespace std::chrono_literals;
using harness::Clock;

namespace {

constexpr const char* termtype = "xterm-256color";
constexpr double slowline = 960; // bytes a second: 9600 baud, ten bits a byte
constexpr std::size_t linechunk = 64;

// What the terminal does with its answers.
enum class Answers {
    atonce, // written back as soon as they are made
    held,   // kept until `release`
    split,  // written back in two pieces, the second a little later
    never,  // dropped
};

const char* name(Answers a) {
    switch (a) {
    case Answers::atonce: return "at once";
    case Answers::held: return "held back";
    case Answers::split: return "split";
    case Answers::never: return "never";
    }
    return "?";
}

// The keys as the terminal sends them in keypad-transmit mode.
struct Keys {
    std::string pgdn, down, f10;
    Keys() {
        int err = 0;
        setupterm(termtype, STDERR_FILENO, &err);
        pgdn = tigetstr("knp");
        down = tigetstr("kcud1");
        f10 = tigetstr("kf10");
        del_curterm(cur_term);
    }
};

// Whether the screen shows the document (a `numbered` one, or `wordy`) from line `head` in
// row 2.
std::function<bool(const bench::Screen&)> page(int head) {
    char line[16];
    std::snprintf(line, sizeof line, "line %03d", head);
    const std::string want = line;
    return [want](const bench::Screen& s) {
        return s.rows.size() > 1 && s.rows[1].starts_with(want) &&
               (s.rows[1].size() == want.size() || s.rows[1][want.size()] == ' ');
    };
}

// A document whose pages cost about as much as the shipped one's: 574 lines "line NNN"
// and some 50 letters that change from line to line.
std::string wordy() {
    std::string text;
    for (int i = 0; i < 574; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d ", i);
        text += line;
        for (int k = 0; k < 40 + i % 20; ++k)
            text += static_cast<char>('a' + (i * 7 + k * 13) % 26);
        text += "\r\n";
    }
    return text;
}

bool information(const bench::Screen& s) {
    return std::any_of(s.rows.begin(), s.rows.end(),
                       [](const std::string& r) { return r.find("Commands:") != r.npos; });
}

// The viewer in an 80x25 pseudo-terminal whose far end is the terminal model, over a line
// of `rate` bytes a second (0: as fast as the viewer writes).
class Line {
  public:
    Line(const std::filesystem::path& dir, double rate)
        : rate(rate),
          pty({.argv = {READER_BINARY},
               .dir = dir,
               .env = {std::string("TERM=") + termtype, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}}) {}

    bool started() const { return pty.started(); }

    // Presses `key` `presses` times, `gap` apart, carrying the viewer's output over the line
    // meanwhile and after, until `done` holds for the terminal's screen (checked once the
    // keys are sent and the line is idle); false if it does not by the deadline.
    bool walk(const std::string& key, int presses, Clock::duration gap,
              const std::function<bool(const bench::Screen&)>& done,
              Clock::duration deadline = 30s) {
        const Clock::time_point start = Clock::now(), until = start + deadline;
        int sent = 0;
        std::string chunk; // read from the viewer, still on the line until `due`
        Clock::time_point due{};
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (sent < presses && now >= start + sent * gap) {
                write(key);
                ++sent;
                continue;
            }
            if (!chunk.empty() && now >= due) {
                said(peer.feed(chunk.data(), chunk.size()));
                chunk.clear();
                continue;
            }
            if (!rest.empty() && now >= restdue) {
                write(std::exchange(rest, {}));
                continue;
            }
            if (sent == presses && chunk.empty() && done(peer.screen())) return true;
            if (now > until) return false;
            Clock::time_point next = now + 10ms;
            if (!chunk.empty()) next = std::min(next, due);
            if (!rest.empty()) next = std::min(next, restdue);
            if (sent < presses) next = std::min(next, start + sent * gap);
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            const auto waiting = std::chrono::milliseconds(std::max<long>(wait, 0));
            // While a chunk is on the line nothing more is read from the viewer.
            if (!chunk.empty()) {
                std::this_thread::sleep_for(waiting);
                continue;
            }
            chunk = pty.read(waiting, rate > 0 ? linechunk : 4096);
            if (chunk.empty()) {
                if (pty.closed()) return false; // the viewer has ended
                continue;
            }
            lastread = Clock::now();
            const auto n = static_cast<double>(chunk.size());
            due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(rate > 0 ? n / rate : 0));
        }
    }
    bool until(const std::function<bool(const bench::Screen&)>& done) {
        return walk("", 0, 0s, done);
    }
    // Until `done` holds and the viewer has written nothing for `span`.
    bool settle(const std::function<bool(const bench::Screen&)>& done,
                Clock::duration span = 200ms) {
        return until(
            [&](const bench::Screen& s) { return done(s) && Clock::now() - lastread >= span; });
    }

    // Writes the answers kept back.
    void release() { write(std::exchange(held, {})); }

    // Sends the quit key and waits for the end, keeping what the viewer writes meanwhile;
    // the wait status, or -1 by the deadline.
    int quit(const std::string& key) {
        write(key);
        return pty.wait(10s).value_or(-1);
    }

    bench::Screen screen() const { return peer.screen(); }

    Answers answers = Answers::atonce;
    const std::string& output() const { return pty.output; } // everything the viewer wrote
    pid_t pid() const { return pty.pid(); }

    // Writes `bytes` as the terminal would, at once.
    void write(const std::string& bytes) const { pty.write(bytes); }

  private:
    // The terminal's answers to what it has just processed, as `answers` says.
    void said(const std::string& bytes) {
        if (bytes.empty()) return;
        switch (answers) {
        case Answers::atonce: write(bytes); break;
        case Answers::held: held += bytes; break;
        case Answers::split:
            write(rest + bytes.substr(0, bytes.size() / 2 + 1));
            rest = bytes.substr(bytes.size() / 2 + 1);
            restdue = Clock::now() + 15ms; // within the wait for a sequence's rest
            break;
        case Answers::never: break;
        }
    }

    double rate;
    harness::Pty pty;
    bench::Peer peer{25, 80, true};
    std::string held, rest;
    Clock::time_point restdue{}, lastread{};
};

// Where two screens differ: the first row, or "" where they are the same.
std::string difference(const bench::Screen& got, const bench::Screen& want) {
    if (got == want) return "";
    for (std::size_t r = 0; r < want.rows.size() && r < got.rows.size(); ++r)
        if (got.rows[r] != want.rows[r])
            return "row " + std::to_string(r + 1) + " is \"" + got.rows[r] + "\", not \"" +
                   want.rows[r] + "\"";
    return "the attributes or colours differ";
}

// Whether `output` repeats a character (CSI n b) anywhere.
bool repeats(const std::string& output) {
    for (std::size_t at = output.find("\x1b["); at != std::string::npos;
         at = output.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
        if (end > at + 2 && end < output.size() && output[end] == 'b') return true;
    }
    return false;
}

// How many frames `output` holds: each ends with the device status question.
int frames(const std::string& output) {
    int n = 0;
    for (std::size_t at = output.find("\x1b[5n"); at != std::string::npos;
         at = output.find("\x1b[5n", at + 1))
        ++n;
    return n;
}

class LineTest : public ::testing::Test {
  protected:
    // Pages of some 1.3 KB, 1.4 s each on the slow line: each is followed by the question.
    void SetUp() override { dir.write("marlo.qz", wordy()); }
    ScratchDir dir;
    // The screen the keys of `walk` leave over a fast line to a terminal that answers.
    bench::Screen reference(const std::function<void(Line&)>& walk) {
        Line line(dir.path(), 0);
        EXPECT_TRUE(line.started());
        walk(line);
        EXPECT_TRUE(line.settle([](const bench::Screen&) { return true; }));
        return line.screen();
    }
    // Carries the line until the screen is `want`; where it is not by the deadline, how
    // it differs.
    static std::string reaches(Line& line, const bench::Screen& want) {
        if (line.until([&](const bench::Screen& s) { return s == want; })) return "";
        return difference(line.screen(), want);
    }
    const Keys keys;
};

TEST_F(LineTest, AnswersLateNeverOrInPiecesLeaveTheExactScreen) {
    // Dismiss the information screen, then pages and lines pressed in quick succession.
    auto walk = [&](Line& line) {
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.pgdn, 5, 30ms, page(110)));
        ASSERT_TRUE(line.walk(keys.down, 3, 30ms, page(113)));
    };
    const bench::Screen want = reference(walk);
    for (const Answers answers : {Answers::atonce, Answers::held, Answers::split, Answers::never}) {
        SCOPED_TRACE(name(answers));
        Line line(dir.path(), 0);
        ASSERT_TRUE(line.started());
        if (answers != Answers::held) line.answers = answers;
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        if (answers == Answers::held) {
            // The terminal answers, then holds back its answers while the keys come: after
            // the first page only the latest image goes out, once it answers.
            line.answers = answers;
            ASSERT_TRUE(line.walk(keys.pgdn, 1, 0s, page(22)));
            const std::size_t first = line.output().size();
            line.walk(keys.pgdn, 4, 30ms, [](const bench::Screen&) { return true; });
            line.walk(keys.down, 3, 30ms, [](const bench::Screen&) { return true; });
            line.answers = Answers::atonce;
            line.release();
            ASSERT_TRUE(line.until(page(113)));
            EXPECT_EQ(frames(line.output().substr(first)), 1) << "images between went out";
        } else {
            ASSERT_TRUE(line.walk(keys.pgdn, 5, 30ms, page(110)));
            ASSERT_TRUE(line.walk(keys.down, 3, 30ms, page(113)));
        }
        EXPECT_EQ(reaches(line, want), "");
        EXPECT_EQ(line.quit(keys.f10), 0);
    }
}

TEST_F(LineTest, RepeatsOnlyWhereTheTerminalRepeatsAndXtermsExtrasOnlyInXterm) {
    const struct {
        const char* name;
        Answers answers;
        const char* said; // answers the test gives in the terminal's place
        bool rep, xterm;
    } cases[] = {
        {"the model, which repeats", Answers::atonce, "", true, false},
        {"a terminal that answers nothing", Answers::never, "", false, false},
        {"one that drops the repeat (rxvt-unicode)", Answers::never, "\x1b[2;2R\x1b[>85;95;0c",
         false, false},
        {"xterm", Answers::never, "\x1b[2;4R\x1b[>41;390;0c", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(dir.path(), 0);
        ASSERT_TRUE(line.started());
        line.answers = c.answers;
        ASSERT_TRUE(line.until(information));
        line.write(c.said);
        const std::size_t from = line.output().size(); // after the questions' own repeat
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.pgdn, 3, 30ms, page(66)));
        EXPECT_EQ(repeats(line.output().substr(from)), c.rep);
        EXPECT_EQ(line.output().find("\x1b[?1007h", from) != std::string::npos, c.xterm);
        const std::size_t end = line.output().size();
        EXPECT_EQ(line.quit(keys.f10), 0);
        EXPECT_EQ(line.output().find("\x1b[?1007l", end) != std::string::npos, c.xterm);
    }
}

TEST_F(LineTest, ResizeWhileAnAnswerIsOwedShowsTheLatestImageAndTheOldAnswersAreHarmless) {
    auto walk = [&](Line& line) {
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.pgdn, 3, 30ms, page(66)));
        ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(67)));
    };
    const bench::Screen want = reference(walk);
    Line line(dir.path(), 0);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.until(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    line.answers = Answers::held;
    ASSERT_TRUE(line.walk(keys.pgdn, 1, 0s, page(22)));
    line.walk(keys.pgdn, 2, 30ms, [](const bench::Screen&) { return true; });
    kill(line.pid(), SIGWINCH); // as a resize to the same size does
    ASSERT_TRUE(line.until(page(66)));
    line.answers = Answers::atonce;
    line.release(); // answers to questions forgotten
    ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(67)));
    EXPECT_EQ(reaches(line, want), "");
    EXPECT_EQ(line.quit(keys.f10), 0);
}

TEST_F(LineTest, ExitWhileAnAnswerIsOwedWaitsForItOnlyBriefly) {
    Line line(dir.path(), 0);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.until(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    line.answers = Answers::held;
    ASSERT_TRUE(line.walk(keys.pgdn, 1, 0s, page(22)));
    EXPECT_EQ(line.quit(keys.f10), 0);
}

TEST_F(LineTest, SlowLineWalkSendsTheLastPageNotEveryPageAndEndsExact) {
    auto walk = [&](Line& line) {
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.pgdn, 10, 100ms, page(220)));
    };
    const bench::Screen want = reference(walk);
    Line line(dir.path(), slowline);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.settle(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    ASSERT_TRUE(line.settle(page(0)));
    const std::size_t from = line.output().size();
    ASSERT_TRUE(line.walk(keys.pgdn, 10, 100ms, page(220)));
    EXPECT_EQ(reaches(line, want), "");
    // While the first page was on the line the others were kept back: the last went out
    // after it, and nothing between.
    EXPECT_EQ(frames(line.output().substr(from)), 2);
}

} // namespace

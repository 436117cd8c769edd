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
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <termios.h>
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
    atonce,   // written back as soon as they are made
    held,     // kept until `release`
    split,    // written back in two pieces, the second a little later
    never,    // dropped
    twice,    // each written back twice
    drop,     // the third device status answer dropped, the rest at once
    nostatus, // every device status answer dropped, the rest at once (as st)
    xterm,    // at once, the secondary device attributes xterm 379's
};

const char* name(Answers a) {
    switch (a) {
    case Answers::atonce: return "at once";
    case Answers::held: return "held back";
    case Answers::split: return "split";
    case Answers::never: return "never";
    case Answers::twice: return "twice";
    case Answers::drop: return "the third status answer dropped";
    case Answers::nostatus: return "no status answer";
    case Answers::xterm: return "as xterm";
    }
    return "?";
}

// The keys as the terminal sends them in keypad-transmit mode.
struct Keys {
    std::string pgdn, down, f1, f5, f10;
    Keys() {
        int err = 0;
        setupterm(termtype, STDERR_FILENO, &err);
        pgdn = tigetstr("knp");
        down = tigetstr("kcud1");
        f1 = tigetstr("kf1");
        f5 = tigetstr("kf5");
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
// and some 50 letters that change from line to line, now and then a rule of dashes.
std::string wordy() {
    std::string text;
    for (int i = 0; i < 574; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d ", i);
        text += line;
        for (int k = 0; k < 40 + i % 20; ++k)
            text += static_cast<char>('a' + (i * 7 + k * 13) % 26);
        if (i % 11 == 5) text += " " + std::string(12, '-'); // for a terminal that repeats
        text += "\r\n";
    }
    return text;
}

bool information(const bench::Screen& s) {
    return std::any_of(s.rows.begin(), s.rows.end(),
                       [](const std::string& r) { return r.find("Commands:") != r.npos; });
}

// How the line between the viewer and the terminal carries bytes.
struct Link {
    double rate = 0;         // bytes a second from the viewer (0: as fast as it writes)
    Clock::duration delay{}; // each way
    double inrate = 0;       // bytes a second to the viewer, keys and answers (0: at once)
    Clock::duration late{};  // how long the terminal takes to answer, beyond the line's delay
    const char* term = termtype;
    bool shell = false; // an interactive bash runs the viewer, and runs on after it
    // The speed the pseudo-terminal declares, as a serial line declares its own (B0: the
    // kernel's default, 38400 baud, which says nothing of the line).
    speed_t speed = B0;
};

// The terminal's modes with its speed `speed`, where that is not B0.
std::function<void(termios&)> declare(speed_t speed) {
    if (speed == B0) return {};
    return [speed](termios& t) {
        cfsetospeed(&t, speed);
        cfsetispeed(&t, speed);
    };
}

// The viewer in an 80x25 pseudo-terminal whose far end is the terminal model, over `link`.
// With `link.shell`, the pseudo-terminal's program is bash (prompt "$ "), and the viewer is
// started by typing `start()`.
class Line {
  public:
    Line(const std::filesystem::path& dir, double rate) : Line(dir, Link{rate}) {}
    Line(const std::filesystem::path& dir, const Link& link)
        : link(link),
          pty({.argv = link.shell
                           ? std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"}
                           : std::vector<std::string>{READER_BINARY},
               .dir = dir,
               .env = {std::string("TERM=") + link.term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                       "PS1=$ "},
               .modes = declare(link.speed)}) {}

    bool started() const { return pty.started(); }
    // What the shell is to be typed to start the viewer.
    static std::string start() { return std::string(READER_BINARY) + "\r"; }

    // Presses `key` `presses` times, `gap` apart, carrying the bytes both ways meanwhile and
    // after, until `done` holds for the terminal's screen (checked once the keys are sent
    // and nothing is on the line to the terminal); false if it does not by the deadline.
    bool walk(const std::string& key, int presses, Clock::duration gap,
              const std::function<bool(const bench::Screen&)>& done,
              Clock::duration deadline = 30s) {
        const Clock::time_point start = Clock::now(), until = start + deadline;
        int sent = 0;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (sent < presses && now >= start + sent * gap) {
                write(key);
                ++sent;
                continue;
            }
            if (!out.empty() && now >= out.front().first && now >= frozenuntil) {
                said(peer.feed(out.front().second.data(), out.front().second.size()));
                out.pop_front();
                const bench::Screen shown = peer.screen();
                if (shown.rows.size() > 1 && shown.rows[1] != head) {
                    head = shown.rows[1];
                    ++moves;
                }
                continue;
            }
            if (!in.empty() && now >= in.front().first) {
                put(in.front().second);
                in.pop_front();
                continue;
            }
            if (!answering.empty() && now >= answering.front().first) {
                answer(answering.front().second);
                answering.pop_front();
                continue;
            }
            if (sent == presses && out.empty() && done(peer.screen())) return true;
            if (now > until) return false;
            Clock::time_point next = now + 10ms;
            if (!out.empty()) next = std::min(next, std::max(out.front().first, frozenuntil));
            if (!in.empty()) next = std::min(next, in.front().first);
            if (!answering.empty()) next = std::min(next, answering.front().first);
            if (sent < presses) next = std::min(next, start + sent * gap);
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            const auto waiting = std::chrono::milliseconds(std::max<long>(wait, 0));
            // On a line of a given rate one chunk at a time is on its way; a terminal that
            // has stopped reading reads nothing.
            if ((link.rate > 0 && !out.empty()) || !reading) {
                std::this_thread::sleep_for(waiting);
                continue;
            }
            const std::string chunk = pty.read(waiting, link.rate > 0 ? linechunk : 4096);
            if (chunk.empty()) {
                if (pty.closed()) return false; // the program has ended
                continue;
            }
            lastread = Clock::now();
            const auto n = static_cast<double>(chunk.size());
            const auto transfer = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(link.rate > 0 ? n / link.rate : 0));
            out.emplace_back(lastread + transfer + link.delay, chunk);
        }
    }
    bool until(const std::function<bool(const bench::Screen&)>& done,
               Clock::duration deadline = 30s) {
        return walk("", 0, 0s, done, deadline);
    }
    // Until `done` holds and the viewer has written nothing for `span`.
    bool settle(const std::function<bool(const bench::Screen&)>& done,
                Clock::duration span = 200ms) {
        return until(
            [&](const bench::Screen& s) { return done(s) && Clock::now() - lastread >= span; });
    }
    // Until the terminal has shown `text` since `from` in what the program wrote.
    bool shows(const std::string& text, std::size_t from = 0, Clock::duration deadline = 30s) {
        return until([&](const bench::Screen&) { return pty.output.find(text, from) != npos; },
                     deadline);
    }

    // Writes the answers kept back.
    void release() { write(std::exchange(held, {})); }
    // The terminal takes nothing the viewer writes for `span`, from now.
    void freeze(Clock::duration span) { frozenuntil = Clock::now() + span; }
    // The terminal stops reading what the viewer writes, or reads it again: the viewer's
    // writes block once the pseudo-terminal's buffer is full.
    void reads(bool on) { reading = on; }

    // Sends the quit key and waits for the end, carrying the line meanwhile; the wait
    // status, or -1 by the deadline.
    int quit(const std::string& key) {
        write(key);
        until([](const bench::Screen&) { return false; }, 10s); // until the viewer closes it
        return pty.wait(10s).value_or(-1);
    }

    // When the program last wrote.
    Clock::time_point lastwrite() const { return lastread; }
    // Whether nothing is on the line either way, and no answer is still to be made.
    bool carried() const { return out.empty() && in.empty() && answering.empty(); }
    // The job in the foreground: the viewer, where the shell started it.
    pid_t foreground() const { return tcgetpgrp(pty.fd()); }

    bench::Screen screen() const { return peer.screen(); }

    Answers answers = Answers::atonce;
    const std::string& output() const { return pty.output; } // everything the program wrote
    pid_t pid() const { return pty.pid(); }
    int moves = 0; // how often the terminal's row 2 has changed
    static constexpr std::size_t npos = std::string::npos;

    // Sends `bytes` as the terminal would, at once: over the line, at its delay and rate.
    void write(const std::string& bytes) {
        if (bytes.empty()) return;
        const Clock::time_point now = Clock::now();
        if (link.inrate <= 0) {
            in.emplace_back(std::max(now + link.delay, in.empty() ? now : in.back().first), bytes);
            return;
        }
        const auto byte = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1 / link.inrate));
        Clock::time_point due = std::max(now + link.delay, in.empty() ? now : in.back().first);
        for (const char c : bytes) {
            due += byte;
            in.emplace_back(due, std::string(1, c));
        }
    }

  private:
    void put(const std::string& bytes) const { pty.write(bytes); }

    // The terminal's answers to what it has just processed, as `answers` says, `link.late`
    // after it processed them.
    void said(const std::string& bytes) {
        if (bytes.empty()) return;
        if (link.late > 0s) {
            answering.emplace_back(Clock::now() + link.late, bytes);
            return;
        }
        answer(bytes);
    }
    void answer(const std::string& bytes) {
        switch (answers) {
        case Answers::atonce: write(bytes); break;
        case Answers::held: held += bytes; break;
        case Answers::split: {
            write(bytes.substr(0, bytes.size() / 2 + 1));
            const Clock::time_point due = in.back().first + 15ms; // within the wait for the rest
            in.emplace_back(due, bytes.substr(bytes.size() / 2 + 1));
            break;
        }
        case Answers::never: break;
        case Answers::twice: write(bytes + bytes); break;
        case Answers::drop: {
            std::string kept = bytes;
            for (std::size_t at = kept.find("\x1b[0n"); at != npos; at = kept.find("\x1b[0n", at))
                if (++statusanswers == 3)
                    kept.erase(at, 4);
                else
                    at += 4;
            write(kept);
            break;
        }
        case Answers::nostatus: write(without(bytes, "\x1b[0n")); break;
        case Answers::xterm: {
            std::string as = bytes;
            const std::size_t at = as.find("\x1b[>"), end = as.find('c', at);
            if (at != npos && end != npos) as.replace(at, end + 1 - at, "\x1b[>41;390;0c");
            write(as);
            break;
        }
        }
    }
    static std::string without(std::string bytes, const std::string& answer) {
        for (std::size_t at = bytes.find(answer); at != npos; at = bytes.find(answer, at))
            bytes.erase(at, answer.size());
        return bytes;
    }
    int statusanswers = 0;

    Link link;
    harness::Pty pty;
    bench::Peer peer{25, 80, true};
    std::string held, head;
    // What is on the line: to the terminal, and to the viewer, each with when it arrives;
    // the terminal's answers not yet made, with when they go on the line.
    std::deque<std::pair<Clock::time_point, std::string>> out, in, answering;
    Clock::time_point lastread{}, frozenuntil{};
    bool reading = true;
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

// A terminal that takes 10 ms to answer, longer than one that keeps up (Flow's `quick`): it
// is asked after every frame, so that its answers are owed while it holds them back.
const Link unhurried{.late = 10ms};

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
    // From the start: the information screen dismissed, then ten PgDn 0.1 s apart.
    void tenpages(Line& line) const {
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.pgdn, 10, 100ms, page(220)));
    }
    // Carries the line until the screen is `want`; where it is not by the deadline, how
    // it differs.
    static std::string reaches(Line& line, const bench::Screen& want) {
        if (line.until([&](const bench::Screen& s) { return s == want; })) return "";
        return difference(line.screen(), want);
    }
    // Carries the line until the answers on their way have been given.
    static void given(Line& line) {
        ASSERT_TRUE(line.until([&](const bench::Screen&) { return line.carried(); }));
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
    for (const Answers answers : {Answers::atonce, Answers::held, Answers::split, Answers::never,
                                  Answers::twice, Answers::drop}) {
        SCOPED_TRACE(name(answers));
        Line line(dir.path(), unhurried);
        ASSERT_TRUE(line.started());
        if (answers != Answers::held) line.answers = answers;
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        if (answers == Answers::held) {
            // The terminal answers, then holds back its answers while the keys come: after
            // the first page only the latest image goes out, once it answers.
            given(line);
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
    Line line(dir.path(), unhurried);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.until(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    given(line);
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
    Line line(dir.path(), unhurried);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.until(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    given(line);
    line.answers = Answers::held;
    ASSERT_TRUE(line.walk(keys.pgdn, 1, 0s, page(22)));
    EXPECT_EQ(line.quit(keys.f10), 0);
}

TEST_F(LineTest, SlowLineWalkSendsTheLastPageNotEveryPageAndEndsExact) {
    const bench::Screen want = reference([this](Line& line) { tenpages(line); });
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

// Over the same slow line, once at the kernel's default speed and once declared at 9600
// baud: where the line says nothing the first page goes out whole and the last after it;
// where it declares its speed, each page goes out only as fast as the line drains, and the
// next takes the place of its rows not yet sent, so that only the last page goes out whole
// (and is asked about), and fewer bytes in all.
TEST_F(LineTest, ALineOfADeclaredSpeedGetsTheRowsOfTheLatestPageInPlaceOfTheRestOfEarlierOnes) {
    const bench::Screen want = reference([this](Line& line) { tenpages(line); });
    const struct {
        const char* what;
        speed_t speed;
        int frames; // asked about
    } cases[] = {{"the kernel's default speed", B0, 2}, {"9600 baud declared", B9600, 1}};
    std::size_t bytes[2] = {};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        Line line(dir.path(), Link{.rate = slowline, .speed = cases[i].speed});
        ASSERT_TRUE(line.started());
        ASSERT_TRUE(line.settle(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.settle(page(0)));
        const std::size_t from = line.output().size();
        ASSERT_TRUE(line.walk(keys.pgdn, 10, 100ms, page(220)));
        EXPECT_EQ(reaches(line, want), "");
        ASSERT_TRUE(line.settle([&](const bench::Screen& s) { return s == want; }));
        bytes[i] = line.output().size() - from;
        EXPECT_EQ(frames(line.output().substr(from)), cases[i].frames);
        EXPECT_EQ(line.quit(keys.f10), 0);
    }
    EXPECT_LT(bytes[1], bytes[0]) << "bytes at the default speed, then at 9600 baud declared";
}

// F10 while a page is still going out over a line that declares its speed: the viewer
// clears its screen and hands the terminal back, and nothing of the page is drawn on the
// terminal's own screen after that: it is left blank.
TEST_F(LineTest, AtF10OverALineOfADeclaredSpeedNoRowOfAPageInProgressIsLeftBehind) {
    Line line(dir.path(), Link{.rate = slowline, .speed = B9600});
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.settle(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    ASSERT_TRUE(line.settle(page(0)));
    line.walk(keys.pgdn, 3, 30ms, [](const bench::Screen&) { return true; });
    EXPECT_EQ(line.quit(keys.f10), 0);
    const std::size_t left = line.output().rfind("\x1b[?1049l"); // the alternate screen
    ASSERT_NE(left, Line::npos);
    EXPECT_EQ(line.output().find("line ", left), Line::npos) << "a row drawn after it";
    const bench::Screen own = line.screen();
    for (std::size_t r = 0; r < own.rows.size(); ++r) EXPECT_EQ(own.rows[r], "") << "row " << r + 1;
}

// The viewer on a terminal that says it is xterm, and so gets bracketed paste, and answers
// the questions after frames at once: dismissed its information screen, on the first page.
void xtermfirstpage(Line& line) {
    line.answers = Answers::never;
    ASSERT_TRUE(line.until(information));
    // The start-up answers as xterm gives them, and the device status after each frame.
    std::string said = "\x1b[2;4R\x1b[3;2R\x1b[4;2R\x1b[5;4R\x1b[>41;390;0c";
    for (int i = 0; i < frames(line.output()); ++i) said += "\x1b[0n";
    line.write(said);
    line.answers = Answers::atonce;
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    ASSERT_NE(line.output().find("\x1b[?2004h"), Line::npos) << "bracketed paste is on";
}

// Carries the line for `span`, whatever the screen shows.
void carry(Line& line, Clock::duration span) {
    line.until([](const bench::Screen&) { return false; }, span);
}

constexpr const char* pastebegins = "\x1b[200~";
constexpr const char* pasteends = "\x1b[201~";

// A paste is no key: none of the keys it spells acts, and the viewer goes on with the next
// key typed (Down shows line 1 at the top: no page was turned, no information screen opened,
// and the viewer did not end).
TEST_F(LineTest, NothingPastedActs) {
    const struct {
        const char* name;
        std::string pasted;
    } cases[] = {
        {"F10 as vt220 sends it", "\x1b[21~"},
        {"F10 as terminfo has it", keys.f10},
        {"Escape 0", "\x1b"
                     "0"},
        {"three PgDn", keys.pgdn + keys.pgdn + keys.pgdn},
        {"F1", keys.f1},
        {"Escape, then 1 in a piece of its own", "\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(dir.path(), 0);
        ASSERT_TRUE(line.started());
        xtermfirstpage(line);
        line.write(pastebegins + c.pasted);
        carry(line, 100ms);
        line.write(std::string(c.pasted == "\x1b" ? "1" : "") + pasteends);
        EXPECT_TRUE(line.walk(keys.down, 1, 0s, page(1))) << "row 2: " << line.screen().rows[1];
        EXPECT_EQ(line.quit(keys.f10), 0);
    }
}

// The terminal's answers to the questions after frames may come between the pieces of a
// paste: they are answers all the same, so that the hand-back that F10 starts waits for no
// answer that has come already (and nothing reaches the shell after the viewer).
TEST_F(LineTest, AnswersInsideAPasteAreTaken) {
    Line line(dir.path(), unhurried);
    ASSERT_TRUE(line.started());
    xtermfirstpage(line);
    given(line);
    line.answers = Answers::held;
    ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(1))); // its question's answer held back
    line.write(pastebegins + keys.pgdn);
    carry(line, 100ms);
    line.release();
    line.write(keys.pgdn + keys.pgdn + pasteends);
    line.answers = Answers::atonce;
    ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(2))) << "the paste turned no page";
    EXPECT_EQ(line.quit(keys.f10), 0);
}

// Escape, then a digit within a second, is that function key and nothing else, on every
// screen: on the information screens it only dismisses them, as the function key does. A
// lone Escape is a key once its second has passed.
TEST_F(LineTest, EscapeThenADigitIsOneKeyOnEveryScreen) {
    auto escapethen = [](Line& line, const char* digit) {
        line.write("\x1b");
        carry(line, 200ms);
        line.write(digit);
    };
    Line line(dir.path(), 0);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.until(information));
    escapethen(line, "0"); // F10 on the start-up screen dismisses it
    ASSERT_TRUE(line.until(page(0)));
    ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(1))) << "the viewer goes on";
    escapethen(line, "1"); // F1
    ASSERT_TRUE(line.until(information));
    escapethen(line, "0"); // F10 on the F1 screen dismisses it
    ASSERT_TRUE(line.until(page(1)));
    ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(2))) << "the viewer goes on";
    ASSERT_TRUE(line.walk(keys.f1, 1, 0s, information));
    ASSERT_TRUE(line.walk("\x1b", 1, 0s, page(2))) << "a lone Escape dismisses it";
    escapethen(line, "6"); // F6, the next background colour: the page stays
    ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(3)));
    EXPECT_EQ(line.quit("\x1b"
                        "0"),
              0);
}

} // namespace

namespace {

// `bytes` as a person reads them: Escape as ^[, other controls as ^X.
std::string printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += '^';
            out += static_cast<char>(b ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

// What the shell did with the next command typed, `echo E''ND`: "" where it ran as typed,
// else what the shell echoed and said.
std::string nextcommand(Line& line) {
    // Typed once whatever the terminal still had to say has reached the shell.
    line.until([&](const bench::Screen&) { return line.carried(); }, 10s);
    const std::size_t from = line.output().size();
    line.write("echo E''ND\r");
    if (line.shows("\rEND\r\n", from, 10s)) return "";
    return printable(line.output().substr(from));
}

// How the viewer is left in each case: what is pressed, sent or done to it. termwaiting
// and hupwaiting: F10, then SIGTERM or SIGHUP while the hand-back waits for the answers;
// pipe: SIGPIPE while the start-up questions' answers are on their way.
enum class Way { f10, stop, term, interrupt, hup, failure, termwaiting, hupwaiting, pipe };

struct Case {
    const char* name;
    Link link;
    std::function<void(Line&, const Keys&)> before; // from the first page on
    Way way;
    Clock::duration at = 50ms; // for F10 with nothing before: when it is typed
};

} // namespace

// Nothing the viewer asked reaches the program that reads the terminal after it, bash here,
// whichever way the viewer is left and however far the terminal is: the next command
// typed runs as typed.
TEST_F(LineTest, NoAnswerReachesTheShellAfterTheViewer) {
    Link far120, far300, far400, far700, late;
    far120.delay = 120ms;
    far300.delay = 300ms;
    far400.delay = 400ms;
    far700.delay = 700ms;
    late.late = 1200ms;
    for (Link* l : {&far120, &far300, &far400, &far700, &late}) l->shell = true;
    Link near;
    near.shell = true;
    auto down = [](Clock::duration after) {
        return [after](Line& line, const Keys& k) {
            line.write(k.down);
            line.until([](const bench::Screen&) { return false; }, after);
        };
    };
    const Case cases[] = {
        {"120 ms each way: F10 at once", far120, {}, Way::f10},
        {"400 ms each way: Down, then F10 100 ms later", far400, down(100ms), Way::f10},
        {"300 ms each way: Down, then a stop 100 ms later", far300, down(100ms), Way::stop},
        {"300 ms each way: Down, then SIGTERM 100 ms later", far300, down(100ms), Way::term},
        {"120 ms each way: Down, then SIGINT at once", far120, down(0ms), Way::interrupt},
        {"120 ms each way: Down, then SIGHUP at once", far120, down(0ms), Way::hup},
        {"120 ms each way: no document, and a key at once for the message",
         far120,
         {},
         Way::failure},
        // Answers later than a terminal not known to answer has for its first question.
        {"700 ms each way: F10 at once", far700, {}, Way::f10},
        {"every answer 1.2 s late: F10 0.8 s after the start", late, {}, Way::f10, 800ms},
        {"300 ms each way: Down, F10, then SIGTERM during the hand-back's wait", far300,
         down(100ms), Way::termwaiting},
        {"300 ms each way: Down, F10, then SIGHUP during the hand-back's wait", far300, down(100ms),
         Way::hupwaiting},
        {"120 ms each way: SIGPIPE while the start-up answers are on their way",
         far120,
         {},
         Way::pipe},
        {"a terminal frozen for 4 s while 300 F5 come, then a stop", near,
         [](Line& line, const Keys& k) {
             line.freeze(4s);
             // Ends with the keys: the line to the terminal is not empty.
             line.walk(
                 k.f5, 300, 10ms, [](const bench::Screen&) { return true; }, 3s);
         },
         Way::stop},
    };
    const ScratchDir empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(c.way == Way::failure ? empty.path() : dir.path(), c.link);
        ASSERT_TRUE(line.started());
        ASSERT_TRUE(line.shows("$ "));
        if (c.way == Way::failure) {
            // A key typed at once after the command, for the message.
            line.write(Line::start());
            line.until([](const bench::Screen&) { return false; }, 50ms);
        } else if (c.way == Way::f10 && !c.before) {
            // A space and F10 typed at once after the command (50 ms later, once the viewer
            // has taken the terminal), before any answer can have come.
            line.write(Line::start());
            line.until([](const bench::Screen&) { return false; }, c.at);
            line.write(" " + keys.f10);
        } else if (c.way == Way::pipe) {
            const std::size_t from = line.output().size();
            line.write(Line::start());
            ASSERT_TRUE(line.shows("\x1b[>c", from)) << "the start-up questions asked";
        } else {
            line.write(Line::start());
            ASSERT_TRUE(line.until(information));
            ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
            c.before(line, keys);
        }
        const std::size_t from = line.output().size();
        const pid_t viewer = line.foreground();
        switch (c.way) {
        case Way::f10:
            if (c.before) line.write(keys.f10);
            break;
        case Way::stop: kill(viewer, SIGTSTP); break;
        case Way::term: kill(viewer, SIGTERM); break;
        case Way::interrupt: kill(viewer, SIGINT); break;
        case Way::hup: kill(viewer, SIGHUP); break;
        case Way::failure: line.write(" "); break; // then the line on standard error
        case Way::termwaiting:
        case Way::hupwaiting:
            // F10 reaches the viewer 300 ms later; the answer to the hand-back's question
            // comes 600 ms after that.
            line.write(keys.f10);
            line.until([](const bench::Screen&) { return false; }, 600ms);
            kill(viewer, c.way == Way::termwaiting ? SIGTERM : SIGHUP);
            break;
        case Way::pipe: kill(viewer, SIGPIPE); break;
        }
        ASSERT_TRUE(line.shows("$ ", from, 10s)) << printable(line.output().substr(from));
        EXPECT_EQ(nextcommand(line), "") << "what the shell read after the viewer";
        if (c.way == Way::stop) {
            // The viewer goes on where it was, and its answers stay its own at the end too.
            line.write("fg\r");
            ASSERT_TRUE(line.until([](const bench::Screen& s) {
                return s.rows.size() > 1 && s.rows[1].starts_with("line ");
            }));
            const std::size_t end = line.output().size();
            line.write(keys.f10);
            ASSERT_TRUE(line.shows("$ ", end, 10s));
            EXPECT_EQ(nextcommand(line), "") << "what the shell read after fg and F10";
        }
    }
}

// A terminal whose entry takes no ECMA-48 control sequences is asked nothing: its screen
// shows nothing the viewer did not draw.
TEST_F(LineTest, ATerminalWithoutControlSequencesIsAskedNothing) {
    for (const char* term : {"vt52", "adm3a"}) {
        SCOPED_TRACE(term);
        Link link;
        link.term = term;
        Line line(dir.path(), link);
        ASSERT_TRUE(line.started());
        auto quiet = [&](const bench::Screen&) {
            return !line.output().empty() && Clock::now() - line.lastwrite() >= 300ms;
        };
        ASSERT_TRUE(line.until(quiet));
        ASSERT_TRUE(line.walk("\r", 1, 0s, quiet));
        ASSERT_TRUE(line.walk(keys.down, 3, 30ms, quiet));
        EXPECT_EQ(line.quit(keys.f10), 0);
        for (const char* question : {"\x1b[5n", "\x1b[6n", "\x1b[>c", "\x1b[c"})
            EXPECT_EQ(line.output().find(question), Line::npos) << printable(question);
    }
}

// Over a line that brings the keys and answers at 300 or 1200 baud the start-up answers are
// still answers, not keys: the information screen waits for a key, and every key works.
TEST_F(LineTest, AnswersAtThreeHundredBaudAreNoKeys) {
    for (const double baud : {300.0, 1200.0}) {
        SCOPED_TRACE(baud);
        Link link;
        link.inrate = baud / 10;
        Line line(dir.path(), link);
        ASSERT_TRUE(line.started());
        ASSERT_TRUE(line.until(information));
        EXPECT_FALSE(line.until([](const bench::Screen& s) { return !information(s); }, 3s))
            << "the information screen went without a key";
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.down, 1, 0s, page(1)));
        ASSERT_TRUE(line.walk(keys.pgdn, 1, 0s, page(23)));
        const std::size_t from = line.output().size();
        ASSERT_TRUE(line.walk(keys.pgdn, 1, 0s, page(45)));
        EXPECT_TRUE(repeats(line.output().substr(from))) << "the repeat's answer was not taken";
        EXPECT_EQ(line.quit(keys.f10), 0);
    }
}

// A position report or device attributes typed or pasted are no answers: on a terminal that
// drops the repeat, no repeat goes out after them, and no mode is switched.
TEST_F(LineTest, LookAlikesTypedOrPastedChangeNothing) {
    const struct {
        const char* name;
        const char* said; // the terminal's own answers, given by the test
        std::string typed;
        bool xterm;
    } cases[] = {
        {"typed, on one that never answers", "", "\x1b[2;4R\x1b[>41;390;0c", false},
        {"typed, on one that drops the repeat", "\x1b[2;2R\x1b[>85;95;0c", "\x1b[2;4R", false},
        {"pasted, on an xterm that drops the repeat", "\x1b[2;2R\x1b[>41;390;0c",
         "\x1b[200~\x1b[2;4R\x1b[>41;390;0c\x1b[0n\x1b[201~", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(dir.path(), 0);
        ASSERT_TRUE(line.started());
        line.answers = Answers::never;
        ASSERT_TRUE(line.until(information));
        line.write(c.said);
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        EXPECT_EQ(line.output().find("\x1b[?2004h") != Line::npos, c.xterm);
        // Keys for longer than a terminal has to answer its first question.
        ASSERT_TRUE(line.walk(keys.down, 12, 100ms, page(12)));
        const std::size_t from = line.output().size();
        line.write(c.typed);
        ASSERT_TRUE(line.walk(keys.pgdn, 3, 30ms, page(78)));
        EXPECT_FALSE(repeats(line.output().substr(from)));
        EXPECT_EQ(line.output().find("\x1b[?1007h") != Line::npos, c.xterm);
        const std::size_t end = line.output().size();
        EXPECT_EQ(line.quit(keys.f10), 0);
        EXPECT_EQ(line.output().find("\x1b[?2004l", end) != Line::npos, c.xterm);
    }
}

// A dropped answer costs one wait: then the frames follow the keys again, not one a second.
TEST_F(LineTest, ADroppedAnswerCostsOneWait) {
    Link link; // a terminal that answers in 10 ms, so that every frame is followed by a question
    link.delay = 5ms;
    Line line(dir.path(), link);
    ASSERT_TRUE(line.started());
    ASSERT_TRUE(line.until(information));
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    line.answers = Answers::drop;
    const int before = line.moves;
    ASSERT_TRUE(line.walk(keys.down, 60, 50ms, page(60)));
    // 3 s of keys: the wait (1 s) keeps back the images of 20, and each of the last 40 goes
    // out as its key comes.
    EXPECT_GE(line.moves - before, 30) << line.moves - before << " screens";
    EXPECT_EQ(line.quit(keys.f10), 0);
}

// A terminal that answers position reports but never the device status (st): once its first
// answer has passed over the status question asked before it, nothing waits for the status.
// The first page goes out as its key comes, no frame asks for the status again, and F10 ends
// the viewer at once (it took 1 to 8 s, waiting for status answers that never come).
TEST_F(LineTest, ATerminalThatNeverAnswersTheStatusIsNotWaitedFor) {
    Line line(dir.path(), 0);
    ASSERT_TRUE(line.started());
    line.answers = Answers::nostatus;
    ASSERT_TRUE(line.until(information));
    const std::size_t from = line.output().size();
    // The page kept back for the information screen's answer went out 1 s after that
    // screen; now as Enter comes. 0.5 s: a page's work many times over, on a loaded machine.
    Clock::time_point pressed = Clock::now();
    ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
    EXPECT_LT(Clock::now() - pressed, 500ms) << "the first page kept back";
    ASSERT_TRUE(line.walk(keys.down, 20, 100ms, page(20)));
    EXPECT_EQ(frames(line.output().substr(from)), 0) << "frames still ask for the status";
    const std::size_t end = line.output().size();
    pressed = Clock::now();
    EXPECT_EQ(line.quit(keys.f10), 0);
    // The wait for the end was 1 s or more; 0.5 s is the hand-back's work many times over.
    EXPECT_LT(Clock::now() - pressed, 500ms) << "F10 waited for status answers";
    EXPECT_EQ(line.output().find("\x1b[5n", end), Line::npos) << "the hand-back asked for it";
}

// The answers to the start-up questions on their way over a far line at a resize, or at a
// stop and `fg`, still count: the viewer repeats characters and turns bracketed paste on
// (the terminal says it is xterm), as it does without the resize or the stop.
TEST_F(LineTest, StartUpAnswersOnTheirWayAtAResizeOrAStopStillCount) {
    const struct {
        const char* name;
        bool stop; // a stop and `fg`, or else a resize
    } cases[] = {{"a resize", false}, {"a stop and fg", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        link.delay = 300ms;
        link.shell = true;
        Line line(dir.path(), link);
        ASSERT_TRUE(line.started());
        line.answers = Answers::xterm;
        ASSERT_TRUE(line.shows("$ "));
        std::size_t from = line.output().size();
        line.write(Line::start());
        ASSERT_TRUE(line.shows("\x1b[>c", from)) << "the start-up questions asked";
        // The answers come 600 ms after the questions.
        const pid_t viewer = line.foreground();
        from = line.output().size();
        if (c.stop) {
            kill(viewer, SIGTSTP);
            ASSERT_TRUE(line.shows("$ ", from));
            from = line.output().size();
            line.write("fg\r");
        } else {
            kill(viewer, SIGWINCH); // as a resize to the same size does
        }
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        ASSERT_TRUE(line.walk(keys.pgdn, 3, 100ms, page(66)));
        EXPECT_TRUE(repeats(line.output().substr(from))) << "the repeat's answer was lost";
        EXPECT_NE(line.output().find("\x1b[?2004h", from), Line::npos)
            << "the identity's answer was lost";
        const std::size_t end = line.output().size();
        line.write(keys.f10);
        ASSERT_TRUE(line.shows("$ ", end, 10s));
        EXPECT_EQ(nextcommand(line), "") << "what the shell read after the viewer";
    }
}

namespace {

// Whether process `pid` is blocked writing to its standard output.
bool writing(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    const std::string call{std::istreambuf_iterator<char>(in), {}};
    return call.starts_with(std::to_string(SYS_write) + " 0x1 ");
}

// The strings that hand the terminal back: the alternate screen left, the cursor shown, the
// keypad in its normal mode.
std::vector<std::string> handback() {
    int err = 0;
    setupterm(termtype, STDERR_FILENO, &err);
    std::vector<std::string> caps;
    for (const char* name : {"rmcup", "cnorm", "rmkx"}) caps.push_back(tigetstr(name));
    del_curterm(cur_term);
    return caps;
}

} // namespace

// A terminal that stops reading while the viewer sends it frames, so that the viewer blocks
// writing, then SIGTERM or SIGHUP: once the terminal reads again the hand-back reaches it
// (the frames it had not taken are dropped for it). Where it reads again while the viewer
// still waits for the answers owed, no answer reaches the shell either; where it reads again
// only once the viewer has ended, the answers to the questions among the last 4 KiB it was
// given, which a pseudo-terminal keeps, do.
TEST_F(LineTest, ATerminalThatStoppedReadingGetsTheHandBackOnceItReadsAgain) {
    const struct {
        int sig;
        bool waiting; // the terminal reads again while the viewer waits, or once it has ended
    } cases[] = {{SIGTERM, true}, {SIGTERM, false}, {SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.waiting ? ", read while waiting" : ""));
        Link link;
        link.shell = true;
        Line line(dir.path(), link);
        ASSERT_TRUE(line.started());
        ASSERT_TRUE(line.shows("$ "));
        line.write(Line::start());
        ASSERT_TRUE(line.until(information));
        ASSERT_TRUE(line.walk("\r", 1, 0s, page(0)));
        const pid_t viewer = line.foreground();
        line.reads(false);
        // Unanswered, the viewer soon sends every frame at once, and the buffer fills.
        ASSERT_TRUE(line.walk(
            keys.f5, 200, 10ms, [&](const bench::Screen&) { return writing(viewer); }, 20s))
            << "the viewer never blocked writing";
        const std::size_t from = line.output().size();
        kill(viewer, c.sig);
        // Bash has the viewer's end once it is gone (it may wait up to 8 s for its answers).
        ASSERT_TRUE(line.until(
            [&](const bench::Screen&) {
                return c.waiting ? !writing(viewer) : kill(viewer, 0) != 0;
            },
            20s))
            << "the viewer did not go on";
        line.reads(true);
        ASSERT_TRUE(line.shows("$ ", from, 10s));
        const std::string after = line.output().substr(from);
        for (const std::string& cap : handback())
            EXPECT_NE(after.find(cap), std::string::npos) << printable(cap) << " not sent";
        if (c.waiting) {
            EXPECT_EQ(nextcommand(line), "") << "what the shell read after the viewer";
        }
    }
}

// The user's terminal as the PC's screen and keyboard: start-up checks and raw mode,
// resizes and stops, the key loop, and the hand-back at the end.

#include "pc/host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

#include "pc/pc.h"
#include "terminal/keys.h"
#include "terminal/painter.h"
#include "terminal/probe.h"
#include "terminal/profile.h"
#include "terminal/signals.h"
#include "terminal/terminfokeys.h"

namespace terminal {

namespace {

// Milliseconds the rest of a key's sequence (or of an answer) is waited for after its latest
// byte, before what has come is taken as it is. A local terminal writes a key's sequence
// whole, in one write; a line or a network may split it, and the rest follows within a
// round trip or so (the line tests split answers 15 ms apart); on a 300-baud line each
// byte follows the one before 33 ms later. What the wait delays is a
// lone Escape (which is held for a second anyway, for a digit: pc::EscapeDigit), and a key
// pressed within it after Escape is taken for Alt with that key. ncurses waits 1000 ms
// (ESCDELAY), tmux 500 (escape-time).
constexpr int escapewait = 50;

// Whether standard input and output are the same terminal: only then do the answers to
// questions written on the one come on the other, and not to a program reading another
// terminal. The same device, or both the controlling terminal (/dev/tty and the device it
// stands for).
bool sameterminal() {
    struct stat in = {}, out = {};
    if (fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
        in.st_rdev == out.st_rdev)
        return true;
    const pid_t session = tcgetsid(STDIN_FILENO);
    return session >= 0 && session == tcgetsid(STDOUT_FILENO);
}

class Terminal final : public pc::Display {
  public:
    bool open(std::string& problem);
    void close();

    // While keys read are still to be decoded the screen waits for the image after the
    // last of them (a held key or a slow line delivers many at once).
    [[gnu::hot]] void show(const unsigned char* image) override {
        if (!input.empty())
            painter.defer(image);
        else
            painter.show(image);
        publish();
    }
    void cursor(bool visible) override {
        cursorshown = visible;
        painter.cursor(visible);
    }
    int key() override;
    void clear() override { painter.clear(); }

  private:
    static bool inputready();
    void measure();
    void prepare(int rows);
    void resume(bool settled);
    bool fill(Flow::Clock::time_point now); // reads what the terminal sent; false once it is gone
    void take(const keys::Report& r, Flow::Clock::time_point now);
    void takeanswers(std::string_view bytes);
    void publish(Flow::Clock::time_point now = Flow::Clock::now());
    void drain();

    Profile profile;
    Painter painter;
    termios savedmodes{}; // the terminal's modes before `open`
    termios raw{};
    bool opened = false;
    bool cursorshown = true;
    bool gone = false;
    keys::KeyMap keymap;
    keys::Input input{std::chrono::milliseconds(escapewait)};
};

bool Terminal::open(std::string& problem) {
    if (!isatty(STDIN_FILENO)) {
        problem = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        problem = "standard output is not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        problem = "TERM is not set";
        return false;
    }
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
        problem = err == 0 ? std::string("unknown terminal type '") + term + "'"
                           : std::string("no terminfo database for '") + term + "'";
        return false;
    }
    profile = readprofile();
    if (!profile.cup) {
        problem = std::string("terminal type '") + term + "' cannot address the cursor";
        del_curterm(cur_term);
        return false;
    }
    painter.setup(profile);
    if (!sameterminal()) painter.questions().setup(false); // no question at all
    keymap = terminalkeys(profile);

    if (tcgetattr(STDIN_FILENO, &savedmodes) != 0) {
        problem = "cannot read the terminal's modes";
        del_curterm(cur_term);
        return false;
    }
    raw = savedmodes;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_oflag &= ~OPOST; // a line feed is a line feed: the painter moves with it
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    signals::install(savedmodes);
    measure(); // also prepares the bytes that hand the terminal back
    // The keys typed since the command (type-ahead, on a busy machine or a far line) are
    // kept: they are the viewer's.
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
        signals::release();
        problem = "cannot put the terminal into raw mode";
        del_curterm(cur_term);
        return false;
    }

    opened = true;
    gone = false;
    cursorshown = true;
    painter.begin();
    // Asked before the first image, which clears what the questions write; never waited for.
    std::vector<Question> asked;
    const std::string questions =
        painter.questions().asking() ? probe::ask(profile, painter.height(), asked) : "";
    if (!questions.empty()) painter.query(questions, asked);
    publish();
    return true;
}

void Terminal::close() {
    if (!opened) return;
    opened = false;
    painter.release();
    signals::prepare({}); // the hand-back is out: a signal now only ends the wait below
    drain();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedmodes);
    signals::release();
    del_curterm(cur_term);
}

void Terminal::measure() {
    winsize ws{};
    int rows = 0, cols = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    } else {
        rows = profile.rows > 0 ? profile.rows : 25;
        cols = profile.cols > 0 ? profile.cols : 80;
    }
    painter.resize(rows, cols);
    prepare(rows);
}

// The bytes the signal handlers hand the terminal back with, for a terminal of `rows` rows
// in whatever state the painter may have left it.
void Terminal::prepare(int rows) { signals::prepare(signals::handbackbytes(profile, rows)); }

// After a stop the terminal may hold anything: take it again and draw all of it. In a
// background job setting the modes stops the process until it is in the foreground. The
// answers owed at the stop came before it where `settled`; otherwise they may still come.
// Those the hand-back read are taken now: the questions are still awaited.
void Terminal::resume(bool settled) {
    painter.questions().forget(Flow::Clock::now());
    takeanswers(signals::drained());
    if (settled) painter.questions().settled();
    signals::own();
    while (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0 && errno == EINTR) {
    }
    painter.begin();
    measure();
    painter.repaint();
    painter.cursor(cursorshown);
}

bool Terminal::inputready() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// What is read is taken as read at `now`, the wake-up that found it.
[[gnu::hot]] bool Terminal::fill(Flow::Clock::time_point now) {
    const std::span<unsigned char> room = input.room();
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, room.data(), room.size());
        if (n > 0) {
            input.added(static_cast<std::size_t>(n), now);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

// An answer of the terminal's, taken only for a question still awaited: the status says it
// has processed the frames before the question; the rest confirm what the start-up
// questions asked. It came at `now`.
void Terminal::take(const keys::Report& r, Flow::Clock::time_point now) {
    int tag = 0;
    if (!painter.questions().answered(r, now, tag)) return;
    if (probe::take(r, tag, profile.confirmed)) {
        painter.confirm();
        prepare(painter.height());
    }
}

// The answers among `bytes`, read while the viewer was stopped; the keys among them are
// dropped, as the hand-back drops them, and so is what was pasted.
void Terminal::takeanswers(std::string_view bytes) {
    bool pasted = false;
    while (!bytes.empty()) {
        const keys::Decoded d = keys::decode(
            keymap, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
        if (d.used == 0) break;
        bytes.remove_prefix(std::min(d.used, bytes.size()));
        if (d.report.kind == keys::Report::paste)
            pasted = d.report.first == 200;
        else if (d.report.kind != keys::Report::none && !pasted)
            take(d.report, Flow::Clock::now());
    }
}

// Tells the signal handlers what a hand-back is to wait for at `now`.
[[gnu::hot]] void Terminal::publish(Flow::Clock::time_point now) {
    const Flow::Owed o = painter.questions().owed(now);
    signals::expect(o.answers, o.ms, o.positions);
}

// Before the hand-back, takes what the terminal has sent, then waits for the answers still
// owed, so that none reaches the shell. Keys pressed meanwhile are dropped.
void Terminal::drain() {
    while (!gone) {
        for (;;) {
            const Flow::Clock::time_point now = Flow::Clock::now();
            const keys::Decoded d = input.next(keymap, now);
            if (d.report.kind != keys::Report::none)
                take(d.report, now);
            else if (d.key == pc::key::none)
                break;
        }
        if (!inputready() || !fill(Flow::Clock::now())) break;
    }
    if (gone) return;
    const Flow::Owed o = painter.questions().owed(Flow::Clock::now());
    signals::settle(o.answers, o.ms, o.positions);
}

// Answers the terminal sends go to `take`; the keys to the program. An image kept back for
// a busy terminal goes out when it answers, or when the wait for it runs out. The clock is
// read once on the way in and once for each wake-up: all decided until the next wait stands
// on that reading. What a key pressed on a line that keeps up runs is laid out as one straight
// path: answers, images kept back, signals and a terminal gone are out of its way.
[[gnu::hot]] int Terminal::key() {
    if (gone) [[unlikely]]
        return pc::key::gone;
    Flow::Clock::time_point now = Flow::Clock::now();
    for (;;) {
        const keys::Decoded d = input.next(keymap, now);
        if (d.report.kind != keys::Report::none) [[unlikely]] {
            take(d.report, now);
            continue;
        }
        if (d.key != pc::key::none) return d.key;
        if (painter.behind() && !inputready()) [[unlikely]] {
            painter.catchup();
            now = Flow::Clock::now(); // after what it wrote
        }
        publish(now);
        // Woken for the rest of a sequence, for an image kept back, and when a question is
        // given up (what a hand-back waits for changes then).
        int wait = -1;
        for (const int w :
             {input.timeleft(now), painter.timeleft(), painter.questions().nextgiveup(now)})
            if (w >= 0) wait = wait < 0 ? w : std::min(wait, w);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = signals::wait(in, wait);
        if (ready < 0 && errno != EINTR) [[unlikely]] {
            gone = true;
            return pc::key::gone;
        }
        if (signals::pending()) [[unlikely]] {
            if (const signals::Woken w = signals::take(); w.stopped) {
                resume(w.settled);
            } else {
                measure();
                painter.repaint();
            }
        }
        now = Flow::Clock::now();
        // On a timeout the next decode takes a waiting sequence as it is.
        if (ready > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && !fill(now))
            [[unlikely]] {
            gone = true;
            return pc::key::gone;
        }
    }
}

Terminal tty;

} // namespace

} // namespace terminal

// The terminal is the room's screen and keyboard (see pc/host.h).
bool host::start() {
    std::string problem;
    if (!terminal::tty.open(problem)) {
        report(problem.c_str());
        return false;
    }
    pc::attach(&terminal::tty);
    return true;
}

void host::stop(const char* problem) {
    terminal::tty.close();
    pc::attach(nullptr);
    if (problem) report(problem);
}

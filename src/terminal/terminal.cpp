// The user's terminal as the PC's screen and keyboard: start-up checks and raw mode,
// resizes and stops, the key loop, and the hand-back at the end.

#include "pc/host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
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
// lone Escape (which only dismisses the information screen, as any key does), and a key
// pressed within it after Escape is taken for Alt with that key. ncurses waits 1000 ms
// (ESCDELAY), tmux 500 (escape-time).
constexpr int escapewait = 50;

class Terminal final : public pc::Display {
  public:
    bool open(std::string& problem);
    void close();

    // While keys read are still to be decoded the screen waits for the image after the
    // last of them (a held key or a slow line delivers many at once).
    void show(const unsigned char* image) override {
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
    bool fill(); // reads what the terminal sent; false once it is gone
    void take(const keys::Report& r);
    void publish();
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
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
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
    const std::string questions = probe::ask(profile, painter.height(), asked);
    if (!questions.empty()) painter.query(questions, asked);
    publish();
    return true;
}

void Terminal::close() {
    if (!opened) return;
    opened = false;
    painter.release();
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
void Terminal::resume(bool settled) {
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

bool Terminal::fill() {
    const std::span<unsigned char> room = input.room();
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, room.data(), room.size());
        if (n > 0) {
            input.added(static_cast<std::size_t>(n), keys::Input::Clock::now());
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

// An answer of the terminal's, taken only for a question still awaited: the status says it
// has processed the frames before the question; the rest confirm what the start-up
// questions asked.
void Terminal::take(const keys::Report& r) {
    int tag = 0;
    if (!painter.questions().answered(r, Flow::Clock::now(), tag)) return;
    if (probe::take(r, tag, profile.confirmed)) {
        painter.confirm();
        prepare(painter.height());
    }
}

// Tells the signal handlers what a hand-back is to wait for now.
void Terminal::publish() {
    const Flow::Owed o = painter.questions().owed(Flow::Clock::now());
    signals::expect(o.answers, o.ms);
}

// Before the hand-back, takes what the terminal has sent, then waits for the answers still
// owed, so that none reaches the shell. Keys pressed meanwhile are dropped.
void Terminal::drain() {
    while (!gone) {
        for (;;) {
            const keys::Decoded d = input.next(keymap, keys::Input::Clock::now());
            if (d.report.kind != keys::Report::none)
                take(d.report);
            else if (d.key == pc::key::none)
                break;
        }
        if (!inputready() || !fill()) break;
    }
    if (gone) return;
    const Flow::Owed o = painter.questions().owed(Flow::Clock::now());
    signals::settle(o.answers, o.ms);
}

// Answers the terminal sends go to `take`; the keys to the program. An image kept back for
// a busy terminal goes out when it answers, or when the wait for it runs out.
int Terminal::key() {
    if (gone) return pc::key::gone;
    for (;;) {
        const keys::Decoded d = input.next(keymap, keys::Input::Clock::now());
        if (d.report.kind != keys::Report::none) {
            take(d.report);
            continue;
        }
        if (d.key != pc::key::none) return d.key;
        if (painter.behind() && !inputready()) painter.catchup();
        publish();
        // Woken for the rest of a sequence, for an image kept back, and when a question is
        // given up (what a hand-back waits for changes then).
        int wait = -1;
        for (const int w : {input.timeleft(keys::Input::Clock::now()), painter.timeleft(),
                            painter.questions().nextgiveup(Flow::Clock::now())})
            if (w >= 0) wait = wait < 0 ? w : std::min(wait, w);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = signals::wait(in, wait);
        if (ready < 0 && errno != EINTR) {
            gone = true;
            return pc::key::gone;
        }
        if (signals::pending()) {
            if (const signals::Woken w = signals::take(); w.stopped) {
                resume(w.settled);
            } else {
                measure();
                painter.repaint();
            }
        }
        // On a timeout the next decode takes a waiting sequence as it is.
        if (ready > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && !fill()) {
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

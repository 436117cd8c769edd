#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/keys.h"
#include "platform/painter.h"
#include "platform/pc.h"
#include "platform/terminfokeys.h"

namespace platform {

namespace {

constexpr int escapewait = 50; // ms for the rest of an escape sequence to arrive

int selfpipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0; // the process was stopped (or told to go on)

// Wakes the key loop from a signal handler.
void wake() {
    if (selfpipe[1] >= 0) {
        const char b = 0;
        [[maybe_unused]] ssize_t n = ::write(selfpipe[1], &b, 1);
    }
}

void onwinch(int) {
    const int saved = errno;
    resized = 1;
    wake();
    errno = saved;
}

// Handing the terminal back when the process is killed or suspended. The handlers only
// write bytes prepared beforehand, set the saved modes and pass the signal on, all of it
// async-signal-safe.

// Every signal whose default action ends the process, bar SIGKILL.
constexpr int fatalsignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
constexpr int nfatal = sizeof fatalsignals / sizeof fatalsignals[0];

termios savedmodes{};              // the terminal's modes before `start`
volatile sig_atomic_t ours = 0;    // 1 while the terminal is in our modes
struct sigaction previous[nfatal]; // what each fatal signal did before `start`
bool caught[nfatal] = {};
struct sigaction previouststp, previouscont;
bool tstpcaught = false;

// The bytes that hand the screen back (attributes reset, cursor visible, keypad back in
// its normal mode, scrolling over the whole screen, the cursor on a fresh line below the
// grid), in two slots so that one
// can be rebuilt while a handler may read the other.
char resetbytes[2][256];
volatile sig_atomic_t resetlength[2] = {0, 0};
volatile sig_atomic_t resetslot = 0;

// Puts the terminal back as it was before `start`, once, and only while this process
// owns it: after a stop another job may be using it.
void handback() {
    if (!ours) return;
    ours = 0;
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    const int slot = resetslot;
    const char* p = resetbytes[slot];
    std::size_t left = static_cast<std::size_t>(resetlength[slot]);
    // A terminal that takes no output must not hold the process.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 100) > 0 && (out.revents & POLLOUT)) {
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &savedmodes);
}

int fatalindex(int sig) {
    for (int i = 0; i < nfatal; ++i)
        if (fatalsignals[i] == sig) return i;
    return -1;
}

// Restores the terminal, then lets the signal do what it did before `start` (usually end
// the process, with a core dump where that is its default), so that the shell, a
// debugger or a sanitizer sees it as it was.
void onfatal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    handback();
    const int i = fatalindex(sig);
    if (i >= 0) sigaction(sig, &previous[i], nullptr);
    // A fault happens again when the handler returns, now under the previous action;
    // anything else is raised again, and arrives once the handler returns.
    const bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
                       info != nullptr && info->si_code > 0;
    if (!fault) raise(sig);
    errno = saved;
}

void installtstp();

// A stop from outside: the terminal is handed back, the process stops, and once it goes
// on the key loop takes the terminal again and draws the whole screen.
void ontstp(int) {
    const int saved = errno;
    handback();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    raise(SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr); // stopped here, unless the group is orphaned
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    installtstp();
    continued = 1;
    wake();
    errno = saved;
}

// A SIGCONT after any stop, also one this process could not see coming (SIGSTOP).
void oncont(int) {
    const int saved = errno;
    continued = 1;
    wake();
    errno = saved;
}

void installtstp() {
    struct sigaction sa {};
    sa.sa_handler = ontstp;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTTOU);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

// Catches the signals that would leave the terminal raw; those ignored at start stay so.
void catchsignals() {
    struct sigaction sa {};
    sa.sa_sigaction = onfatal;
    sigemptyset(&sa.sa_mask);
    for (int s : fatalsignals) sigaddset(&sa.sa_mask, s);
    sigaddset(&sa.sa_mask, SIGTSTP);
    sigaddset(&sa.sa_mask, SIGCONT);
    sigaddset(&sa.sa_mask, SIGWINCH);
    sigaddset(&sa.sa_mask, SIGTTOU); // so that a background process may still hand back
    sa.sa_flags = SA_SIGINFO;
    for (int i = 0; i < nfatal; ++i) {
        caught[i] = sigaction(fatalsignals[i], nullptr, &previous[i]) == 0 &&
                    previous[i].sa_handler != SIG_IGN &&
                    sigaction(fatalsignals[i], &sa, nullptr) == 0;
    }
    tstpcaught =
        sigaction(SIGTSTP, nullptr, &previouststp) == 0 && previouststp.sa_handler != SIG_IGN;
    if (tstpcaught) installtstp();
    struct sigaction cont {};
    cont.sa_handler = oncont;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &cont, &previouscont);
}

void releasesignals() {
    for (int i = 0; i < nfatal; ++i)
        if (caught[i]) sigaction(fatalsignals[i], &previous[i], nullptr);
    if (tstpcaught) sigaction(SIGTSTP, &previouststp, nullptr);
    sigaction(SIGCONT, &previouscont, nullptr);
    tstpcaught = false;
    for (bool& c : caught) c = false;
}

// Undoes what the start set up besides the terminal's modes: the handlers and the
// self-pipe they wake the key loop through.
void releasehooks() {
    ours = 0;
    releasesignals();
    signal(SIGWINCH, SIG_DFL);
    for (int& fd : selfpipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// tputs hands a capability over one byte at a time.
std::string collected;
int collect(int c) {
    collected.push_back(static_cast<char>(c));
    return c;
}

// Prepares the bytes the handlers send, for a terminal of `rows` rows.
void preparereset(int rows) {
    collected.clear();
    const char* before[] = {"sgr0", "rmacs", "cnorm", "rmkx"};
    for (const char* name : before)
        if (const char* s = capability(name)) tputs(s, 1, collect);
    const char* smam = capability("smam");
    if (tigetflag("am") > 0 && smam && capability("rmam")) tputs(smam, 1, collect);
    // The painter scrolls within a region of its own: the whole screen again (this homes
    // the cursor, so it comes before the move).
    if (const char* csr = capability("csr")) tputs(tiparm(csr, 0, rows - 1), 1, collect);
    const int row = rows > 25 ? 25 : rows - 1;
    if (const char* cup = capability("cup")) tputs(tiparm(cup, row, 0), 1, collect);
    if (row == rows - 1) collected += "\r\n";
    const int slot = 1 - resetslot;
    const std::size_t n = collected.size() < sizeof resetbytes[0] ? collected.size() : 0;
    collected.copy(resetbytes[slot], n);
    resetlength[slot] = static_cast<sig_atomic_t>(n);
    resetslot = slot;
}

class Terminal final : public Display {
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
    void resume();
    bool fill(); // reads what the terminal sent; false once it is gone

    Painter painter;
    termios raw{};
    bool opened = false;
    bool cursorshown = true;
    bool gone = false;
    keys::KeyMap keymap;
    keys::Input input{std::chrono::milliseconds(escapewait)};
    keys::Reports reports; // the terminal's latest answers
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
    if (!capability("cup")) {
        problem = std::string("terminal type '") + term + "' cannot address the cursor";
        del_curterm(cur_term);
        return false;
    }
    painter.setup();
    keymap = terminalkeys(painter.utf8locale());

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

    if (pipe2(selfpipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onwinch;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &sa, nullptr);
    }
    measure(); // also prepares the bytes that hand the terminal back
    catchsignals();
    ours = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        releasehooks();
        problem = "cannot put the terminal into raw mode";
        del_curterm(cur_term);
        return false;
    }

    opened = true;
    gone = false;
    cursorshown = true;
    painter.send(capability("smkx"));
    painter.send(capability("enacs"));
    return true;
}

void Terminal::close() {
    if (!opened) return;
    opened = false;
    painter.release();
    painter.send(capability("rmkx"));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedmodes);
    releasehooks();
    del_curterm(cur_term);
}

void Terminal::measure() {
    winsize ws{};
    int rows = 0, cols = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    } else {
        rows = tigetnum("lines") > 0 ? tigetnum("lines") : 25;
        cols = tigetnum("cols") > 0 ? tigetnum("cols") : 80;
    }
    painter.resize(rows, cols);
    preparereset(rows);
}

// After a stop the terminal may hold anything: take it again and draw all of it. In a
// background job setting the modes stops the process until it is in the foreground.
void Terminal::resume() {
    ours = 1;
    while (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0 && errno == EINTR) {
    }
    painter.send(capability("smkx"));
    painter.send(capability("enacs"));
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

// Answers the terminal sends go to `reports`, for whoever asked; the keys to the program.
int Terminal::key() {
    if (gone) return key::gone;
    for (;;) {
        const keys::Decoded d = input.next(keymap, keys::Input::Clock::now());
        if (d.report.kind != keys::Report::none) {
            reports.take(d.report);
            continue;
        }
        if (d.key != key::none) return d.key;
        if (painter.behind() && !inputready()) painter.catchup();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {selfpipe[0], POLLIN, 0}};
        const int ready =
            poll(fds, selfpipe[0] >= 0 ? 2 : 1, input.timeleft(keys::Input::Clock::now()));
        if (ready < 0 && errno != EINTR) {
            gone = true;
            return key::gone;
        }
        if (resized || continued || (ready > 0 && (fds[1].revents & POLLIN))) {
            // Cleared before the pipe is drained: a signal from here on is seen next time.
            const bool stopped = continued;
            resized = 0;
            continued = 0;
            char drain[64];
            while (::read(selfpipe[0], drain, sizeof drain) > 0) {
            }
            if (stopped) {
                resume();
            } else {
                measure();
                painter.repaint();
            }
        }
        // On a timeout the next decode takes a waiting sequence as it is.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && !fill()) {
            gone = true;
            return key::gone;
        }
    }
}

Terminal terminal;

} // namespace

bool start() {
    std::string problem;
    if (!terminal.open(problem)) {
        std::fprintf(stderr, "reader: %s\n", problem.c_str());
        return false;
    }
    attach(&terminal);
    return true;
}

void stop() {
    terminal.close();
    attach(nullptr);
}

} // namespace platform

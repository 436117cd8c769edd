// The signals that concern the terminal: handing it back, and waking the key loop.

#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/output.h"

namespace platform::signals {

namespace {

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

// The bytes that hand the screen back (see handbackbytes), in two slots so that one can be
// rebuilt while a handler may read the other.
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

} // namespace

int handbackrow(int rows) { return rows > 25 ? 25 : rows - 1; }

std::string handbackbytes(const Profile& p, const Handback& h) {
    std::string bytes;
    // The painter scrolls within a region of its own: the whole screen again (this homes
    // the cursor, so it comes before the move).
    if (h.region && p.csr) expand(bytes, tiparm(p.csr, 0, h.rows - 1));
    expand(bytes, p.sgr0);
    if (h.acs) expand(bytes, p.rmacs);
    if (h.margins && p.am && p.smam && p.rmam) expand(bytes, p.smam);
    if (h.below) {
        const int row = handbackrow(h.rows);
        if (h.move)
            expand(bytes, h.move->c_str());
        else if (p.cup)
            expand(bytes, tiparm(p.cup, row, 0));
        if (row == h.rows - 1) bytes += "\r\n";
    }
    expand(bytes, p.cnorm);
    if (h.keypad) expand(bytes, p.rmkx);
    return bytes;
}

void watchresize() {
    if (pipe2(selfpipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onwinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

void prepare(const std::string& bytes) {
    const int slot = 1 - resetslot;
    const std::size_t n = bytes.size() < sizeof resetbytes[0] ? bytes.size() : 0;
    bytes.copy(resetbytes[slot], n);
    resetlength[slot] = static_cast<sig_atomic_t>(n);
    resetslot = slot;
}

void install(const termios& modes) {
    savedmodes = modes;
    catchsignals();
    own();
}

void own() { ours = 1; }

void release() {
    ours = 0;
    releasesignals();
    signal(SIGWINCH, SIG_DFL);
    for (int& fd : selfpipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int wakefd() { return selfpipe[0]; }

bool pending() { return resized || continued; }

Woken take() {
    // Cleared before the pipe is drained: a signal from here on is seen next time.
    const Woken w{resized != 0, continued != 0};
    resized = 0;
    continued = 0;
    char drain[64];
    if (selfpipe[0] >= 0)
        while (::read(selfpipe[0], drain, sizeof drain) > 0) {
        }
    return w;
}

} // namespace platform::signals

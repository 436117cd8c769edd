// The signals that concern the terminal: handing it back, and waking the key loop.

#include "terminal/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "terminal/output.h"

namespace terminal::signals {

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0; // the process was stopped (or told to go on)
volatile sig_atomic_t settled = 0;   // at the stop every answer owed came before the hand-back

// The signals the key loop learns of: held back (blocked) except while it waits, so that
// one cannot come between its look at the flags and its wait.
sigset_t heldback;
sigset_t startmask; // the signal mask before `install`
sigset_t waitmask;  // the mask while the key loop waits
struct sigaction previouswinch {};

void onwinch(int) { resized = 1; }

// Handing the terminal back when the process is killed or suspended. The handlers only
// write bytes prepared beforehand, set the saved modes and pass the signal on, all of it
// async-signal-safe.

// Every signal whose default action ends the process, bar SIGKILL (and the real-time
// ones, SIGRTMIN to SIGRTMAX, known only at run time).
constexpr int fatalsignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,   SIGTRAP,   SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,  SIGUSR2,   SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,  SIGVTALRM, SIGPROF,
                                SIGSYS,  SIGPWR,  SIGIO,   SIGSTKFLT};

// The fatal signals that end the process on request, not for a fault of its own.
constexpr int requests[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR};

bool requested(int sig) {
    for (int s : requests)
        if (s == sig) return true;
    return false;
}

bool fatal(int sig) {
    for (int s : fatalsignals)
        if (s == sig) return true;
    return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

termios savedmodes{};               // the terminal's modes before `start`
volatile sig_atomic_t ours = 0;     // 1 while the terminal is in our modes
struct sigaction previous[NSIG] {}; // what each fatal signal did before `start`
bool caught[NSIG] = {};
struct sigaction previouststp, previouscont;
bool tstpcaught = false;

// The fatal handlers' own stack: a stack overflow leaves none to run on. 64 KiB: the
// handler needs little (a poll, writes, tcsetattr); the action it puts back runs on it too
// when a fault comes again, a sanitizer's report among them, which the sanitizer build's
// stack-overflow test shows it holds. Nearly five times the kernel's SIGSTKSZ here (13504).
alignas(16) char altstack[64 * 1024];
stack_t previousstack{};
bool stackset = false;

// The bytes that hand the screen back (handbackbytes), in two slots so that one can be
// rebuilt while a handler may read the other; each slot grows to what it is given.
struct Slot {
    char* bytes = nullptr;
    std::size_t length = 0, capacity = 0;
};
Slot slots[2];
volatile sig_atomic_t current = 0;

// What a hand-back settles with (see expect).
volatile sig_atomic_t owedanswers = 0;
volatile sig_atomic_t owedms = -1;

long long monotonicms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes all of p[0..n); false where it did not. A terminal that takes no output (held
// with Ctrl-S, or a line gone dead) must not hold the process: it is given 100 ms to make
// room, a pause no one notices in a process that is ending or stopping.
bool writeall(const char* p, std::size_t n) {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (n == 0) return true;
    if (poll(&out, 1, 100) <= 0 || !(out.revents & POLLOUT)) return false;
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Puts the terminal back as it was before `start`, once; with `answers`, once the answers
// still owed are in (see settle). After a stop another job may be using it: then it is left
// alone. A terminal that is not the controlling one has no job of its own in the
// foreground, and is handed back all the same. True where the answers owed all came.
bool restore(bool answers) {
    if (!ours) return false;
    ours = 0;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground >= 0 && foreground != getpgrp()) return false;
    const Slot& slot = slots[current];
    const bool in = writeall(slot.bytes, slot.length) && answers && settle(owedanswers, owedms);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedmodes);
    return in;
}

// Restores the terminal, then lets the signal do what it did before `start` (usually end
// the process, with a core dump where that is its default), so that the shell, a
// debugger or a sanitizer sees it as it was.
void onfatal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    restore(requested(sig));
    if (sig > 0 && sig < NSIG) sigaction(sig, &previous[sig], nullptr);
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
    const bool in = restore(true);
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
    settled = in;
    continued = 1;
    errno = saved;
}

// A SIGCONT after any stop, also one this process could not see coming (SIGSTOP).
void oncont(int) { continued = 1; }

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
    stack_t stack{};
    stack.ss_sp = altstack;
    stack.ss_size = sizeof altstack;
    stackset = sigaltstack(&stack, &previousstack) == 0;

    struct sigaction sa {};
    sa.sa_sigaction = onfatal;
    sigfillset(&sa.sa_mask); // SIGTTOU too, so that a background process may still hand back
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!fatal(sig)) continue;
        caught[sig] = sigaction(sig, nullptr, &previous[sig]) == 0 &&
                      previous[sig].sa_handler != SIG_IGN && sigaction(sig, &sa, nullptr) == 0;
    }
    tstpcaught =
        sigaction(SIGTSTP, nullptr, &previouststp) == 0 && previouststp.sa_handler != SIG_IGN;
    if (tstpcaught) installtstp();
    struct sigaction cont {};
    cont.sa_handler = oncont;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &cont, &previouscont);
    struct sigaction winch {};
    winch.sa_handler = onwinch;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &previouswinch);
}

void releasesignals() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (caught[sig]) sigaction(sig, &previous[sig], nullptr);
    if (tstpcaught) sigaction(SIGTSTP, &previouststp, nullptr);
    sigaction(SIGCONT, &previouscont, nullptr);
    sigaction(SIGWINCH, &previouswinch, nullptr);
    tstpcaught = false;
    for (bool& c : caught) c = false;
    if (stackset) sigaltstack(&previousstack, nullptr);
    stackset = false;
}

} // namespace

int handbackrow(int rows) { return rows > 25 ? 25 : rows - 1; }

void Handback::region() {
    if (p.csr) expand(out, tiparm(p.csr, 0, rows - 1));
}

void Handback::attributes() { expand(out, p.sgr0); }

void Handback::linedrawing() { expand(out, p.rmacs); }

void Handback::margins() {
    if (p.am && p.smam && p.rmam) expand(out, p.smam);
}

void Handback::paste() {
    if (p.confirmed.paste) out += pastebracketsoff;
}

bool Handback::leavealternate() {
    if (!p.smcup || !p.rmcup) return false;
    if (p.confirmed.alternatescroll) out += alternatescrolloff;
    expand(out, p.rmcup);
    return true;
}

void Handback::freshline(const std::string& move) {
    expand(out, move.c_str());
    if (handbackrow(rows) == rows - 1) out += "\r\n";
}

void Handback::cursor() { expand(out, p.cnorm); }

void Handback::keypad() { expand(out, p.rmkx); }

std::string handbackbytes(const Profile& p, int rows) {
    Handback h(p, rows);
    h.region();
    h.attributes();
    h.linedrawing();
    h.margins();
    h.paste();
    if (!h.leavealternate()) h.freshline(p.cup ? tiparm(p.cup, handbackrow(rows), 0) : "");
    h.cursor();
    h.keypad();
    return h.bytes();
}

bool settle(int answers, int ms) {
    if (ms < 0) return true;
    if (!writeall("\x1b[5n", 4)) return false;
    const long long until = monotonicms() + ms;
    // Where the bytes read so far stand in CSI 0 n or CSI 3 n.
    enum { text, escape, csi, digit } at = text;
    int seen = 0;
    while (seen < answers) {
        const long long left = until - monotonicms();
        if (left <= 0) return false;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(in.revents & POLLIN)) return false;
        // One byte at a time: what follows the last answer is the next program's.
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        if (c == '\x1b')
            at = escape;
        else if (at == escape && c == '[')
            at = csi;
        else if (at == csi && (c == '0' || c == '3'))
            at = digit;
        else {
            seen += at == digit && c == 'n';
            at = text;
        }
    }
    return true;
}

void expect(int answers, int ms) {
    owedms = -1; // never a count and a wait that do not belong together
    owedanswers = answers;
    owedms = ms;
}

void prepare(const std::string& bytes) {
    Slot& slot = slots[1 - current];
    if (bytes.size() > slot.capacity) {
        delete[] slot.bytes;
        slot.bytes = new char[bytes.size()];
        slot.capacity = bytes.size();
    }
    bytes.copy(slot.bytes, bytes.size());
    slot.length = bytes.size();
    std::atomic_signal_fence(std::memory_order_seq_cst); // the slot is whole before it is used
    current = 1 - current;
}

void install(const termios& modes) {
    savedmodes = modes;
    sigemptyset(&heldback);
    for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&heldback, sig);
    sigprocmask(SIG_BLOCK, &heldback, &startmask);
    waitmask = startmask;
    for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) sigdelset(&waitmask, sig);
    catchsignals();
    own();
}

void own() { ours = 1; }

void release() {
    ours = 0;
    releasesignals();
    sigprocmask(SIG_SETMASK, &startmask, nullptr);
    resized = 0;
    continued = 0;
    settled = 0;
    for (Slot& slot : slots) {
        delete[] slot.bytes;
        slot = Slot{};
    }
}

int wait(pollfd& fd, int timeout) {
    timespec span{timeout / 1000, (timeout % 1000) * 1000000L};
    return ppoll(&fd, 1, timeout >= 0 ? &span : nullptr, &waitmask);
}

bool pending() { return resized || continued; }

Woken take() {
    const Woken w{resized != 0, continued != 0, settled != 0};
    resized = 0;
    continued = 0;
    settled = 0;
    return w;
}

} // namespace terminal::signals

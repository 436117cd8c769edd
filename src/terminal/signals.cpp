// The signals that concern the terminal: handing it back, and waking the key loop.

#include "terminal/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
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

// The signals a fault of the process's own raises, at once, whatever its mask: never held
// back.
bool synchronous(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
           sig == SIGSYS;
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
volatile sig_atomic_t owedpositions = 0;

// The wait for the answers under way (see settle), where a handler that ends the process
// during it goes on with it: the answers still to come, until when, and where the bytes
// read so far stand in one.
volatile sig_atomic_t waiting = 0;
volatile sig_atomic_t stillowed = 0;
volatile sig_atomic_t countedfinal = 'n'; // the final byte of the answers counted
volatile sig_atomic_t scanat = 0;         // 0 text, 1 after ESC, 2 in CSI's parameters
volatile sig_atomic_t scanfirst = 0, scandigits = 0, scanseparators = 0;
volatile long long waituntil = 0;

// What the latest wait read, kept for the key loop (see `drained`): the answers read at a
// stop are still the viewer's once it goes on.
char drainedbytes[1024];
volatile sig_atomic_t drainedlength = 0;

long long monotonicms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes all of p[0..n) within `ms`; false where it did not. A terminal that takes no
// output (held with Ctrl-S, or a line gone dead) must not hold the process, so the writes
// do not block meanwhile.
bool writeall(const char* p, std::size_t n, int ms) {
    if (n == 0) return true;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    const bool blocking = flags >= 0 && !(flags & O_NONBLOCK);
    if (blocking) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    const long long until = monotonicms() + ms;
    bool written = true;
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        const long long left = until - monotonicms();
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN && left > 0) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, static_cast<int>(left));
            continue;
        }
        written = false;
        break;
    }
    if (blocking) fcntl(STDOUT_FILENO, F_SETFL, flags); // the shell's descriptor as it was
    return written;
}

// Asks for the device status (with `positions`, the cursor position) and starts the wait
// for `answers` answers of that kind, up to `ms` from now; false where the question did
// not go out.
bool beginwait(int answers, int ms, bool positions) {
    drainedlength = 0;
    if (!writeall(positions ? "\x1b[6n" : "\x1b[5n", 4, ms)) return false;
    stillowed = answers;
    countedfinal = positions ? 'R' : 'n';
    scanat = 0;
    waituntil = monotonicms() + ms;
    std::atomic_signal_fence(std::memory_order_seq_cst); // all set before a handler looks
    waiting = 1;
    return true;
}

// Whether byte `c` ends an answer of the kind counted: CSI 0 n or CSI 3 n, or CSI row ;
// column R.
bool counts(char c) {
    if (c == '\x1b') {
        scanat = 1;
        return false;
    }
    if (scanat == 1) {
        scanat = c == '[' ? 2 : 0;
        scanfirst = 0;
        scandigits = 0;
        scanseparators = 0;
        return false;
    }
    if (scanat != 2) return false;
    if (c >= '0' && c <= '9') {
        if (scanseparators == 0 && scandigits < 6) scanfirst = scanfirst * 10 + (c - '0');
        scandigits = scandigits + 1;
        return false;
    }
    if (c == ';') {
        scanseparators = scanseparators + 1;
        return false;
    }
    scanat = 0;
    if (c != countedfinal) return false;
    if (c == 'n')
        return scanseparators == 0 && scandigits == 1 && (scanfirst == 0 || scanfirst == 3);
    return scanseparators == 1 && scandigits >= 2;
}

// Goes on with the wait begun: reads one byte at a time (what follows the last answer is
// the next program's), dropping what it reads, until the answers have come or the time is
// up. Signals are let in only as `mask` says, and only while it waits for a byte, so that
// a handler that interrupts it finds the wait as it stands. True where they all came.
bool awaitanswers(const sigset_t* mask) {
    while (stillowed > 0) {
        const long long left = waituntil - monotonicms();
        if (left <= 0) return false;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const timespec span{static_cast<time_t>(left / 1000), (left % 1000) * 1000000L};
        const int ready = ppoll(&in, 1, &span, mask);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(in.revents & POLLIN)) return false;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        if (drainedlength < static_cast<sig_atomic_t>(sizeof drainedbytes)) {
            drainedbytes[drainedlength] = c;
            drainedlength = drainedlength + 1;
        }
        if (counts(c)) stillowed = stillowed - 1;
    }
    return true;
}

// Puts the terminal back as it was before `start`, once the answers still owed are in (see
// settle), or where the wait for them was under way, once it is over. After a stop another
// job may be using it: then it is left alone. A terminal that is not the controlling one
// has no job of its own in the foreground, and is handed back all the same. True where the
// answers owed all came.
bool restore() {
    if (!ours) return false;
    ours = 0;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground >= 0 && foreground != getpgrp()) return false;
    const Slot& slot = slots[current];
    bool in = false;
    if (!writeall(slot.bytes, slot.length, 100)) {
        // A terminal that takes nothing within 100 ms (one that has stopped reading) may
        // read again later: the frames it has not taken are dropped for the hand-back to go
        // in their place (a pseudo-terminal keeps the first 4 KiB of them), and the
        // answers owed are waited for as if it read again now. The wait is for a cursor
        // position report, which no frame asks for: once it comes, the answers to what the
        // terminal still had are in. What has come by the end is dropped.
        tcflush(STDOUT_FILENO, TCOFLUSH);
        waiting = 0;
        drainedlength = 0;
        in = writeall(slot.bytes, slot.length, 1000) && owedms >= 0 && beginwait(1, owedms, true) &&
             awaitanswers(nullptr);
        tcflush(STDIN_FILENO, TCIFLUSH);
    } else if (waiting) {
        in = awaitanswers(nullptr);
    } else {
        drainedlength = 0;
        in = owedms < 0 || (beginwait(owedanswers, owedms, owedpositions) && awaitanswers(nullptr));
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &savedmodes);
    return in;
}

// Restores the terminal, then lets the signal do what it did before `start` (usually end
// the process, with a core dump where that is its default), so that the shell, a
// debugger or a sanitizer sees it as it was.
void onfatal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    restore();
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
    const bool in = restore();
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

bool settle(int answers, int ms, bool positions) {
    if (ms < 0) return true;
    // The signals that end the process are let in only while a byte is awaited.
    sigset_t held, mask;
    sigemptyset(&held);
    for (int sig = 1; sig < NSIG; ++sig)
        if (fatal(sig) && !synchronous(sig)) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &mask);
    const bool in = beginwait(answers, ms, positions) && awaitanswers(&mask);
    waiting = 0;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return in;
}

[[gnu::hot]] void expect(int answers, int ms, bool positions) {
    owedms = -1; // never a count and a wait that do not belong together
    owedanswers = answers;
    owedpositions = positions;
    owedms = ms;
}

std::string drained() {
    std::string bytes(drainedbytes, static_cast<std::size_t>(drainedlength));
    drainedlength = 0;
    return bytes;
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

[[gnu::hot]] int wait(pollfd& fd, int timeout) {
    timespec span{timeout / 1000, (timeout % 1000) * 1000000L};
    return ppoll(&fd, 1, timeout >= 0 ? &span : nullptr, &waitmask);
}

[[gnu::hot]] bool pending() { return resized || continued; }

Woken take() {
    const Woken w{resized != 0, continued != 0, settled != 0};
    resized = 0;
    continued = 0;
    settled = 0;
    return w;
}

} // namespace terminal::signals

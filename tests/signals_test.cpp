// The hand-back in a process of the test's own: what the fatal-signal handlers send, on a
// stack of their own, and what is left of the signals once the terminal is released.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "terminal/profile.h"
#include "terminal/signals.h"

namespace {

// Deeper and deeper, until the stack runs out.
int overflow(int n) {
    volatile char frame[512];
    frame[n % sizeof frame] = static_cast<char>(n);
    return n > -1 ? overflow(n + 1) + frame[0] : 0;
}

struct Ending {
    int status = 0;
    std::string sent; // what the process wrote to standard output
};

// Runs `body` in a child whose standard output is a pipe read here, standard input
// /dev/null (no terminal to change), with the hand-back prepared as `bytes` and installed.
template <typename Body> Ending handback(const std::string& bytes, Body body) {
    Ending e;
    int out[2];
    if (pipe(out) != 0) return e;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        const rlimit nocore{0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        for (int sig : {SIGSEGV, SIGTERM}) signal(sig, SIG_DFL); // not a sanitizer's
        termios modes{};
        terminal::signals::install(modes);
        terminal::signals::prepare(bytes);
        body();
        _exit(0);
    }
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) e.sent.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(child, &e.status, 0);
    return e;
}

bool killedby(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

} // namespace

TEST(SignalsHandback, EvenAStackOverflowHandsBackAndDiesOfItsSignal) {
    const Ending e = handback("handed back", [] {
        const rlimit small{1 << 20, 1 << 20}; // reached sooner
        setrlimit(RLIMIT_STACK, &small);
        overflow(0);
    });
    EXPECT_TRUE(killedby(e.status, SIGSEGV)) << e.status;
    EXPECT_EQ(e.sent, "handed back") << "the handler ran on a stack of its own";
}

TEST(SignalsHandback, PreparedBytesOfAnyLengthArriveWhole) {
    for (std::size_t length : {1u, 255u, 256u, 257u, 4096u, 20000u}) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
        // Prepared once the handlers are in, as each resize does.
        const Ending f = handback("x", [&bytes] {
            terminal::signals::prepare(bytes);
            raise(SIGTERM);
        });
        EXPECT_TRUE(killedby(f.status, SIGTERM)) << length;
        EXPECT_EQ(f.sent, bytes) << length << " bytes";
    }
}

TEST(SignalsHandback, ReleasePutsBackEachEarlierActionAndTheMask) {
    const pid_t child = fork();
    if (child == 0) {
        // Anything wrong is an exit status naming what.
        struct sigaction mine {};
        mine.sa_handler = [](int) {};
        sigemptyset(&mine.sa_mask);
        for (int sig : {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGPWR})
            sigaction(sig, &mine, nullptr);
        signal(SIGUSR1, SIG_IGN);
        sigset_t blocked, before, after;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        sigprocmask(SIG_SETMASK, &blocked, &before);
        stack_t stackbefore{}, stackafter{};
        sigaltstack(nullptr, &stackbefore);
        termios modes{};
        terminal::signals::install(modes);
        struct sigaction now {};
        sigaction(SIGUSR1, nullptr, &now);
        if (now.sa_handler != SIG_IGN) _exit(10); // ignored at start, so it stays
        terminal::signals::release();
        for (int sig : {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGPWR}) {
            sigaction(sig, nullptr, &now);
            if (now.sa_handler != mine.sa_handler) _exit(20 + sig);
        }
        sigprocmask(SIG_SETMASK, nullptr, &after);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&after, sig) != sigismember(&blocked, sig)) _exit(100);
        sigaltstack(nullptr, &stackafter);
        if (stackafter.ss_sp != stackbefore.ss_sp || stackafter.ss_flags != stackbefore.ss_flags)
            _exit(101);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: an ignored signal caught; 20 + n: signal n's "
                                         "action not put back; 100: the mask; 101: the stack";
}

TEST(SignalsHandback, TheAlternateScreenIsLeftAndTheCursorThenLeftAlone) {
    int err = 0;
    ASSERT_EQ(setupterm("xterm-256color", STDERR_FILENO, &err), OK);
    terminal::Profile p = terminal::readprofile();
    const std::string cup = tiparm(p.cup, 24, 0), rmcup = p.rmcup, cnorm = p.cnorm;
    std::string b = terminal::signals::handbackbytes(p, 25);
    EXPECT_NE(b.find(rmcup), std::string::npos);
    EXPECT_EQ(b.find(cup), std::string::npos) << "the shell's screen comes back with its cursor";
    EXPECT_EQ(b.find("\x1b[?1007l"), std::string::npos) << "not known to be there";
    EXPECT_LT(b.find(rmcup), b.find(cnorm));

    p.confirmed.alternatescroll = true;
    b = terminal::signals::handbackbytes(p, 25);
    EXPECT_NE(b.find("\x1b[?1007l"), std::string::npos);
    EXPECT_LT(b.find("\x1b[?1007l"), b.find(rmcup));

    // Without an alternate screen the cursor goes below the grid.
    p.smcup = p.rmcup = nullptr;
    b = terminal::signals::handbackbytes(p, 25);
    EXPECT_EQ(b.find(rmcup), std::string::npos);
    EXPECT_NE(b.find(cup + "\r\n"), std::string::npos);
    del_curterm(cur_term);
}

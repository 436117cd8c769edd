// The built program in a pseudo-terminal of the test's own: signals from outside, a
// terminal that goes away, and what the program may do to the rest of the system.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

#include "ptyharness.h"
#include "support.h"
#include "terminalentry.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* termtype = "xterm-256color";

// A capability of the terminal type the viewer runs under, as the terminal receives it.
std::string cap(const char* name) {
    static bool ready = false;
    if (!ready) {
        int err = 0;
        ready = setupterm(termtype, STDOUT_FILENO, &err) == OK;
    }
    const char* s = ready ? tigetstr(name) : nullptr;
    return s && s != reinterpret_cast<char*>(-1) ? s : "";
}

// The scroll region set to the whole screen of `rows` rows.
std::string wholescreen(int rows = 25) {
    const std::string csr = cap("csr");
    return csr.empty() ? "" : tiparm(csr.c_str(), 0, rows - 1);
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFSTOPPED(status)) return std::string("stopped by ") + strsignal(WSTOPSIG(status));
    if (WIFCONTINUED(status)) return "continued";
    return "status " + std::to_string(status);
}

bool samemodes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Kills the process when anything but the program it starts asks to write a file, change
// the file system or start a process. The one execve let through is the one whose path
// argument is at `allowed`, an address of the calling process: the program started by it
// has an address space of its own.
void sandbox(const void* allowed) {
    constexpr std::uint32_t kill = SECCOMP_RET_KILL_PROCESS, allow = SECCOMP_RET_ALLOW;
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    constexpr std::uint32_t arch = 0;
#endif
    const auto argoffset = [](int n, bool high) {
        return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + n * 8 + (high ? 4 : 0));
    };
    std::vector<sock_filter> prog = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kill),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const long refused[] = {
        __NR_clone,       __NR_clone3,       __NR_execveat,     __NR_openat2,   __NR_unlinkat,
        __NR_renameat2,   __NR_mkdirat,      __NR_linkat,       __NR_symlinkat, __NR_mknodat,
        __NR_truncate,    __NR_ftruncate,    __NR_fchmod,       __NR_fchmodat,  __NR_fchown,
        __NR_fchownat,    __NR_utimensat,    __NR_setxattr,     __NR_lsetxattr, __NR_fsetxattr,
        __NR_removexattr, __NR_lremovexattr, __NR_fremovexattr,
#ifdef __NR_fork // the older calls, which newer architectures leave out
        __NR_fork,        __NR_vfork,        __NR_creat,        __NR_unlink,    __NR_rename,
        __NR_renameat,    __NR_mkdir,        __NR_rmdir,        __NR_link,      __NR_symlink,
        __NR_mknod,       __NR_chmod,        __NR_chown,        __NR_lchown,    __NR_utime,
        __NR_utimes,      __NR_futimesat,
#endif
    };
    for (long nr : refused) {
        prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        prog.push_back(BPF_STMT(BPF_RET | BPF_K, kill));
    }
    const auto address = reinterpret_cast<std::uintptr_t>(allowed);
    const std::vector<sock_filter> exec = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argoffset(0, false)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(address), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argoffset(0, true)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(address >> 32), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, allow),
        BPF_STMT(BPF_RET | BPF_K, kill),
    };
    prog.insert(prog.end(), exec.begin(), exec.end());
    // An open for writing, creating or truncating: the flags are argument 2 of openat and
    // argument 1 of open.
    constexpr std::uint32_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
    const auto refuseopen = [&](long nr, int flagsarg) {
        const std::vector<sock_filter> block = {
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argoffset(flagsarg, false)),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writing, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, kill),
            BPF_STMT(BPF_RET | BPF_K, allow),
        };
        prog.insert(prog.end(), block.begin(), block.end());
    };
    refuseopen(__NR_openat, 2);
#ifdef __NR_open
    refuseopen(__NR_open, 1);
#endif
    prog.push_back(BPF_STMT(BPF_RET | BPF_K, allow));
    sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
    if (arch == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) != 0)
        _exit(120);
}

struct How {
    bool ignorehup = false;  // SIGHUP ignored, as under nohup
    bool jobcontrol = false; // run as a job of a stand-in job-control shell
    bool sandboxed = false;  // see `sandbox`
    bool nullinput = false;  // standard input from /dev/null
    int input = -1;          // standard input from this terminal instead
    bool noctty = false;     // in a session of its own that has no controlling terminal
    int nofile = 0;          // the most file descriptors it may have, where not 0
};

// The viewer in a fresh 80x25 pseudo-terminal, in directory `dir`.
class Viewer {
  public:
    Viewer(const std::filesystem::path& dir, How how = {}) : how(how), pty(start(dir, this->how)) {
        pid = pty.pid();
        if (how.jobcontrol) {
            ::close(report[1]);
            pid = -1;
            readreport(&pid, 5s);
        }
    }

    ~Viewer() {
        if (how.jobcontrol) {
            // The stand-in shell ends once it has reported the job's end.
            if (pid > 0 && !jobended) kill(pid, SIGKILL);
            pty.wait(10s);
        }
        if (report[0] >= 0) ::close(report[0]);
    }

    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    bool waitfor(const std::string& text, std::chrono::milliseconds deadline = 10s) {
        return pty.waitfor(text, deadline);
    }
    bool quietfor(std::chrono::milliseconds span) { return pty.quietfor(span); }
    bool settle() { return pty.settle(); }
    void mark() { pty.mark(); }
    std::string sincemark() const { return pty.sincemark(); }
    void send(const std::string& bytes) const { pty.write(bytes); }
    void resize(int rows, int cols) const { pty.resize(rows, cols); }
    termios modes() const { return pty.modes(); }
    void closeterminal() { pty.close(); }
    const std::string& output() const { return pty.output; }
    const termios& before() const { return pty.found; } // the modes as the viewer found them

    // Writes `bytes` to the terminal as fast as the viewer takes them, reading what it draws
    // meanwhile so that neither side waits for the other; false if they are not all taken
    // by the deadline.
    bool flood(const std::string& bytes, std::chrono::milliseconds deadline = 60s) {
        const auto until = Clock::now() + deadline;
        const int master = pty.fd();
        const int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        std::size_t at = 0;
        while (at < bytes.size() && Clock::now() < until) {
            pollfd p{master, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (p.revents & POLLIN) pty.read(0ms);
            if (p.revents & POLLOUT) {
                const ssize_t n = write(master, bytes.data() + at, bytes.size() - at);
                if (n > 0) at += static_cast<std::size_t>(n);
            }
            if (p.revents & (POLLERR | POLLHUP)) break;
        }
        fcntl(master, F_SETFL, flags);
        return at == bytes.size();
    }

    // Waits until the viewer uses no CPU over a short span (a tick of slack); its CPU
    // ticks then, or nothing by the deadline.
    std::optional<long> idle(std::chrono::milliseconds deadline = 60s) {
        const auto until = Clock::now() + deadline;
        long was = harness::cputicks(pid);
        while (Clock::now() < until) {
            quietfor(300ms);
            const long now = harness::cputicks(pid);
            if (now >= 0 && now - was <= 1) return now;
            was = now;
        }
        return std::nullopt;
    }

    // Waits until the terminal's modes have `flag` of c_lflag set or clear.
    bool waitformode(tcflag_t flag, bool set, std::chrono::milliseconds deadline = 10s) {
        const auto until = Clock::now() + deadline;
        while (((modes().c_lflag & flag) != 0) != set) {
            if (Clock::now() > until) return false;
            pty.read(10ms);
        }
        return true;
    }

    // The next wait status of the viewer (with job control: stops and continues too), or
    // nothing by the deadline.
    std::optional<int> status(std::chrono::milliseconds deadline, rusage* usage = nullptr) {
        if (!how.jobcontrol) return pty.wait(deadline, usage);
        int st = 0;
        if (!readreport(&st, deadline)) return std::nullopt;
        if (!WIFSTOPPED(st) && !WIFCONTINUED(st)) jobended = true;
        pty.drain();
        return st;
    }

    pid_t pid = -1; // the viewer's

  private:
    // The viewer's terminal, its modes of its own (not just the defaults) for the viewer
    // to restore, and what `how` asks for done in the child before the viewer starts.
    harness::Start start(const std::filesystem::path& dir, const How& how) {
        if (how.jobcontrol && pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
        // A sanitizer's own fault handlers would end the process their way; the leak
        // check starts a thread, which the sandbox does not let through.
        const char* asan = how.sandboxed ? "detect_leaks=0"
                                         : "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                           "handle_sigill=0:handle_abort=0";
        harness::Start s{.argv = {READER_BINARY},
                         .dir = dir,
                         .env = {std::string("TERM=") + termtype, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                 std::string("ASAN_OPTIONS=") + asan},
                         .controlling = !how.noctty};
        s.modes = [](termios& t) {
            t.c_cc[VERASE] = 0x08;
            t.c_cc[VKILL] = 0x15;
            t.c_lflag &= ~ECHOCTL;
        };
        const int reportend = report[1];
        s.last = [how, reportend](const char* path) {
            const rlimit nocore{0, 0};
            setrlimit(RLIMIT_CORE, &nocore);
            if (how.ignorehup) signal(SIGHUP, SIG_IGN);
            if (how.nullinput) {
                const int null = ::open("/dev/null", O_RDONLY);
                dup2(null, STDIN_FILENO);
            }
            if (how.input >= 0) dup2(how.input, STDIN_FILENO);
            if (how.jobcontrol) {
                const pid_t job = fork();
                if (job > 0) shell(job, reportend);
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
            }
            close_range(3, ~0u, 0);
            if (how.nofile > 0) {
                const rlimit few{static_cast<rlim_t>(how.nofile), static_cast<rlim_t>(how.nofile)};
                setrlimit(RLIMIT_NOFILE, &few);
            }
            if (how.sandboxed) sandbox(path);
        };
        return s;
    }

    // A job-control shell in miniature: the job in its own process group in the
    // foreground, its stops, continues and end reported to the test.
    [[noreturn]] static void shell(pid_t job, int report) {
        setpgid(job, job);
        [[maybe_unused]] ssize_t n = write(report, &job, sizeof job);
        for (;;) {
            int st = 0;
            if (waitpid(job, &st, WUNTRACED | WCONTINUED) != job) _exit(0);
            n = write(report, &st, sizeof st);
            if (WIFEXITED(st) || WIFSIGNALED(st)) _exit(0);
        }
    }

    template <typename T> bool readreport(T* value, std::chrono::milliseconds deadline) {
        const auto until = Clock::now() + deadline;
        for (;;) {
            pollfd p{report[0], POLLIN, 0};
            if (poll(&p, 1, 10) > 0) return read(report[0], value, sizeof *value) == sizeof *value;
            if (Clock::now() > until) return false;
            pty.read(0ms);
        }
    }

    How how;
    int report[2] = {-1, -1}; // the stand-in shell's reports, with job control
    harness::Pty pty;
    bool jobended = false;
};

// The information screen's heading: the program is up and waiting for a key.
const std::string ready = "Commands:";

class Pty : public WithDocument {};

} // namespace

// Sends `sig` to a running viewer: it must hand the terminal back and die of the signal.
void killandexpecthandback(Viewer& viewer, int sig, int rows = 25) {
    viewer.mark();
    kill(viewer.pid, sig);
    const auto status = viewer.status(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << describe(*status);
    EXPECT_TRUE(samemodes(viewer.modes(), viewer.before())) << "the modes as before";
    const std::string after = viewer.sincemark();
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"})
        EXPECT_NE(after.find(cap(name)), std::string::npos) << name << " sent";
    EXPECT_NE(after.find(wholescreen(rows)), std::string::npos) << "the whole screen scrolls";
}

TEST_F(Pty, EachSignalRestoresTheTerminalAndEndsTheProgramWithThatSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGUSR1,
                    SIGALRM, SIGPIPE, SIGPWR, SIGIO, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(sig));
        Viewer viewer(dir.path());
        ASSERT_TRUE(viewer.waitfor(ready));
        ASSERT_FALSE(viewer.modes().c_lflag & (ICANON | ECHO | ISIG)) << "in raw mode";
        killandexpecthandback(viewer, sig);
    }
}

TEST_F(Pty, ATerminalThatIsNotTheControllingOneIsHandedBackToo) {
    Viewer viewer(dir.path(), {.noctty = true});
    ASSERT_TRUE(viewer.waitfor(ready));
    ASSERT_FALSE(viewer.modes().c_lflag & (ICANON | ECHO)) << "in raw mode";
    killandexpecthandback(viewer, SIGTERM);
}

TEST_F(Pty, RightAfterAResizeTheHandbackIsForTheNewSize) {
    Viewer viewer(dir.path());
    ASSERT_TRUE(viewer.waitfor(ready));
    viewer.mark();
    viewer.resize(30, 90);
    ASSERT_TRUE(viewer.waitfor(ready)) << "drawn again";
    killandexpecthandback(viewer, SIGTERM, 30);
}

TEST_F(Pty, WithoutADescriptorToSpareAResizeIsStillDrawn) {
    // As under `ulimit -n 4`: standard input, output and error, and one for the document.
    // (A sanitizer's checks take a pipe of their own, two descriptors more.)
#if defined(__SANITIZE_ADDRESS__)
    constexpr int nofile = 6;
#else
    constexpr int nofile = 4;
#endif
    Viewer viewer(dir.path(), {.nofile = nofile});
    ASSERT_TRUE(viewer.waitfor(ready));
    ASSERT_TRUE(viewer.settle());
    for (int rows : {30, 25}) {
        viewer.mark();
        viewer.resize(rows, 80);
        ASSERT_TRUE(viewer.waitfor(ready)) << "drawn again at " << rows << " rows";
        EXPECT_NE(viewer.sincemark().find(cap("clear")), std::string::npos);
    }
    viewer.send("\r");
    ASSERT_TRUE(viewer.waitfor("line 001"));
    viewer.send(cap("kf10"));
    const auto status = viewer.status(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
}

TEST_F(Pty, StopFromOutsideHandsTheTerminalBackAndGoingOnTakesItAgain) {
    Viewer viewer(dir.path(), {.jobcontrol = true});
    ASSERT_GT(viewer.pid, 0);
    ASSERT_TRUE(viewer.waitfor(ready));
    viewer.mark();
    kill(viewer.pid, SIGTSTP);
    auto status = viewer.status(10s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSTOPPED(*status) && WSTOPSIG(*status) == SIGTSTP) << describe(*status);
    EXPECT_TRUE(samemodes(viewer.modes(), viewer.before())) << "the modes as before, while stopped";
    for (const char* name : {"sgr0", "cnorm", "rmkx"})
        EXPECT_NE(viewer.sincemark().find(cap(name)), std::string::npos) << name << " sent";
    EXPECT_NE(viewer.sincemark().find(wholescreen()), std::string::npos)
        << "the whole screen scrolls";

    viewer.mark();
    kill(viewer.pid, SIGCONT);
    status = viewer.status(10s);
    ASSERT_TRUE(status && WIFCONTINUED(*status)) << (status ? describe(*status) : "no report");
    ASSERT_TRUE(viewer.waitfor(ready)) << "the whole screen drawn again";
    EXPECT_NE(viewer.sincemark().find(cap("clear")), std::string::npos);
    EXPECT_NE(viewer.sincemark().find(cap("civis")), std::string::npos) << "cursor hidden again";
    ASSERT_TRUE(viewer.waitformode(ICANON | ECHO, false)) << "raw mode again";

    viewer.mark();
    viewer.send("\r");
    ASSERT_TRUE(viewer.waitfor("line 001")) << "keys work";
    viewer.send(cap("kf10"));
    status = viewer.status(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    EXPECT_TRUE(samemodes(viewer.modes(), viewer.before()));
}

TEST_F(Pty, TerminalGoneEndsTheProgramAtOnceWithoutSpinning) {
    const struct {
        const char* what;
        bool ignorehup;
    } cases[] = {{"hangup signal delivered", false}, {"hangup signal ignored", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Viewer viewer(dir.path(), {.ignorehup = c.ignorehup});
        ASSERT_TRUE(viewer.waitfor(ready));
        ASSERT_TRUE(viewer.settle()) << "the first screen drawn";
        // Waiting for a key takes no CPU: a tick or two of slack for the process's own
        // start-up accounting, where a busy loop would take tens.
        const long before = harness::cputicks(viewer.pid);
        EXPECT_TRUE(viewer.quietfor(500ms)) << "nothing drawn while waiting";
        EXPECT_LE(harness::cputicks(viewer.pid) - before, 2) << "CPU ticks while waiting for a key";

        viewer.closeterminal();
        rusage usage{};
        const auto status = viewer.status(2s, &usage);
        ASSERT_TRUE(status) << "still running 2 s after the terminal went away";
        if (c.ignorehup)
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describe(*status);
        else
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << describe(*status);
        EXPECT_LT(seconds(usage.ru_utime) + seconds(usage.ru_stime), 0.5) << "CPU seconds";
    }
}

TEST_F(Pty, KeyboardAtEndOfInputWhileTheScreenStays) {
    // Standard input on a terminal of its own, whose other end is closed: the reads give
    // end of input, and no hangup signal comes, since that terminal controls no one.
    int keyboard = -1, keyboardend = -1;
    ASSERT_EQ(openpty(&keyboard, &keyboardend, nullptr, nullptr, nullptr), 0);
    Viewer viewer(dir.path(), {.input = keyboardend});
    close(keyboardend);
    ASSERT_TRUE(viewer.waitfor(ready));
    viewer.mark();
    close(keyboard);
    rusage usage{};
    const auto status = viewer.status(2s, &usage);
    ASSERT_TRUE(status) << "still running 2 s after the end of input";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describe(*status);
    EXPECT_LT(seconds(usage.ru_utime) + seconds(usage.ru_stime), 0.5) << "CPU seconds";
    EXPECT_NE(viewer.sincemark().find(cap("cnorm")), std::string::npos) << "cursor shown";
    EXPECT_TRUE(samemodes(viewer.modes(), viewer.before())) << "the screen's terminal untouched";
}

// Standard input on another terminal than the output (`reader < /dev/pts/A > /dev/pts/B`):
// the answers to a question written on B would go to the program reading B, so none is
// asked, and the keys typed on A still work.
TEST_F(Pty, NoQuestionWhereInputAndOutputAreTwoTerminals) {
    int keyboard = -1, keyboardend = -1;
    ASSERT_EQ(openpty(&keyboard, &keyboardend, nullptr, nullptr, nullptr), 0);
    Viewer viewer(dir.path(), {.input = keyboardend});
    close(keyboardend);
    ASSERT_TRUE(viewer.waitfor(ready));
    const auto type = [&](const std::string& keys) {
        return write(keyboard, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    };
    ASSERT_TRUE(type("\r"));
    EXPECT_TRUE(viewer.waitfor("line 001")) << "the keys were not taken";
    ASSERT_TRUE(type(cap("kf10")));
    const auto status = viewer.status(10s);
    close(keyboard);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    for (const char* question : {"\x1b[5n", "\x1b[6n", "\x1b[>c", "\x1b[c"})
        EXPECT_EQ(viewer.output().find(question), std::string::npos) << "asked " << question + 1;
}

// Keys typed right after the command, before the viewer has taken the terminal (a busy
// machine, a far line), are the viewer's keys all the same: here the one that leaves the
// information screen and F10, both waiting before it starts.
TEST_F(Pty, KeysTypedBeforeTheViewerTakesTheTerminalAreItsKeys) {
    int keyboard = -1, keyboardend = -1;
    ASSERT_EQ(openpty(&keyboard, &keyboardend, nullptr, nullptr, nullptr), 0);
    const std::string typed = " " + cap("kf10");
    ASSERT_EQ(write(keyboard, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    Viewer viewer(dir.path(), {.input = keyboardend});
    close(keyboardend);
    const auto status = viewer.status(10s);
    close(keyboard);
    ASSERT_TRUE(status) << "still running: the keys typed before it started were lost";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
}

TEST_F(Pty, StandardInputNotATerminalIsRefusedAtOnce) {
    Viewer viewer(dir.path(), {.nullinput = true});
    const auto status = viewer.status(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << describe(*status);
    viewer.waitfor("\n", 1s);
    EXPECT_NE(viewer.output().find("standard input is not a terminal"), std::string::npos)
        << viewer.output();
    EXPECT_TRUE(samemodes(viewer.modes(), viewer.before()));
}

TEST_F(Pty, WritesNoFileAndStartsNoProgram) {
    Viewer viewer(dir.path(), {.sandboxed = true});
    ASSERT_TRUE(viewer.waitfor(ready));
    viewer.send("\r");
    ASSERT_TRUE(viewer.waitfor("line 022"));
    for (const char* key : {"kcud1", "knp", "kend", "kf5", "kf6", "khome", "kf1"})
        viewer.send(cap(key));
    viewer.send("\r");
    viewer.send(cap("kf10"));
    const auto status = viewer.status(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << describe(*status)
        << (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSYS
                ? ": it tried to change a file or start a program"
                : "");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"marlo.qz"});
}

TEST_F(Pty, FloodsOfInputCostTimeInProportionAndLeaveTheViewerAsItWas) {
    const auto repeated = [](const std::string& unit, std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += unit;
        return out;
    };
    const std::size_t mb = 1 << 20;
    std::mt19937 random(12); // a fixed seed: the same bytes every run
    std::string noise(mb, 0);
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    // Alt with a digit is a function key (F10 among them): none in the noise.
    for (std::size_t i = 1; i < noise.size(); ++i)
        if (noise[i - 1] == '\x1b' && noise[i] >= '0' && noise[i] <= '9') noise[i] = 'x';
    const struct {
        const char* what;
        std::string bytes;
    } floods[] = {
        {"200 KB of Escape", std::string(200 * 1024, '\x1b')},
        {"ESC [ and 1 MB of digits", "\x1b[" + std::string(mb, '5')},
        {"1 MB of random bytes", noise},
        {"300 KB of ESC O", repeated("\x1bO", 300 * 1024)},
        {"1 MB of pasted text",
         repeated("The quick brown fox jumps over the lazy dog; 0123456789.\r", mb)},
    };
    const long tick = sysconf(_SC_CLK_TCK);
    const auto run = [&](const std::string& what, const std::string& bytes) {
        Viewer viewer(dir.path());
        ASSERT_TRUE(viewer.waitfor(ready));
        viewer.send("\r");
        ASSERT_TRUE(viewer.waitfor("line 001")) << "the information screen left";
        const std::optional<long> before = viewer.idle();
        ASSERT_TRUE(before) << "busy before the flood";
        const bool taken = viewer.flood(bytes);
        const auto ended = viewer.status(0ms);
        ASSERT_FALSE(ended) << "the viewer " << describe(*ended);
        ASSERT_TRUE(taken) << "the viewer stopped taking input";
        const std::optional<long> after = viewer.idle();
        ASSERT_TRUE(after) << "still busy long after the flood";
        std::cout << "flood of " << what << " (" << bytes.size() << " bytes): "
                  << static_cast<double>(*after - *before) / static_cast<double>(tick)
                  << " s of CPU\n";

        viewer.mark();
        viewer.send(cap("kf10"));
        EXPECT_TRUE(viewer.waitfor(cap("clear"), 5s)) << "F10 taken at once";
        const auto status = viewer.status(10s);
        ASSERT_TRUE(status) << "still running after F10";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
        EXPECT_TRUE(samemodes(viewer.modes(), viewer.before())) << "the modes as before";
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.what);
        run(f.what, f.bytes);
    }
}

TEST(PtySandbox, RefusesWritingAndStartingPrograms) {
    // The sandbox of the test above must itself stop what it is there to stop.
    const struct {
        const char* what;
        void (*attempt)();
    } cases[] = {
        {"open for writing", [] { ::open("/dev/null", O_WRONLY); }},
        {"create", [] { ::open("sandbox-probe", O_RDONLY | O_CREAT, 0600); }},
        {"start a process", [] { fork(); }},
        {"run a program", [] { execl("/bin/true", "true", static_cast<char*>(nullptr)); }},
    };
    for (const auto& c : cases) {
        const pid_t child = fork();
        if (child == 0) {
            sandbox(&cases); // an address no execve is given
            c.attempt();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
            << c.what << ": " << describe(status);
    }
}

// A terminfo entry whose repeat, cursor move or scroll region takes a string where the
// viewer gives numbers: the string is taken as missing. The viewer runs without the repeat
// or the scroll region (it scrolls and pages, and ends when told); without the cursor move
// it refuses to start, as for any entry that has none.
TEST_F(Pty, AStringThatTakesAStringIsTakenAsMissing) {
    const ScratchDir terminfo;
    ASSERT_EQ(compilestringentries(terminfo.path()), "");
    const struct {
        const char* term;
        int status;
        const char* said;
    } cases[] = {
        {stringrep, 0, ""},
        {stringcsr, 0, ""},
        {stringcup, 2, "cannot address the cursor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        harness::Pty pty(
            {.argv = {READER_BINARY},
             .dir = dir.path(),
             .env = {std::string("TERM=") + c.term, "TERMINFO=" + terminfo.path().string(),
                     "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}});
        ASSERT_TRUE(pty.started());
        if (c.status == 0) {
            ASSERT_TRUE(pty.waitfor(ready));
            for (const char* key : {"\r", "\x1bOB", "\x1bOB", "\x1b[6~", "\x1b[5~", "\x1b[21~"}) {
                pty.write(key);
                pty.settle();
            }
        }
        const auto status = pty.wait(10s);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << describe(*status);
        EXPECT_NE(pty.output.find(c.said), std::string::npos) << pty.output;
    }
}

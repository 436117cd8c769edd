// The pseudo-terminal harness: forks a program in a terminal of its own and carries its
// keys and output.

#include "ptyharness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

extern char** environ;

namespace harness {

namespace {

// The program's environment: this process's or none, with `changes` made to it.
std::vector<std::string> environment(const Start& start) {
    std::vector<std::string> env;
    if (start.inherit)
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Each change replaces its older entry instead of standing beside it. For "TERM=xterm" the
    // name is "TERM"; testing for '=' straight after the name keeps an entry such as
    // "TERMINFO=/x".
    for (const std::string& change : start.env) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) {
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                   e[name.size()] == '=';
        });
        // Without an '=' the name is the whole change, so the entry is only removed; "NAME=" is
        // one longer and sets an empty value.
        if (change.size() > name.size()) env.push_back(change);
    }
    return env;
}

// The pointers borrow the strings' own storage, so `strings` must outlive them and stay
// unmodified. execve finds the end of each list by the null pointer.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

Pty::Pty(const Start& start) {
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> args = start.argv, env = environment(start);
    const std::vector<char*> argp = pointers(args), envp = pointers(env);
    // With no program there is nothing to execute: `child` and `master` stay -1 and started() is
    // false.
    if (args.empty()) return;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(start.rows);
    ws.ws_col = static_cast<unsigned short>(start.cols);
    startedat = Clock::now();
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        master = -1;
        return;
    }
    if (start.modes) {
        termios t{};
        tcgetattr(slave, &t);
        start.modes(t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // Read back after `modes` has run and before the fork, so it holds what the terminal really
    // accepted and nothing the program changed.
    tcgetattr(slave, &found);
    child = fork();
    if (child == 0) {
        ::close(master);
        // login_tty starts a session, makes the terminal its controlling one and puts it on
        // descriptors 0 to 2. The other branch does the same without claiming the terminal. The
        // exit codes tell the parent which step failed: 122 session, 121 directory, 127 execve.
        if (start.controlling) {
            if (login_tty(slave) != 0) _exit(122);
        } else {
            if (setsid() < 0) _exit(122);
            for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
            ::close(slave);
        }
        if (!start.dir.empty() && chdir(start.dir.c_str()) != 0) _exit(121);
        if (start.last) start.last(argp[0]);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    ::close(slave);
    if (child < 0) {
        ::close(master);
        master = -1;
    }
}

Pty::~Pty() {
    // Once wait() has reaped the child its pid may belong to another process, so `ended` must
    // prevent the kill. SIGKILL cannot be caught, which lets the waitpid block.
    if (child > 0 && !ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0) ::close(master);
}

// The terminal may take only part of the bytes at a time, so the loop goes on from `done`; an
// interrupted call is repeated.
bool Pty::write(std::string_view bytes) const {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Pty::read(Clock::duration wait, std::size_t most) {
    if (closed()) return {};
    const auto until = Clock::now() + wait;
    pollfd p{master, POLLIN, 0};
    for (;;) {
        // The time left is worked out again after each interruption, and never below zero, so a
        // `wait` of zero still polls once. 1.5 s becomes 1 s and 500000000 ns.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max(until - Clock::now(), Clock::duration::zero()));
        const timespec ts{static_cast<time_t>(ns.count() / 1000000000),
                          static_cast<long>(ns.count() % 1000000000)};
        const int ready = ppoll(&p, 1, &ts, nullptr);
        if (ready > 0) break;
        if (ready == 0 || errno != EINTR) return {};
    }
    std::string got(most, '\0');
    const ssize_t n = ::read(master, got.data(), most);
    if (n <= 0) {
        // Once the program and all it started have closed the terminal, reads fail at once.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) hungup = true;
        return {};
    }
    got.resize(static_cast<std::size_t>(n));
    output += got;
    return got;
}

bool Pty::waitfor(const std::string& text, Clock::duration deadline) {
    const auto until = Clock::now() + deadline;
    // The search starts at `marked` each time, not at the newest bytes, so a text split between
    // two reads is found. It also comes before the deadline test: text already there succeeds even
    // with no time left.
    while (output.find(text, marked) == std::string::npos) {
        if (Clock::now() >= until) return false;
        if (read(until - Clock::now()).empty() && closed())
            return output.find(text, marked) != std::string::npos;
    }
    return true;
}

bool Pty::quietfor(Clock::duration span) {
    const std::size_t had = output.size();
    const auto until = Clock::now() + span;
    // Output does not end the span early. On a closed terminal read() returns at once, so the rest
    // is slept through instead of spun away.
    while (Clock::now() < until)
        if (read(until - Clock::now()).empty() && closed()) std::this_thread::sleep_until(until);
    return output.size() == had;
}

bool Pty::settle(Clock::duration span, Clock::duration deadline) {
    const auto until = Clock::now() + deadline;
    // The deadline is tested only between spans, so the call can overrun it by about one `span`.
    while (!quietfor(span))
        if (Clock::now() > until) return false;
    return true;
}

void Pty::drain() {
    while (!read(20ms).empty()) {
    }
}

void Pty::resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
}

termios Pty::modes() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
}

void Pty::close() {
    if (master >= 0) ::close(master);
    // -1 makes closed() true and keeps the destructor from closing the descriptor again. The child
    // still has to be reaped.
    master = -1;
}

std::optional<int> Pty::wait(Clock::duration deadline, rusage* usage) {
    if (child <= 0 || ended) return std::nullopt;
    const auto until = Clock::now() + deadline;
    for (;;) {
        int status = 0;
        rusage used{};
        // WNOHANG makes this a poll, made at least once whatever the deadline. Reading between
        // polls matters: a program blocked on a full terminal would never reach its exit.
        if (wait4(child, &status, WNOHANG, &used) == child) {
            ended = true;
            if (usage) *usage = used;
            // What the program wrote just before it ended can still be waiting in the terminal.
            drain();
            return status;
        }
        if (Clock::now() > until) return std::nullopt;
        if (closed())
            std::this_thread::sleep_for(10ms);
        else
            read(10ms);
    }
}

long cputicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The second field is the program's name in parentheses, which may itself hold blanks or ')'.
    // Counting from the last ')' is reliable: in "7 (a b) S 1" the rest starts at "S", field 3.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) { // field 3 is the state
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

} // namespace harness

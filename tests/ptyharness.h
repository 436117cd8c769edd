#pragma once

// The pseudo-terminal that the tests and the benchmark start a program in: the program
// forked in a terminal of a given size, environment and directory; its keys written, its
// output read with a deadline, and the program reaped by its process id.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How a program is started in its pseudo-terminal.
struct Start {
    std::vector<std::string> argv{}; // the program's path first
    std::filesystem::path dir{};     // its working directory; empty: this process's
    int rows = 25, cols = 80;        // the terminal's size
    // "NAME=value" set, "NAME" removed: on top of this process's environment, or with
    // `inherit` false the program's whole environment.
    std::vector<std::string> env{};
    bool inherit = true;
    // False: the terminal is the program's standard input, output and error, but it runs
    // in a session of its own that has no controlling terminal (as under `setsid -w`).
    bool controlling = true;
    // Changes to the terminal's modes before the program starts.
    std::function<void(termios&)> modes{};
    // Run in the child last, just before it executes `path` (the very pointer passed to
    // execve): limits, signals, descriptors of the test's own.
    std::function<void(const char* path)> last{};
};

class Pty {
  public:
    explicit Pty(const Start& start);
    // A program still running is killed; the child is reaped.
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool started() const { return child > 0 && master >= 0; }
    pid_t pid() const { return child; }
    int fd() const { return master; }

    // Writes all of `bytes` as the terminal's keyboard would; false where they are not all
    // taken.
    bool write(std::string_view bytes) const;

    // Reads what the program writes within `wait`, at most `most` bytes: kept in `output`
    // and returned. Empty when nothing came, or once the terminal is closed (`closed`).
    std::string read(Clock::duration wait, std::size_t most = 4096);
    bool closed() const { return master < 0 || hungup; }

    // Reads until `text` has appeared since the last `mark`; false by the deadline.
    bool waitfor(const std::string& text, Clock::duration deadline = 10s);
    // Reads for `span`; true when nothing came.
    bool quietfor(Clock::duration span);
    // Reads until there has been no output for `span`; false if it never settles.
    bool settle(Clock::duration span = 200ms, Clock::duration deadline = 10s);
    // Reads until nothing more comes for 20 ms.
    void drain();

    void mark() { marked = output.size(); }
    std::string sincemark() const { return output.substr(marked); }

    // A new size for the terminal, as when its window is resized.
    void resize(int rows, int cols) const;
    termios modes() const;
    // Closes the terminal's end, as when its window is closed.
    void close();

    // Waits for the program to end, reading what it writes meanwhile; its wait status (and
    // in `usage` what it used), or nothing by the deadline.
    std::optional<int> wait(Clock::duration deadline, rusage* usage = nullptr);
    bool reaped() const { return ended; }

    std::string output;            // everything the program has written
    termios found{};               // the terminal's modes as the program found them
    Clock::time_point startedat{}; // just before the terminal was made

  private:
    pid_t child = -1;
    int master = -1;
    bool hungup = false, ended = false;
    std::size_t marked = 0;
};

// The CPU time (user and system) a running process has used, in clock ticks; -1 where it
// cannot be read.
long cputicks(pid_t pid);

} // namespace harness

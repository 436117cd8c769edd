#pragma once

// A private X server (Xvfb) for end-to-end tests in real terminal emulators: programs
// started on it, windows found by title, key presses through XTEST, and pictures of windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A picture of a window: rows of 0xRRGGBB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const Picture&) const = default;
};

// Writes `p` as a binary PPM file.
void writeppm(const std::filesystem::path& file, const Picture& p);

// A picture of where `a` and `b` differ: the pixels of `a` dimmed, the differing ones red.
Picture difference(const Picture& a, const Picture& b);

// The cells (1-based column, row) of an 80x25 grid drawn centred in the pictures where
// they differ, as "column,row (N px, #rrggbb for #rrggbb)": how many of the cell's pixels
// differ, and the first of them in `a` and in `b`.
std::vector<std::string> differingcells(const Picture& a, const Picture& b, int cols = 80,
                                        int rows = 25);

// A program started by the test, ended by its id when the object goes.
class Process {
  public:
    Process() = default;
    // Starts `argv` with exactly the environment `env` ("NAME=value"), its standard input
    // and output on /dev/null, the standard error into `log`, and `extra`, if given, as
    // descriptor 3.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log, int extra = -1);
    ~Process();
    Process(Process&& other) noexcept : pid(other.pid), status(other.status) { other.pid = -1; }
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid > 0; }
    // Waits for the process to end; false if it is still running at the deadline.
    bool wait(std::chrono::milliseconds deadline);
    int exitstatus() const { return status; } // as waitpid gives it
    void kill();

  private:
    int pid = -1;
    int status = -1;
};

class XServer {
  public:
    // Starts Xvfb on a display it chooses itself, with a screen of width x height. The
    // server's and its clients' logs, and their home and runtime directories, go in `workdir`.
    XServer(const std::filesystem::path& workdir, int width = 1280, int height = 1024);
    ~XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !display.empty(); }
    const std::string& name() const { return display; } // ":N"
    // The environment every program on this server gets.
    std::vector<std::string> environment() const;

    // Runs an X client to its end and returns its standard output.
    std::string run(const std::vector<std::string>& argv) const;
    // The mapped window titled `title`, or 0 if none turns up before the deadline.
    unsigned long window(const std::string& title, std::chrono::milliseconds deadline) const;
    // Gives `window` the keyboard focus, then presses and releases the keys (xdotool's key
    // names) as the keyboard would (XTEST).
    void press(unsigned long window, const std::string& key) const;
    // Turns the mouse wheel `notches` notches, as quickly as a hand does, with the pointer over
    // the window (XTEST): `button` 4 is up, 5 is down.
    void wheel(unsigned long window, int button, int notches) const;
    // Has the window drawn again in full: unmapped and mapped again.
    void redraw(unsigned long window) const;
    // A picture of the window; empty if it cannot be taken.
    Picture picture(unsigned long window) const;

  private:
    std::filesystem::path work;
    std::filesystem::path runtime; // XDG_RUNTIME_DIR of the programs
    std::string display;
    Process server;
};

} // namespace testing_support

#pragma once

// A real terminal for end-to-end tests: a tmux server of the test's own on a private
// socket, one pane running the program, read back with capture-pane.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sgr.h"

namespace testing_support {

// One cell of the pane as tmux holds it.
struct PaneCell : Pen {
    std::string glyph;        // UTF-8
    bool linedrawing = false; // the glyph is in the line-drawing set ('q' a line, ...)
    // False for a blank after the last character of its row that capture-pane gave: it
    // gives none of the blanks an erase to the end of a row left (in whatever background),
    // so their colours are not known.
    bool reported = true;
};

// The cells of a pane captured with escape sequences (capture-pane -e), row by row.
std::vector<std::vector<PaneCell>> parsepane(const std::string& captured, int cols);

class Tmux {
  public:
    // Starts `argv` in a pane of cols x rows, in directory `dir`.
    Tmux(const std::filesystem::path& dir, const std::vector<std::string>& argv, int cols = 80,
         int rows = 25);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // The pane's text, one string a row, without trailing blanks.
    std::vector<std::string> text();
    std::vector<std::vector<PaneCell>> cells();
    // A tmux format of the pane, such as "#{cursor_flag}".
    std::string format(const std::string& f);
    void keys(const std::vector<std::string>& names);
    void literal(const std::string& text);
    // Sends these bytes as the terminal's keyboard would.
    void bytes(const std::string& raw);
    void resize(int cols, int rows);

    // Waits until `done` holds for the pane's text, or the deadline passes.
    bool waitfor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10));
    bool waitforformat(const std::string& f, const std::string& value,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Runs tmux with these arguments on the private socket; returns what it printed.
    std::string tmux(const std::vector<std::string>& args, bool capture = true);

  private:
    std::filesystem::path socket;
    std::filesystem::path config;
    int cols;
    int serverpid = -1;
};

// How the viewer is started in a pane.
struct ViewerStart {
    std::string term = "tmux-256color";
    std::string locale = "C.UTF-8";
    std::string colorterm; // unset unless given, so that the terminfo entry decides
    std::string prefix;    // shell words run first
    std::string binary = READER_BINARY;
};

// The command of a pane that runs the viewer with the shell's view of its end: its exit
// status goes to the file "status", and `cat` then keeps the pane open and shows whether
// the terminal is back in its ordinary modes.
std::vector<std::string> viewercommand(const ViewerStart& start = {});

// Runs a program (no shell) and returns its standard output, or sends that to /dev/null.
std::string runprogram(const std::vector<std::string>& argv, bool capture = true);

// True when the pane's row r (0-based, as `Tmux::text` gives it) is `text`.
bool rowis(const std::vector<std::string>& rows, std::size_t r, const std::string& text);

// The first line of a file, such as the exit status a pane's shell wrote; empty if none.
std::string readfile(const std::filesystem::path& p);

} // namespace testing_support

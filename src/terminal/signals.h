#pragma once

// The signals that concern the terminal: handing it back when the process is killed or
// stopped (with bytes prepared beforehand), and waking the key loop on a resize or when the
// process goes on after a stop.

#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>

#include "terminal/profile.h"

namespace terminal::signals {

// The row the cursor is left on: the first below the grid, or the last one where the grid
// fills the screen (a line end then makes the fresh line).
int handbackrow(int rows);

// The bytes that hand the screen of a terminal of `rows` rows back, made one step at a time
// in the order the steps go out. Each step is the terminal's own string (none where it has
// none). The painter takes the steps its state calls for; the handlers take all of them.
class Handback {
  public:
    Handback(const Profile& profile, int rows) : p(profile), rows(rows) {}

    // The whole screen scrolling again. This homes the cursor, so it comes before any move.
    void region();
    // Attributes reset.
    void attributes();
    // The line-drawing set left.
    void linedrawing();
    // Automatic margins on, where the terminal can turn them off.
    void margins();
    // Bracketed paste off, where it was turned on.
    void paste();
    // The alternate screen left (alternate scroll mode with it, where it was turned on).
    // The shell's screen comes back with its cursor; false where there is no alternate
    // screen to leave, and the cursor is still on the grid.
    bool leavealternate();
    // The cursor on a fresh line below the grid, by `move` to row handbackrow(rows) and
    // column 0, and a line end where that row is the last.
    void freshline(const std::string& move);
    // The cursor visible.
    void cursor();
    // The keypad in its normal mode.
    void keypad();

    const std::string& bytes() const { return out; }

  private:
    const Profile& p;
    int rows;
    std::string out;
};

// What the handlers send, unsure of everything the painter may have left: every step, the
// cursor below the grid by an absolute move where there is no alternate screen to leave.
std::string handbackbytes(const Profile& profile, int rows);

// Asks the terminal for its device status once more (with `positions`, for the cursor
// position), and reads what it sends until `answers` answers of that kind have come (the
// last that question's: answers come in the order asked, so all owed before it are in) or
// `ms` has passed; what is read is dropped, so that none of it reaches whatever reads the
// terminal next. Nothing where `ms` < 0. A signal that ends the process meanwhile ends it
// once the wait is over. True where they all came (or none was owed).
bool settle(int answers, int ms, bool positions);
// Makes `answers`, `ms` and `positions` what a stop, or whatever ends the process (SIGTERM,
// SIGHUP, SIGPIPE, a crash, ...), settles with before the terminal is handed back.
void expect(int answers, int ms, bool positions);
// The bytes the latest wait for answers read (at most 1 KiB), which it cleared; the
// answers among them are the key loop's once it goes on after a stop.
std::string drained();
// Makes `bytes` what the handlers send (async-signal-safe to call at any time; the bytes
// are kept whole, however many).
void prepare(const std::string& bytes);
// Catches the signals that would leave the terminal raw or stop it unseen, the fatal ones
// on a stack of their own; `modes` are put back on the way out. A resize, a stop and a
// continue are held back until `wait`. The terminal is ours from here.
void install(const termios& modes);
// The terminal is in our modes again (after a stop).
void own();
// Undoes `install`: each signal's earlier action and the earlier signal mask back.
void release();

// Waits, as poll does, up to `timeout` ms (-1: no limit) for `fd`; a resize, a stop or a
// continue ends the wait early (-1 and EINTR), with `pending` true.
int wait(pollfd& fd, int timeout);
// Whether a handler has reported something since `take`.
bool pending();
struct Woken {
    bool resized = false;
    bool stopped = false; // the process was stopped (or told to go on)
    bool settled = false; // at the stop every answer owed came before the hand-back
};
// What the handlers have reported, cleared.
Woken take();

} // namespace terminal::signals

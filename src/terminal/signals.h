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

// What is to be undone in handing the screen back; where unsure, everything.
struct Handback {
    int rows = 25;                   // the terminal's rows
    bool region = true;              // a scroll region may be set
    bool acs = true;                 // the line-drawing set may be on
    bool margins = true;             // automatic margins may be off
    bool alternate = true;           // the alternate screen may be on
    bool below = true;               // put the cursor on a fresh line below the grid
    bool keypad = true;              // the keypad back in its normal mode
    std::optional<std::string> move; // the move to that line; none: the absolute one
};

// The row the cursor is left on: the first below the grid, or the last one where the grid
// fills the screen (a line end then makes the fresh line).
int handbackrow(int rows);

// The bytes that hand the screen back: the whole screen scrolling, attributes reset, the
// line-drawing set left, margins on, the alternate screen left (the shell's screen comes
// back with its cursor, so the cursor is put below the grid only where there is none to
// leave), the cursor visible, and the keypad in its normal mode. The one way both the
// painter and the handlers do it.
std::string handbackbytes(const Profile& profile, const Handback& handback);

// Asks the terminal for its device status once more, and reads what it sends until
// `answers` device status answers have come (the last that question's: answers come in the
// order asked, so all owed before it are in) or `ms` has passed; what is read is dropped,
// so that none of it reaches whatever reads the terminal next. Nothing where `ms` < 0.
// Async-signal-safe. True where they all came (or none was owed).
bool settle(int answers, int ms);
// Makes `answers` and `ms` what a stop, or an end asked for from outside (SIGTERM, SIGHUP,
// SIGINT, ...), settles with before the terminal is handed back; a crash hands it back at
// once.
void expect(int answers, int ms);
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

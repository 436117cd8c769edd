#pragma once

// The signals that concern the terminal: handing it back when the process is killed or
// stopped (with bytes prepared beforehand), and waking the key loop on a resize or when the
// process goes on after a stop.

#include <optional>
#include <string>
#include <termios.h>

#include "platform/profile.h"

namespace platform::signals {

// What is to be undone in handing the screen back; where unsure, everything.
struct Handback {
    int rows = 25;                   // the terminal's rows
    bool region = true;              // a scroll region may be set
    bool acs = true;                 // the line-drawing set may be on
    bool margins = true;             // automatic margins may be off
    bool below = true;               // put the cursor on a fresh line below the grid
    bool keypad = true;              // the keypad back in its normal mode
    std::optional<std::string> move; // the move to that line; none: the absolute one
};

// The row the cursor is left on: the first below the grid, or the last one where the grid
// fills the screen (a line end then makes the fresh line).
int handbackrow(int rows);

// The bytes that hand the screen back: the whole screen scrolling, attributes reset, the
// line-drawing set left, margins on, the cursor on a fresh line below the grid, visible,
// and the keypad in its normal mode. The one way both the painter and the handlers do it.
std::string handbackbytes(const Profile& profile, const Handback& handback);

// Opens the pipe through which the handlers wake the key loop, and catches SIGWINCH.
void watchresize();
// Makes `bytes` what the handlers send (async-signal-safe to call at any time).
void prepare(const std::string& bytes);
// Catches the signals that would leave the terminal raw or stop it unseen; `modes` are
// put back on the way out. The terminal is ours from here.
void install(const termios& modes);
// The terminal is in our modes again (after a stop).
void own();
// Undoes `watchresize` and `install`.
void release();

// The reading end of the wake-up pipe, or -1.
int wakefd();
// Whether a handler has reported something since `take`.
bool pending();
struct Woken {
    bool resized = false;
    bool stopped = false; // the process was stopped (or told to go on)
};
// What the handlers have reported, cleared; the wake-up pipe drained.
Woken take();

} // namespace platform::signals

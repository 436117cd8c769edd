#pragma once

// The host's side of the PC: each room behind the PC (the terminal, the Windows console)
// brings its screen and keyboard up and hands them back through these, so that the
// program's `main` knows none of them.

namespace host {

// Brings up the user's screen and keyboard on standard input and output and attaches them
// (see pc.h). When that is not possible, prints one line naming the problem on standard
// error (see `report`), leaves the screen untouched and returns false.
bool start();

// Hands the screen back in the modes it had before `start`, cursor visible. Safe to call
// twice, and without a `start`. Where the program ended on a problem it showed (`problem`,
// such as "PROBLEM OPENING FILE"), one line on standard error then names it (see `report`).
void stop(const char* problem = nullptr);

// The line on standard error that names a problem: "reader: ", the problem, then what the
// file services were last refused for, if anything was ("reader: PROBLEM OPENING FILE:
// marlo.qz in /home/ann: No such file or directory"). Shared by the rooms.
void report(const char* problem);

} // namespace host

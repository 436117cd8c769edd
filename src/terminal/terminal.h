#pragma once

// The user's terminal as the PC's screen and keyboard.

namespace terminal {

// Brings up the terminal on standard input and output and attaches it (see pc.h). When
// that is not possible, prints one line naming the problem on standard error, leaves the
// terminal untouched and returns false.
bool start();

// Hands the terminal back in the modes it had before `start`, cursor visible. Safe to
// call twice, and without a `start`. Where the program ended on a problem it showed
// (`problem`, such as "PROBLEM OPENING FILE"), one line on standard error then names it,
// with what the file services were refused for.
void stop(const char* problem = nullptr);

} // namespace terminal

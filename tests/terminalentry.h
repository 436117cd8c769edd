#pragma once

// The terminfo entry of a terminal type made the current one, in a UTF-8 locale, as the
// viewer's start makes them; for tests of the output side without a terminal. Entries of
// the tests' own, compiled into a private terminfo directory.

#include <filesystem>
#include <string>

namespace testing_support {

// True once `term`'s entry is the current one. Precondition: none is current.
bool takeentry(const char* term);
// Puts back what `takeentry` changed.
void dropentry();

// Terminal types like xterm-256color but for one string that takes a string parameter
// (%s or %l) where the viewer gives numbers: its repeat, its cursor move, its scroll region.
inline const char* const stringrep = "reader-strrep";
inline const char* const stringcup = "reader-strcup";
inline const char* const stringcsr = "reader-strcsr";
// Compiles them with tic into `dir`, which is then a terminfo directory (for TERMINFO);
// an empty string, or what tic said where it failed.
std::string compilestringentries(const std::filesystem::path& dir);

} // namespace testing_support

#pragma once

// The terminfo entry of a terminal type made the current one, in a UTF-8 locale, as the
// viewer's start makes them; for tests of the output side without a terminal.

namespace testing_support {

// True once `term`'s entry is the current one. Precondition: none is current.
bool takeentry(const char* term);
// Puts back what `takeentry` changed.
void dropentry();

} // namespace testing_support

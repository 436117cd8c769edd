#pragma once

// A walk over a document for the tests in real terminals: every key the viewer knows, and
// a document with what is hard on a painter.

#include <string>
#include <vector>

namespace testing_support {

struct WalkKey {
    int key;          // as the recorder gives it
    const char* name; // as xdotool names it
    const char* cap;  // the terminfo key capability of what the terminal sends; null: a blank
};

extern const std::vector<WalkKey> walk;

// Long runs of blanks and of one character, box drawing and blocks, lines of every length.
std::string walkdocument();

} // namespace testing_support

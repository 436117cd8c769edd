#pragma once

// What the terminal shows of itself beyond its terminfo entry, asked once at start: whether
// it repeats a character as its entry's rep says (a cursor position report after a repeat),
// and a box-drawing glyph so too (the same after one); in UTF-8, how wide it draws a glyph of
// ambiguous width and its line-drawing set (a cursor position report after each); and what
// it is (secondary device attributes, looked up in terminals.h). Nothing waits for the
// answers: until they come, and if they never come,
// nothing beyond the entry is trusted.

#include <string>

#include "terminal/keys.h"
#include "terminal/profile.h"

namespace terminal::probe {

// Whether the terminal takes ECMA-48 control sequences (its cursor addressing is one), so
// that questions it does not know are ignored rather than shown.
bool askable(const Profile& profile);

// The questions asked at start, and the answers to them as they come.
class Answers {
  public:
    // The questions for a terminal of `rows` rows, to go out before the first image (which
    // clears what they write). The repeat is tried on row 2, the widths on rows 3 and 4, the
    // repeat of a glyph on row 5: a cursor position report of row 1 cannot be told from a
    // key. Empty where the terminal cannot be asked.
    std::string ask(const Profile& profile, int rows);
    // Takes answer `r` into `confirmed`; true where that changed it. Answers to no question
    // asked are left alone.
    bool take(const keys::Report& r, Profile::Confirmed& confirmed);

  private:
    bool position = false; // the cursor position after the repeat is still to come
    bool width = false;    // the one after the glyph of ambiguous width
    bool drawing = false;  // the one after the line-drawing character
    bool glyph = false;    // the one after the glyph's repeat
    bool identity = false; // the device attributes are still to come
};

} // namespace terminal::probe

#pragma once

// What the terminal shows of itself beyond its terminfo entry, asked once at start: whether
// it repeats a character as its entry's rep says (a cursor position report after a repeat),
// and in UTF-8 a box-drawing glyph so too (the same after one); in UTF-8, how wide it draws a glyph
// of ambiguous width and its line-drawing set (a cursor position report after each); and what it is
// (secondary device attributes, looked up in terminals.h); before all of them the device status,
// whose answer, or its absence before the others' answers, says whether the terminal answers
// that at all. Nothing waits for the answers: until
// they come, and if they never come, nothing beyond the entry is trusted. Which answer is which is
// the questions' order's to say (flow.h).

#include <string>
#include <vector>

#include "terminal/flow.h"
#include "terminal/keys.h"
#include "terminal/profile.h"

namespace terminal::probe {

// Whether the terminal takes ECMA-48 control sequences (its cursor addressing is one), so
// that questions it does not know are ignored rather than shown.
bool askable(const Profile& profile);

// The questions asked at start, by their tags.
enum Tag : int { repeat = 1, ambiguous, linedrawing, glyphrepeat, identity };

// The questions for a terminal of `rows` rows, to go out before the first image (which
// clears what they write), each added to `asked` in order. The repeat is tried on row 2, the
// widths on rows 3 and 4, the repeat of a glyph on row 5: a cursor position report of row 1
// cannot be told from a key.
// Empty where the terminal cannot be asked.
std::string ask(const Profile& profile, int rows, std::vector<Question>& asked);
// Takes `r`, the answer to the question of `tag`, into `confirmed`; true where that changed
// it.
bool take(const keys::Report& r, int tag, Profile::Confirmed& confirmed);

} // namespace terminal::probe

// The questions asked of the terminal at start, and what their answers confirm.

#include "terminal/probe.h"

#include <cstring>

#include <curses.h>
#include <term.h>

#include "terminal/output.h"

namespace terminal::probe {

namespace {

// Cells the repeat should fill, from column 1: a blank and the repeat of it twice (CSI 2 b on
// xterm-256color), so that a terminal that drops the repeat (at column 2), one that repeats
// once whatever the count (column 3) and one that repeats as asked (column 4) all differ.
constexpr int repeated = 3;
// The glyph repeated on row 3 (U+2550, box drawings double horizontal) in UTF-8.
constexpr const char* boxglyph = "\xE2\x95\x90";
// xterm's first number in its secondary device attributes ("\x1b[>41;379;0c" from xterm
// 379); others here give their own: rxvt-unicode 85, tmux 84, mlterm 24.
constexpr int xtermid = 41;

} // namespace

bool askable(const Profile& profile) {
    return profile.cup && std::strncmp(profile.cup, "\x1b[", 2) == 0;
}

std::string Answers::ask(const Profile& profile, int rows) {
    position = glyph = identity = false;
    if (!askable(profile)) return {};
    std::string q;
    if (profile.rep && rows >= 2) {
        // A blank and the repeat of it at the start of row 2, then where the cursor is: a
        // terminal that repeats it stands at column 1 + `repeated`.
        expand(q, profile.sgr0);
        expand(q, tiparm(profile.cup, 1, 0));
        expand(q, tiparm(profile.rep, ' ', repeated));
        q += "\x1b[6n";
        position = true;
        if (profile.utf8 && repeatlast(profile) && rows >= 3) {
            // The same with a glyph of three bytes and the repeat of the character before.
            expand(q, tiparm(profile.cup, 2, 0));
            q += boxglyph;
            expand(q, tiparm(repeatlast(profile), 0, repeated));
            q += "\x1b[6n";
            glyph = true;
        }
    }
    q += "\x1b[>c";
    identity = true;
    return q;
}

bool Answers::take(const keys::Report& r, Profile::Confirmed& confirmed) {
    const Profile::Confirmed before = confirmed;
    switch (r.kind) {
    case keys::Report::position:
        if (position && r.first == 2) {
            position = false;
            confirmed.rep = r.second == 1 + repeated;
        } else if (glyph && r.first == 3) {
            glyph = false;
            confirmed.repglyphs = r.second == 1 + repeated;
        }
        break;
    case keys::Report::secondary:
        if (!identity) break;
        identity = false;
        confirmed.xterm = r.first == xtermid;
        break;
    case keys::Report::attributes: // a terminal that gives its primary attributes instead
        identity = false;
        break;
    default: break;
    }
    return confirmed.rep != before.rep || confirmed.repglyphs != before.repglyphs ||
           confirmed.xterm != before.xterm;
}

} // namespace terminal::probe

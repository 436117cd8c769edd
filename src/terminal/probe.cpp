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
// xterm's first number in its secondary device attributes ("\x1b[>41;379;0c" from xterm
// 379); others here give their own: rxvt-unicode 85, tmux 84, mlterm 24.
constexpr int xtermid = 41;

} // namespace

bool askable(const Profile& profile) {
    return profile.cup && std::strncmp(profile.cup, "\x1b[", 2) == 0;
}

std::string ask(const Profile& profile, int rows, std::vector<Question>& asked) {
    if (!askable(profile)) return {};
    std::string q;
    if (profile.rep && rows >= 2) {
        // A blank and the repeat of it at the start of row 2, then where the cursor is: a
        // terminal that repeats it stands at column 1 + `repeated`.
        expand(q, profile.sgr0);
        expand(q, tiparm(profile.cup, 1, 0));
        expand(q, tiparm(profile.rep, ' ', repeated));
        q += "\x1b[6n";
        asked.push_back({keys::Report::position, repeat});
    }
    q += "\x1b[>c";
    asked.push_back({keys::Report::secondary, identity});
    return q;
}

bool take(const keys::Report& r, int tag, Profile::Confirmed& confirmed) {
    const Profile::Confirmed before = confirmed;
    if (tag == repeat && r.kind == keys::Report::position && r.first == 2)
        confirmed.rep = r.second == 1 + repeated;
    // A terminal may give its primary attributes instead, which say nothing of what it is.
    if (tag == identity && r.kind == keys::Report::secondary) confirmed.xterm = r.first == xtermid;
    return confirmed.rep != before.rep || confirmed.xterm != before.xterm;
}

} // namespace terminal::probe

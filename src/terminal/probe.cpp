// The questions asked of the terminal at start, and what their answers confirm.

#include "terminal/probe.h"

#include <cstring>

#include <curses.h>
#include <term.h>

#include "terminal/output.h"

namespace terminal::probe {

namespace {

constexpr int repeated = 3; // cells the repeat should fill, from column 1
constexpr int xtermid = 41; // xterm's first number in its secondary device attributes

} // namespace

bool askable(const Profile& profile) {
    return profile.cup && std::strncmp(profile.cup, "\x1b[", 2) == 0;
}

std::string Answers::ask(const Profile& profile, int rows) {
    position = identity = false;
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
    }
    q += "\x1b[>c";
    identity = true;
    return q;
}

bool Answers::take(const keys::Report& r, Profile::Confirmed& confirmed) {
    const Profile::Confirmed before = confirmed;
    switch (r.kind) {
    case keys::Report::position:
        if (!position || r.first != 2) break;
        position = false;
        confirmed.rep = r.second == 1 + repeated;
        break;
    case keys::Report::secondary:
        if (!identity) break;
        identity = false;
        confirmed.xterm = r.first == xtermid;
        confirmed.alternatescroll = confirmed.xterm;
        break;
    case keys::Report::attributes: // a terminal that gives its primary attributes instead
        identity = false;
        break;
    default: break;
    }
    return confirmed.rep != before.rep || confirmed.xterm != before.xterm;
}

} // namespace terminal::probe

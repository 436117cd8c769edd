// The questions asked of the terminal at start, and what their answers confirm.

#include "terminal/probe.h"

#include <cstring>

#include <curses.h>
#include <term.h>

#include "terminal/output.h"
#include "terminal/terminals.h"

namespace terminal::probe {

namespace {

// Cells the repeat should fill, from column 1: a blank and the repeat of it twice (CSI 2 b on
// xterm-256color), so that a terminal that drops the repeat (at column 2), one that repeats
// once whatever the count (column 3) and one that repeats as asked (column 4) all differ.
constexpr int repeated = 3;
// The rows the questions write on (0-based), each told from the others by its row.
constexpr int repeatrow = 1, widthrow = 2, linesrow = 3, glyphrow = 4;
// A glyph of ambiguous width (U+2550, the double horizontal line), in UTF-8; the glyph whose
// repeat is tried too.
constexpr const char* ambiguousglyph = "\xe2\x95\x90";

// What the terminal's line-drawing set wants for the horizontal line (acsc's 'q'), or 0.
char horizontalline(const char* acsc) {
    for (const char* p = acsc; p && p[0] && p[1]; p += 2)
        if (p[0] == 'q' && p[1] > 0x20 && p[1] < 0x7F) return p[1];
    return 0;
}

} // namespace

bool askable(const Profile& profile) {
    return profile.cup && std::strncmp(profile.cup, "\x1b[", 2) == 0;
}

std::string ask(const Profile& profile, int rows, std::vector<Question>& asked) {
    if (!askable(profile)) return {};
    // The device status first: a terminal that answers a later question and not this one
    // does not answer the status (flow.h), and nothing waits for it there.
    std::string q = Flow::question;
    asked.push_back({keys::Report::status, Flow::statustag});
    // What the questions write is in whatever attributes the terminal has: the cursor's
    // position does not depend on them, and the first image clears it all in its own.
    const bool repeats = profile.rep && rows > repeatrow;
    const bool widths = profile.utf8 && rows > widthrow;
    if (repeats) {
        // A blank and the repeat of it at the start of its row, then where the cursor is: a
        // terminal that repeats it stands at column 1 + `repeated`.
        expand(q, tiparm(profile.cup, repeatrow, 0));
        expand(q, tiparm(profile.rep, ' ', repeated));
        q += "\x1b[6n";
        asked.push_back({keys::Report::position, repeat});
    }
    if (widths) {
        // A glyph of ambiguous width at the start of its row: column 2 after it where it is
        // one column wide, 3 where two.
        expand(q, tiparm(profile.cup, widthrow, 0));
        q += ambiguousglyph;
        q += "\x1b[6n";
        asked.push_back({keys::Report::position, ambiguous});
        const char line = profile.smacs && profile.rmacs ? horizontalline(profile.acsc) : 0;
        if (line && rows > linesrow) {
            // The same for the line-drawing set, which some draw as wide as the glyphs.
            expand(q, tiparm(profile.cup, linesrow, 0));
            expand(q, profile.smacs);
            q += line;
            expand(q, profile.rmacs);
            q += "\x1b[6n";
            asked.push_back({keys::Report::position, linedrawing});
        }
    }
    if (repeats && widths && repeatlast(profile) && rows > glyphrow) {
        // The repeat of a glyph of three bytes, the repeat of the character before it.
        expand(q, tiparm(profile.cup, glyphrow, 0));
        q += ambiguousglyph;
        expand(q, tiparm(repeatlast(profile), 0, repeated));
        q += "\x1b[6n";
        asked.push_back({keys::Report::position, glyphrepeat});
    }
    q += "\x1b[>c";
    asked.push_back({keys::Report::secondary, identity});
    return q;
}

bool take(const keys::Report& r, int tag, Profile::Confirmed& confirmed) {
    const Profile::Confirmed before = confirmed;
    // Each position answer is on the row its question wrote on; one on another row is not
    // its answer.
    const auto onrow = [&](int row) {
        return r.kind == keys::Report::position && r.first == 1 + row;
    };
    if (tag == repeat && onrow(repeatrow)) confirmed.rep = r.second == 1 + repeated;
    if (tag == ambiguous && onrow(widthrow)) confirmed.narrow = r.second == 2;
    if (tag == linedrawing && onrow(linesrow)) confirmed.narrowlines = r.second == 2;
    if (tag == glyphrepeat && onrow(glyphrow)) confirmed.repglyphs = r.second == 1 + repeated;
    // A terminal may give its primary attributes instead, which say nothing of what it is.
    if (tag == identity && r.kind == keys::Report::secondary) {
        if (const Known* k = known(r.first, r.second)) {
            confirmed.sixteen = k->sixteen;
            confirmed.rgb = k->rgb;
            confirmed.alternatescroll = k->alternatescroll;
            confirmed.paste = k->paste;
            confirmed.plainscrolldown = k->plainscrolldown;
        }
    }
    return !(confirmed == before);
}

} // namespace terminal::probe

// The terminal's modes: taken when the painter begins (the alternate screen, the keypad,
// bracketed paste, alternate scroll), turned on as the terminal confirms them, and handed
// back at release in the steps of signals::Handback, the last image left on the terminal's
// own screen.

#include "terminal/painter.h"

#include "terminal/signals.h"

namespace terminal {

void Painter::begin() {
    withdraw(); // after a stop: everything is drawn again, and nothing before goes out now
    if (term->smcup && term->rmcup) {
        out.put(term->smcup);
        scrolling = term->confirmed.alternatescroll;
        if (scrolling) out.add(alternatescrollon);
    }
    pasting = term->confirmed.paste;
    if (pasting) out.add(pastebracketson);
    out.put(term->smkx);
    out.put(term->enacs);
    out.flush();
    currow = curcol = wraprow = curattr = acs = -1;
    valid = false;
}

// Turns on the modes the terminal has now confirmed it knows.
void Painter::confirmmodes() {
    if (term->confirmed.alternatescroll && !scrolling && term->smcup && term->rmcup) {
        scrolling = true;
        out.add(alternatescrollon);
        out.flush();
    }
    if (term->confirmed.paste && !pasting) {
        pasting = true;
        out.add(pastebracketson);
        out.flush();
    }
}

// On the terminal's own screen what the program showed last stays, and the shell's prompt
// goes below it (or at the top left of a screen the program cleared).
void Painter::release() {
    if (term->smcup && term->rmcup) return releasealternate();
    if (deferred && !cleared) paint();
    complete(); // the last image whole, before the hand-back
    signals::Handback h(*term, rows);
    h.region();
    h.attributes();
    if (acsleft()) h.linedrawing();
    if (marginsoff) h.margins();
    h.paste();
    if (!cleared) h.freshline(movebelow());
    h.cursor();
    h.keypad();
    out.add(h.bytes());
    out.flush();
    forget();
}

// Leaves the alternate screen, then shows on the terminal's own what the program's last
// screen was: blank after a clear, otherwise that screen again.
void Painter::releasealternate() {
    withdraw(); // the alternate screen is left: the rest of a frame there need not go out
    signals::Handback leave(*term, rows);
    leave.region();
    leave.attributes();
    if (acsleft()) leave.linedrawing();
    if (marginsoff) leave.margins();
    leave.paste();
    leave.leavealternate();
    leave.cursor();
    leave.keypad();
    out.add(leave.bytes());
    forget();
    if (cleared) {
        out.put(term->clear);
        out.flush();
        return;
    }
    valid = false;
    paint(); // a full repaint: the whole screen scrolls again
    complete();
    // Once the viewer has ended, the bar's prompt for a key no longer holds: its row is
    // where a line on standard error and the shell's prompt begin, so that on a terminal of
    // no more rows than the grid the rows above it (the message) stay in view rather than
    // scroll away.
    const bool promptrow = term->el && rows >= 3;
    if (promptrow) {
        moveto((rows < gridrows ? rows : gridrows) - 1, 0);
        reset();
        curattr = -1;
        out.put(term->el);
    }
    signals::Handback shown(*term, rows);
    shown.attributes();
    if (acsleft()) shown.linedrawing();
    if (marginsoff) shown.margins(); // the repaint turned them off again
    if (!promptrow) shown.freshline(movebelow());
    shown.cursor();
    out.add(shown.bytes());
    out.flush();
    forget();
}

// Whether the line-drawing set may be on where sgr0 does not leave it.
bool Painter::acsleft() const {
    return !sgr0endsacs && acs != 0 && (!term->utf8 || looks.alternates);
}

// The move to the row the shell's prompt goes below the grid on, from where the cursor is.
std::string Painter::movebelow() const {
    const int row = signals::handbackrow(rows);
    return row == currow && curcol == 0 ? std::string() : motion.to(here(), row, 0);
}

// What the painter knew of the terminal's cursor, attributes and line-drawing set, no
// longer so once it is handed back.
void Painter::forget() { currow = curcol = wraprow = curattr = acs = -1; }

void Painter::cursor(bool visible) {
    complete();
    out.put(visible ? term->cnorm : term->civis);
    out.flush();
}

} // namespace terminal

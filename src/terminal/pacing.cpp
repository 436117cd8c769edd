// The painter's frames written to the line only as fast as it drains (drain.h), whole rows
// at a time, so that on a slow line a later frame takes the place of the rows of an earlier
// one not yet sent, rather than waiting behind them. Where nothing says how fast the line
// drains, each frame goes out whole at once.

#include "terminal/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace terminal {

namespace {

// How much is let wait on the line: a tenth of a second of it, but never less than a row
// or so; where the kernel counts but no speed is known, a few rows.
constexpr double windowseconds = 0.1;
constexpr long leastwindow = 64, unknownwindow = 256;

} // namespace

// Notes where the bytes of row `row` end in the output (-1: those before the first row, a
// clear or a scroll, which go out whatever the room), and what the painter then believes
// of the cursor and the attributes.
void Painter::mark(int row) {
    if (row < 0) marks.clear();
    marks.push_back({out.size(), row, currow, curcol, wraprow, curattr, acs});
}

// Takes back the rows of the frame in progress that have not been sent: the terminal still
// shows them as before the frame (they are to be drawn again), and the cursor is where the
// last row sent left it.
void Painter::takeback() {
    std::size_t kept = 0; // the marks whose bytes have all been sent (the first always is)
    while (kept < marks.size() && marks[kept].end <= out.sent()) ++kept;
    for (std::size_t i = kept; i < marks.size(); ++i) {
        const int row = marks[i].row;
        const std::size_t at = static_cast<std::size_t>(row) * gridcols * 2;
        std::memcpy(shown + at, before + at, static_cast<std::size_t>(gridcols) * 2);
        stale[row] = beforestale[row];
        shownprint[row] = print(shown + at);
        shownid[row] = 0; // what the terminal has there is known by its bytes alone
    }
    const Mark& m = marks[kept - 1];
    currow = m.currow;
    curcol = m.curcol;
    wraprow = m.wraprow;
    curattr = m.curattr;
    acs = m.acs;
    out.drop();
    marks.clear();
    askafter = false;
    deferred = true;
}

// The bytes still on their way at `now`, with what the answers have shown carried; -1 where
// nothing says.
long Painter::onway(Flow::Clock::time_point now) {
    const Flow::Carried c = flow.carried();
    out.line().carried(c.end, c.at, now);
    return out.line().queued(now);
}

// How many bytes may be on their way before no more rows are sent.
long Painter::window() const {
    const double rate = out.line().rate();
    if (rate <= 0) return unknownwindow;
    return std::max(leastwindow, static_cast<long>(rate * windowseconds));
}

// Sends as much of the frame in progress as the line has room for: the bytes before its
// first row whatever the room, then whole rows while fewer than a window's bytes are on
// their way ahead of each. Once all of it has gone the question follows, where the frame is
// to be asked about.
void Painter::pace(Flow::Clock::time_point now) {
    for (;;) {
        if (marks.empty()) return complete();
        const long queued = onway(now);
        if (queued < 0) return complete();
        const long room = window() - queued;
        std::size_t upto = out.sent();
        for (const Mark& m : marks) {
            if (m.end <= upto) continue;
            if (m.row >= 0 && static_cast<long>(upto - out.sent()) >= room) break;
            upto = m.end;
        }
        if (upto >= out.size()) return complete();
        if (upto == out.sent()) return; // `untilroom` says when to look again
        out.send(upto);
        // Where the kernel counts, it may have sent them already (a console takes them at
        // once): look again.
        now = Flow::Clock::now();
    }
}

// Sends the rest of the frame in progress at once, with the question where the frame is to
// be asked about.
[[gnu::hot]] void Painter::complete() {
    if (askafter && !out.empty()) {
        const Flow::Clock::time_point now = Flow::Clock::now();
        // What the question waits behind: the frame, or of a frame sent in part the rest of
        // it and what of the part sent the line has not carried yet.
        std::size_t ahead = out.size();
        if (out.sent() > 0)
            ahead = out.unsent() + static_cast<std::size_t>(std::max(0L, onway(now)));
        const std::size_t end = out.line().written() + out.unsent() + std::strlen(Flow::question);
        if (flow.frame(ahead, now, end)) out.add(Flow::question);
    }
    askafter = false;
    marks.clear();
    out.flush();
}

// Milliseconds until the line has room for more (at least 1); -1 where nothing says.
int Painter::untilroom(Flow::Clock::time_point now) {
    const long queued = onway(now);
    const double rate = out.line().rate();
    if (queued < 0) return -1;
    if (rate <= 0) return 10; // a count with no speed: looked at again soon
    const double over = static_cast<double>(queued - window() + 1);
    return std::clamp(static_cast<int>(std::ceil(over / rate * 1000)), 1, 100);
}

} // namespace terminal

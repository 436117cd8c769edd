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

// How much is let wait at the line's far end: a tenth of a second of it, but never less
// than a few rows' worth; where the kernel counts but no rate is known, a few rows.
constexpr double windowseconds = 0.1;
constexpr std::size_t leastwindow = 64, unknownwindow = 256;

} // namespace

// Notes where the bytes of row `row` end in the output (-1: those before the first row, a
// clear or a scroll, which go out whole), and what the painter then believes of the cursor.
void Painter::mark(int row) {
    if (row < 0) marks.clear();
    marks.push_back({out.size(), row, currow, curcol, wraprow, curattr, acs});
}

// The rows of the frame in the output that have not been sent are taken back: the terminal
// still shows them as before the frame, and the cursor is where the last row sent left it.
void Painter::withdraw() {
    if (out.unsent() == 0 || marks.empty()) return complete();
    std::size_t kept = 0; // the marks whose bytes have all been sent
    while (kept < marks.size() && marks[kept].end <= out.sent()) ++kept;
    for (std::size_t i = kept; i < marks.size(); ++i) {
        const int row = marks[i].row;
        if (row < 0) continue;
        const std::size_t at = static_cast<std::size_t>(row) * gridcols * 2;
        std::memcpy(shown + at, before + at, static_cast<std::size_t>(gridcols) * 2);
        stale[row] = beforestale[row];
    }
    const Mark& m = marks[kept - 1]; // the first mark is always sent (see `pace`)
    currow = m.currow;
    curcol = m.curcol;
    wraprow = m.wraprow;
    curattr = m.curattr;
    acs = m.acs;
    out.drop();
    marks.clear();
    askafter = false;
}

// The room the line has now for more of the frame, in bytes; -1 where nothing says.
long Painter::room(Flow::Clock::time_point now) {
    const double rate = flow.busyrate();
    const long queued = drain.queued(rate, now);
    if (queued < 0) return -1;
    const auto window = static_cast<long>(
        rate > 0 ? std::max<double>(leastwindow, rate * windowseconds) : unknownwindow);
    return std::max(0L, window - queued);
}

// Sends as much of the frame as the line has room for, whole rows; the bytes before the
// first row go out whatever the room. Once all of it has gone the question follows, where
// the frame is to be asked about.
void Painter::pace(Flow::Clock::time_point now) {
    if (out.empty()) return complete();
    const long space = marks.empty() ? -1 : room(now);
    if (space < 0) return complete();
    const std::size_t limit = out.sent() + static_cast<std::size_t>(space);
    std::size_t upto = std::max(out.sent(), marks.front().end);
    for (const Mark& m : marks)
        if (m.end <= limit) upto = std::max(upto, m.end);
    if (upto >= out.size()) return complete();
    const std::size_t before = out.sent();
    out.send(upto);
    drain.wrote(upto - before, flow.busyrate(), now);
}

// Sends the rest of the frame at once, with the question where the frame is to be asked
// about.
void Painter::complete() {
    const Flow::Clock::time_point now = Flow::Clock::now();
    // What the question waits behind: the frame, or of a frame sent in part the rest of it
    // and what of the part sent the line has not carried yet.
    std::size_t ahead = out.size();
    if (out.sent() > 0)
        ahead = out.unsent() +
                static_cast<std::size_t>(std::max(0L, drain.queued(flow.busyrate(), now)));
    if (askafter && !out.empty() && flow.frame(ahead, now)) out.add(Flow::question);
    askafter = false;
    marks.clear();
    const std::size_t rest = out.unsent();
    out.flush();
    if (rest > 0) drain.wrote(rest, flow.busyrate(), now);
}

// Milliseconds until the line should have room for the next row of the frame.
int Painter::untilroom(Flow::Clock::time_point now) {
    const double rate = flow.busyrate();
    const long space = room(now);
    std::size_t next = out.size();
    for (const Mark& m : marks)
        if (m.end > out.sent()) {
            next = m.end;
            break;
        }
    const double lacking =
        static_cast<double>(next - out.sent()) - static_cast<double>(std::max(0L, space));
    if (rate <= 0) return 10;
    return std::clamp(static_cast<int>(std::ceil(lacking / rate * 1000)), 1, 100);
}

} // namespace terminal

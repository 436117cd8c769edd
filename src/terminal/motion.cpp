// Cursor motion: the cheapest of the terminal's moves, costed from its strings.

#include "terminal/motion.h"

#include <algorithm>

namespace terminal {

void Motion::setup(const Profile& profile, const Params& params) {
    cr = Plain(profile.cr);
    cud1 = Plain(profile.cud1);
    cuf = profile.cuf != nullptr;
    hpa = profile.hpa != nullptr;
    crcost = cr.size();
    crdowncost = cr && cud1 ? crcost + cud1.size() : 0;
    cup.setup(profile.cup, params, 0, gridrows, gridcols);
    cufby.setup(profile.cuf, params, 0, gridcols + 1);
    hpato.setup(profile.hpa, params, 0, gridcols + 1);
    // (A move to a column past the first is an absolute one, or on along the row, or to it.)
    fewest = cup.least();
    if (cuf) fewest = std::min(fewest, cufby.least());
    if (hpa) fewest = std::min(fewest, hpato.least());
}

// The moves tried: to the start of this row or the next and on along it, along the row,
// or to the place; the first of the cheapest wins, and the absolute move where none is
// cheaper. (Kept out of `go` and `cost`, which a key runs both of: one copy of its code.)
[[gnu::hot, gnu::noinline]] Motion::Move Motion::cheapest(const From& from, int row,
                                                          int col) const {
    // From the right margin's pending wrap only a carriage return is sure to act alike.
    const int at = from.row >= 0 && from.col >= 0 ? from.row : from.wraprow;
    Move best{Kind::cup, cup.size(row, col)};
    auto consider = [&best](Kind kind, std::size_t cost) {
        if (cost < best.cost) best = {kind, cost};
    };
    if (at < 0 || !cr) return best;
    bool start = false, down = false;
    if (row == at) {
        start = true;
    } else if (row == at + 1 && cud1 && at != from.regionend && at != from.lastrow) {
        // (a line feed at the bottom of the scroll region or of the screen would scroll)
        start = down = true;
    }
    if (start) {
        const std::size_t startcost = down ? crdowncost : crcost;
        if (col == 0) return {down ? Kind::crdown : Kind::cr, startcost};
        if (cuf) consider(down ? Kind::crdowncuf : Kind::crcuf, startcost + cufby.size(col));
    }
    if (at == from.row && row == from.row) {
        if (col > from.col && cuf) consider(Kind::cuf, cufby.size(col - from.col));
        if (hpa) consider(Kind::hpa, hpato.size(col));
    }
    return best;
}

[[gnu::hot]] void Motion::go(Output& out, const From& from, int row, int col) const {
    switch (cheapest(from, row, col).kind) {
    case Kind::cr: out.put(cr); return;
    case Kind::crdown:
        out.put(cr);
        out.put(cud1);
        return;
    case Kind::crcuf:
        out.put(cr);
        cufby.put(out, col);
        return;
    case Kind::crdowncuf:
        out.put(cr);
        out.put(cud1);
        cufby.put(out, col);
        return;
    case Kind::cuf: cufby.put(out, col - from.col); return;
    case Kind::hpa: hpato.put(out, col); return;
    case Kind::cup: break;
    }
    cup.put(out, row, col);
}

std::string Motion::to(const From& from, int row, int col) const {
    std::string move;
    Output out(move);
    go(out, from, row, col);
    out.flush();
    return move;
}

[[gnu::hot]] std::size_t Motion::cost(const From& from, int row, int col) const {
    return cheapest(from, row, col).cost;
}

} // namespace terminal

// Cursor motion: the cheapest of the terminal's moves, costed from its strings.

#include "terminal/motion.h"

#include <cstring>

namespace terminal {

void Motion::setup(const Profile& profile, const Params& p) {
    params = &p;
    cup = profile.cup;
    cr = profile.cr;
    cud1 = profile.cud1;
    cuf = profile.cuf;
    hpa = profile.hpa;
    crcost = cr ? std::strlen(cr) : 0;
    crdowncost = cr && cud1 ? crcost + std::strlen(cud1) : 0;
}

// The moves tried: to the start of this row or the next and on along it, along the row,
// or to the place; the first of the cheapest wins, and the absolute move where none is
// cheaper.
Motion::Move Motion::cheapest(const From& from, int row, int col) const {
    // From the right margin's pending wrap only a carriage return is sure to act alike.
    const int at = from.row >= 0 && from.col >= 0 ? from.row : from.wraprow;
    Move best{Kind::cup, (*params)(cup, row, col).size()};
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
        if (cuf)
            consider(down ? Kind::crdowncuf : Kind::crcuf, startcost + (*params)(cuf, col).size());
    }
    if (at == from.row && row == from.row) {
        if (col > from.col && cuf) consider(Kind::cuf, (*params)(cuf, col - from.col).size());
        if (hpa) consider(Kind::hpa, (*params)(hpa, col).size());
    }
    return best;
}

std::string Motion::to(const From& from, int row, int col) const {
    const Params& param = *params;
    switch (cheapest(from, row, col).kind) {
    case Kind::cr: return cr;
    case Kind::crdown: return std::string(cr) + cud1;
    case Kind::crcuf: return cr + param(cuf, col);
    case Kind::crdowncuf: return std::string(cr) + cud1 + param(cuf, col);
    case Kind::cuf: return param(cuf, col - from.col);
    case Kind::hpa: return param(hpa, col);
    case Kind::cup: break;
    }
    return param(cup, row, col);
}

std::size_t Motion::cost(const From& from, int row, int col) const {
    return cheapest(from, row, col).cost;
}

} // namespace terminal

// Cursor motion: the cheapest of the terminal's moves, costed from its strings.

#include "terminal/motion.h"

#include <cstring>
#include <utility>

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
    for (auto& row : cupcost) row.fill(unknown);
    cuprow.fill(unknown);
    cupcol.fill(unknown);
    // Most terminals' cup is the row's part and the column's part put together, each of a
    // length of its own (decimal numbers, or one byte each): then a place's cost is worked
    // out from its row's and its column's, tried on a few places here.
    cupsum = cup != nullptr;
    if (cupsum) {
        cupbase = (*params)(cup, 0, 0).size();
        for (const auto& [r, c] : {std::pair{1, 1}, {8, 9}, {9, 10}, {24, 79}, {99, 99}})
            cupsum = cupsum && (*params)(cup, r, c).size() + cupbase ==
                                   (*params)(cup, r, 0).size() + (*params)(cup, 0, c).size();
    }
    cufcost.fill(unknown);
    hpacost.fill(unknown);
}

// The bytes of `cap` formatted with `a` and `b`, worked out once per set-up for the places
// and distances of the grid (`slot`), so that weighing moves formats no string.
std::size_t Motion::costof(short& slot, const char* cap, int a, int b) const {
    if (slot == unknown) slot = static_cast<short>((*params)(cap, a, b).size());
    return static_cast<std::size_t>(slot);
}

std::size_t Motion::cupbytes(int row, int col) const {
    if (row < 0 || col < 0 || row >= gridrows || col >= gridcols)
        return (*params)(cup, row, col).size();
    if (cupsum)
        return costof(cuprow[row], cup, row, 0) + costof(cupcol[col], cup, 0, col) - cupbase;
    return costof(cupcost[row][col], cup, row, col);
}

std::size_t Motion::cufbytes(int n) const {
    if (n < 0 || n > gridcols) return (*params)(cuf, n).size();
    return costof(cufcost[n], cuf, n, 0);
}

std::size_t Motion::hpabytes(int col) const {
    if (col < 0 || col > gridcols) return (*params)(hpa, col).size();
    return costof(hpacost[col], hpa, col, 0);
}

// The moves tried: to the start of this row or the next and on along it, along the row,
// or to the place; the first of the cheapest wins, and the absolute move where none is
// cheaper.
Motion::Move Motion::cheapest(const From& from, int row, int col) const {
    // From the right margin's pending wrap only a carriage return is sure to act alike.
    const int at = from.row >= 0 && from.col >= 0 ? from.row : from.wraprow;
    Move best{Kind::cup, cupbytes(row, col)};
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
        if (cuf) consider(down ? Kind::crdowncuf : Kind::crcuf, startcost + cufbytes(col));
    }
    if (at == from.row && row == from.row) {
        if (col > from.col && cuf) consider(Kind::cuf, cufbytes(col - from.col));
        if (hpa) consider(Kind::hpa, hpabytes(col));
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

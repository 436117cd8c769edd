// Row-move planning: the band of rows to move, and by how many, for the fewest bytes.

#include "terminal/rowmoves.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace terminal {

namespace {

constexpr int gridcols = 80, gridrows = 25;

std::size_t cellat(int row, int col) { return static_cast<std::size_t>(row * gridcols + col) * 2; }

// How many of the first `cols` cells of row `to` differ from row `from`: four cells at a
// time, each a 16-bit lane of a word whose top bit is set where the lane is not zero (and
// without a call for the count where the processor's own is not assumed).
int rowcost(const unsigned char* from, const unsigned char* to, int cols) {
    constexpr std::uint64_t low = 0x7fff7fff7fff7fffu, top = 0x8000800080008000u,
                            ones = 0x0001000100010001u;
    int n = 0, i = 0;
    for (; i + 8 <= cols * 2; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from + i, 8);
        std::memcpy(&b, to + i, 8);
        const std::uint64_t x = a ^ b;
        // The lanes' top bits moved to the bottom of each and summed into the top lane.
        if (x) n += static_cast<int>((((((x & low) + low) | x) & top) >> 15) * ones >> 48);
    }
    for (; i < cols * 2; i += 2) n += (from[i] != to[i]) | (from[i + 1] != to[i + 1]);
    return n;
}

// A row's bytes folded into one number, for finding rows that were moved whole.
std::uint64_t fingerprint(const unsigned char* row, std::size_t bytes) {
    std::uint64_t h = 14695981039346656037u;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, row + i, 8);
        h = (h ^ w) * 1099511628211u;
    }
    for (; i < bytes; ++i) h = (h ^ row[i]) * 1099511628211u;
    return h;
}

} // namespace

Shift planshift(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
                const RowMoves& can) {
    if (!can.scrollup && !can.scrolldown && !can.linemoves) return {};
    const int r = can.rows, c = can.cols;
    const std::size_t visible = static_cast<std::size_t>(c) * 2;
    bool right[gridrows];
    int wrong = 0;
    for (int row = 0; row < r; ++row) {
        const std::size_t at = cellat(row, 0);
        right[row] = !stale[row] && std::memcmp(shown + at, wanted + at, visible) == 0;
        wrong += !right[row];
    }
    // With one row to draw at most no shift pays: every shift brings in a row drawn in
    // full, and either that row is right as things are, or it is the one to draw.
    if (wrong <= 1) return {};
    std::uint64_t was[gridrows], now[gridrows];
    for (int row = 0; row < r; ++row) {
        const std::size_t at = cellat(row, 0);
        was[row] = fingerprint(shown + at, visible);
        now[row] = fingerprint(wanted + at, visible);
    }

    // Each shift that brings some rows where they are wanted, by how many; the best few
    // are then weighed cell by cell.
    struct Candidate {
        Shift shift;
        int moved = 0;
    };
    int lo[2 * gridrows], hi[2 * gridrows], moved[2 * gridrows] = {};
    for (int row = 0; row < r; ++row) {
        if (right[row]) continue;
        for (int from = 0; from < r; ++from) {
            if (was[from] != now[row] || from == row || stale[from]) continue;
            const int i = from - row + gridrows;
            if (moved[i]++ == 0) lo[i] = row;
            hi[i] = row;
        }
    }
    Candidate candidates[3];
    for (int by = 1 - r; by < r; ++by) {
        const int i = by + gridrows;
        if (moved[i] == 0 || (!can.linemoves && !(by > 0 ? can.scrollup : can.scrolldown)))
            continue;
        Candidate x{by > 0 ? Shift{lo[i], hi[i] + by, by} : Shift{lo[i] + by, hi[i], by}, moved[i]};
        for (Candidate& y : candidates)
            if (x.moved > y.moved) std::swap(x, y);
    }

    int before[gridrows]; // the cells each row needs drawn as things are; -1: not counted
    for (int& b : before) b = -1;
    auto cost = [&](int row) {
        if (before[row] < 0)
            before[row] = right[row] ? 0
                          : stale[row]
                              ? c
                              : rowcost(shown + cellat(row, 0), wanted + cellat(row, 0), c);
        return before[row];
    };
    Shift best;
    int bestgain = 0;
    for (const Candidate& x : candidates) {
        if (x.moved == 0) break;
        const Shift& s = x.shift;
        // No shift saves more than drawing its band costs.
        int most = 0;
        for (int row = s.top; row <= s.bottom; ++row) most += cost(row);
        if (most <= bestgain) continue;
        int gain = 0;
        for (int row = s.top; row <= s.bottom; ++row) {
            const int from = row + s.by;
            int after = c; // the rows the shift brings in are drawn in full
            if (from >= s.top && from <= s.bottom && !stale[from])
                after = was[from] == now[row] && std::memcmp(shown + cellat(from, 0),
                                                             wanted + cellat(row, 0), visible) == 0
                            ? 0
                            : rowcost(shown + cellat(from, 0), wanted + cellat(row, 0), c);
            gain += before[row] - after;
        }
        const bool region = s.top != can.regiontop || s.bottom != can.regionend;
        gain -= (s.by > 0 ? can.scrollup : can.scrolldown)
                    ? can.scrollcost + (region ? can.regioncost : 0)
                    : can.linemovecost;
        if (gain > bestgain) {
            bestgain = gain;
            best = s;
        }
    }
    return best;
}

} // namespace terminal

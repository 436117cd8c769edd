// Row-move planning: the band of rows to move, and by how many, for the fewest bytes.

#include "terminal/rowmoves.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace terminal {

namespace {

constexpr int gridcols = 80, gridrows = 25;

std::size_t cellat(int row, int col) { return static_cast<std::size_t>(row * gridcols + col) * 2; }

// How many of the first `cols` cells of row `to` differ from row `from`: eight cells at a
// time, each a 16-bit lane of a vector, the lanes that match counted lane by lane.
int rowcost(const unsigned char* from, const unsigned char* to, int cols) {
    using Lanes = short __attribute__((vector_size(16)));
    Lanes same{};
    int col = 0;
    for (; col + 8 <= cols; col += 8) {
        Lanes a, b;
        std::memcpy(&a, from + col * 2, sizeof a);
        std::memcpy(&b, to + col * 2, sizeof b);
        same -= a == b; // -1 in each lane that matches
    }
    int n = col;
    for (int lane = 0; lane < 8; ++lane) n -= same[lane];
    for (int i = col * 2; i < cols * 2; i += 2)
        n += (from[i] != to[i]) | (from[i + 1] != to[i + 1]);
    return n;
}

} // namespace

std::uint64_t fingerprint(const unsigned char* row, std::size_t bytes) {
    // Each word rotated in and multiplied through: a bit that differs in two words does not
    // cancel out, as it does where the words are only xored in and multiplied.
    constexpr std::uint64_t k = 0x517cc1b727220a95u;
    std::uint64_t h = bytes;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, row + i, 8);
        h = (((h << 5) | (h >> 59)) ^ w) * k;
    }
    for (; i < bytes; ++i) h = (((h << 5) | (h >> 59)) ^ row[i]) * k;
    return h ^ (h >> 32);
}

namespace {

// Weighs shifts against each other by the cells of the rows each leaves to draw.
class Weighing {
  public:
    // A shift with what each row of its band costs after it, in cells (-1: not counted
    // yet), the sum of those counted and how many are not, and the bytes of the move.
    struct Plan {
        Shift shift;
        int move = 0;
        int after[gridrows]; // for the rows of the band
        int counted = 0, open = 0;
    };

    Weighing(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
             const bool* right, const std::uint64_t* was, const std::uint64_t* now,
             const RowMoves& can)
        : shown(shown), wanted(wanted), stale(stale), was(was), now(now), can(can) {
        for (int row = 0; row < can.rows; ++row)
            before[row] = right[row] ? 0 : stale[row] ? can.cols : -1;
    }

    Plan plan(const Shift& s) const {
        Plan p;
        p.shift = s;
        const bool region = s.top != can.regiontop || s.bottom != can.regionend;
        p.move = (s.by > 0 ? can.scrollup : can.scrolldown)
                     ? can.scrollcost + (region ? can.regioncost : 0)
                     : can.linemovecost;
        for (int row = s.top; row <= s.bottom; ++row) {
            const int from = row + s.by;
            // The rows the shift brings in are drawn in full.
            const int after = from < s.top || from > s.bottom || stale[from] ? can.cols
                              : was[from] == now[row]                        ? 0
                                                                             : -1;
            p.after[row] = after;
            if (after < 0)
                ++p.open;
            else
                p.counted += after;
        }
        return p;
    }

    // Whether `x` gains more than `than`: the difference of their gains, bounded by the
    // rows not counted yet (each from one cell to the whole row), is narrowed one row at a
    // time until its sign is plain.
    bool gainsmore(Plan& x, Plan& than) {
        const int c = can.cols;
        int lo = than.move - x.move - x.counted + than.counted, hi = lo;
        lo += than.open - c * x.open;
        hi += c * than.open - x.open;
        // The rows of one band and not the other, as things are, each with its sign, while
        // `each` asks for more.
        auto befores = [&](auto each) {
            for (const auto& [in, out, sign] :
                 {std::tuple{&x.shift, &than.shift, 1}, std::tuple{&than.shift, &x.shift, -1}}) {
                for (int row = in->top; row <= in->bottom && row < out->top; ++row)
                    if (!each(row, sign)) return;
                for (int row = std::max(in->top, out->bottom + 1); row <= in->bottom; ++row)
                    if (!each(row, sign)) return;
            }
        };
        befores([&](int row, int sign) {
            if (before[row] >= 0) {
                lo += sign * before[row];
                hi += sign * before[row];
            } else {
                lo += sign > 0 ? 1 : -c;
                hi += sign > 0 ? c : -1;
            }
            return true;
        });
        const auto plain = [&] { return lo > 0 || hi <= 0; };
        // A row counted: its bounds give way to its cells.
        auto count = [&](int& cells, int from, int row, int sign) {
            cells = rowcost(shown + cellat(from, 0), wanted + cellat(row, 0), c);
            lo += sign * cells - (sign > 0 ? 1 : -c);
            hi += sign * cells - (sign > 0 ? c : -1);
        };
        if (!plain()) {
            befores([&](int row, int sign) {
                if (before[row] < 0) count(before[row], row, row, sign);
                return !plain();
            });
        }
        for (Plan* p : {&x, &than}) {
            const int sign = p == &x ? -1 : 1;
            for (int row = p->shift.top; row <= p->shift.bottom && p->open > 0 && !plain(); ++row) {
                if (p->after[row] >= 0) continue;
                count(p->after[row], row + p->shift.by, row, sign);
                --p->open;
                p->counted += p->after[row];
            }
        }
        return lo > 0;
    }

  private:
    const unsigned char *shown, *wanted;
    const bool* stale;
    const std::uint64_t *was, *now;
    const RowMoves& can;
    int before[gridrows]; // the cells each row needs drawn as things are; -1: not counted
};

} // namespace

Shift planshift(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
                const RowMoves& can) {
    std::uint64_t was[gridrows], now[gridrows];
    const std::size_t visible = static_cast<std::size_t>(can.cols) * 2;
    for (int row = 0; row < can.rows; ++row) {
        was[row] = fingerprint(shown + cellat(row, 0), visible);
        now[row] = fingerprint(wanted + cellat(row, 0), visible);
    }
    return planshift(shown, wanted, stale, was, now, can);
}

Shift planshift(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
                const std::uint64_t* was, const std::uint64_t* now, const RowMoves& can) {
    if (!can.scrollup && !can.scrolldown && !can.linemoves) return {};
    const int r = can.rows;
    bool right[gridrows];
    int wrong = 0;
    for (int row = 0; row < r; ++row) {
        right[row] = !stale[row] && was[row] == now[row];
        wrong += !right[row];
    }
    // With one row to draw at most no shift pays: every shift brings in a row drawn in
    // full, and either that row is right as things are, or it is the one to draw.
    if (wrong <= 1) return {};

    // The rows of `shown` by fingerprint, in a small open table: a set of rows for each.
    constexpr int slots = 64;
    std::uint64_t key[slots];
    std::uint32_t rowsof[slots] = {};
    auto slot = [&](std::uint64_t f) {
        unsigned i = static_cast<unsigned>(f >> 58);
        while (rowsof[i] != 0 && key[i] != f) i = (i + 1) & (slots - 1);
        return i;
    };
    for (int from = 0; from < r; ++from) {
        if (stale[from]) continue;
        const unsigned i = slot(was[from]);
        key[i] = was[from];
        rowsof[i] |= 1u << from;
    }
    // Each shift that brings some rows where they are wanted, by how many; the best few
    // are then weighed cell by cell.
    struct Candidate {
        Shift shift;
        int moved = 0;
    };
    int lo[2 * gridrows], hi[2 * gridrows], moved[2 * gridrows] = {};
    std::uint64_t used = 0; // the shifts with a row moved, bit `by` + `gridrows` for each
    for (int row = 0; row < r; ++row) {
        if (right[row]) continue;
        for (std::uint32_t from = rowsof[slot(now[row])] & ~(1u << row); from != 0;
             from &= from - 1) {
            const int i = __builtin_ctz(from) - row + gridrows;
            if (moved[i]++ == 0) {
                lo[i] = row;
                used |= std::uint64_t{1} << i;
            }
            hi[i] = row;
        }
    }
    Candidate candidates[3];
    for (; used != 0; used &= used - 1) {
        const int i = __builtin_ctzll(used), by = i - gridrows;
        if (!can.linemoves && !(by > 0 ? can.scrollup : can.scrolldown)) continue;
        Candidate x{by > 0 ? Shift{lo[i], hi[i] + by, by} : Shift{lo[i] + by, hi[i], by}, moved[i]};
        for (Candidate& y : candidates)
            if (x.moved > y.moved) std::swap(x, y);
    }

    // The gain of each shift is what drawing its band costs as things are, less what it
    // costs after the shift, less the move. The first that gains more than the best before
    // it (at first: no shift, no gain) takes its place. Each gain is a sum of rows' cells
    // that differ: only as many of those are counted as it takes to tell whether the shift
    // gains more, each known meanwhile to lie between one cell and the whole row.
    Weighing w(shown, wanted, stale, right, was, now, can);
    Weighing::Plan none;
    Weighing::Plan* best = &none;
    Weighing::Plan plans[3];
    for (int i = 0; i < 3 && candidates[i].moved > 0; ++i) {
        plans[i] = w.plan(candidates[i].shift);
        if (w.gainsmore(plans[i], *best)) best = &plans[i];
    }
    return best->shift;
}

} // namespace terminal

// Row-move planning: the band of rows to move, and by how many, for the fewest bytes.

#include "terminal/rowmoves.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace terminal {

namespace {

constexpr int gridcols = 80, gridrows = 25;

std::size_t cellat(int row, int col) { return static_cast<std::size_t>(row * gridcols + col) * 2; }

// How many of the first `cols` cells of row `to` differ from row `from`: eight cells at a
// time, each a 16-bit lane of a vector, the lanes that match counted lane by lane.
[[gnu::hot]] int rowcost(const unsigned char* from, const unsigned char* to, int cols) {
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

[[gnu::hot]] std::uint64_t fingerprint(const unsigned char* row, std::size_t bytes) {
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

// A set of rows: bit `row` for each.
using Rows = std::uint32_t;

// Rows `first` to `last` (none where `last` is before `first`).
Rows span(int first, int last) { return last < first ? 0 : (Rows{2} << last) - (Rows{1} << first); }

// How many rows `rows` holds, counted two bits at a time, then four, then eight: x86-64 has
// no instruction for it that every processor takes, and the library's count takes longer.
int count(Rows rows) {
    rows -= (rows >> 1) & 0x55555555u;
    rows = (rows & 0x33333333u) + ((rows >> 2) & 0x33333333u);
    return static_cast<int>((((rows + (rows >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

int lowest(Rows rows) { return std::countr_zero(rows); }

// Each row of `rows` moved by `by` rows: bit `row` of the result is bit `row` + `by`.
Rows shifted(Rows rows, int by) { return by > 0 ? rows >> by : rows << -by; }

// Weighs shifts against each other by the cells of the rows each leaves to draw.
class Weighing {
  public:
    // A shift with the rows of its band, those whose cells after the shift are not counted
    // yet, what the others cost after it (in cells), and the bytes of the move.
    struct Plan {
        Shift shift;
        int move = 0;
        Rows band = 0, open = 0;
        int counted = 0;
    };

    // `right`: the rows the terminal has as wanted; `stalerows`: those it does not have as
    // `shown` has them.
    Weighing(const unsigned char* shown, const unsigned char* wanted, Rows stalerows, Rows right,
             const std::uint64_t* was, const std::uint64_t* now, const RowMoves& can)
        : shown(shown), wanted(wanted), was(was), now(now), can(can), stalerows(stalerows),
          right(right), wrong(span(0, can.rows - 1) & ~right), unknown(wrong & ~stalerows) {
        for (Rows r = stalerows; r != 0; r &= r - 1) need[lowest(r)] = can.cols;
    }

    // The plan of `s`, whose rows that are not right and are brought where they are
    // wanted are `moved`.
    Plan plan(const Shift& s, Rows moved) const {
        Plan p;
        p.shift = s;
        const bool region = s.top != can.regiontop || s.bottom != can.regionend;
        p.move = (s.by > 0 ? can.scrollup : can.scrolldown)
                     ? can.scrollcost + (region ? can.regioncost : 0)
                     : can.linemovecost;
        p.band = span(s.top, s.bottom);
        // The rows the shift brings in, and those it brings from a stale row, are drawn in
        // full.
        const Rows in =
            s.by > 0 ? span(s.bottom - s.by + 1, s.bottom) : span(s.top, s.top - s.by - 1);
        const Rows kept = p.band & ~in, full = in | (kept & shifted(stalerows, s.by));
        // A right row may be brought onto a row like it too (a blank line onto a blank line).
        for (Rows r = kept & ~full & right; r != 0; r &= r - 1) {
            const int row = lowest(r);
            if (was[row + s.by] == now[row]) moved |= Rows{1} << row;
        }
        p.open = kept & ~full & ~moved;
        p.counted = can.cols * count(full);
        return p;
    }

    // Whether no shift can leave less to send than `p`: every shift costs a move and brings
    // in a row drawn in full, and `p` brings in that one row, with the cheapest move there
    // is, and leaves no other row to draw, in its band or outside it. Precondition: none of
    // the rows of `p` has been counted yet.
    bool leastcost(const Plan& p) const {
        const int cheapest = can.scrollcost < can.linemovecost ? can.scrollcost : can.linemovecost;
        return p.counted == can.cols && p.open == 0 && (wrong & ~p.band) == 0 && p.move <= cheapest;
    }

    // Whether `p`, which leaves no row to draw but those it brings in (see `leastcost`), costs
    // less than drawing the rows as things are: those rows counted only until they cost more.
    bool pays(const Plan& p) const {
        const int cost = p.move + p.counted;
        int n = 0;
        for (Rows r = wrong; r != 0 && n <= cost; r &= r - 1) {
            const int row = lowest(r);
            n += stalerows >> row & 1
                     ? can.cols
                     : rowcost(shown + cellat(row, 0), wanted + cellat(row, 0), can.cols);
        }
        return n > cost;
    }

    // Whether `x` gains more than `than`: the difference of their gains, bounded by the
    // rows not counted yet (each from one cell to the whole row), is narrowed one row at a
    // time until its sign is plain.
    bool gainsmore(Plan& x, Plan& than) {
        const int c = can.cols;
        // The rows of one band and not the other, as things are: the cells of those known,
        // and each of the others from one cell to the whole row; and so the rows whose cells
        // are not known yet in the gain of `x` (the rows of its band after the shift, those
        // of the other's as things are) and in that of `than`.
        const Rows xonly = x.band & ~than.band, thanonly = than.band & ~x.band;
        const int known = before(xonly) - before(thanonly);
        const int up = count(than.open | (xonly & unknown)),
                  down = count(x.open | (thanonly & unknown));
        int lo = than.move - x.move - x.counted + than.counted + known, hi = lo;
        lo += up - c * down;
        hi += c * up - down;
        const auto plain = [&] { return lo > 0 || hi <= 0; };
        // The rows of `rows` counted, each the cells of row + `by` of `shown` that differ from
        // the row of `wanted`, one at a time while the sign is not plain: their bounds give
        // way to their cells, which `take` is given. Returns the rows not counted.
        auto counts = [&](Rows rows, int by, int sign, auto take) {
            for (; rows != 0 && !plain(); rows &= rows - 1) {
                const int row = lowest(rows);
                const int n = rowcost(shown + cellat(row + by, 0), wanted + cellat(row, 0), c);
                take(row, n);
                lo += sign * n - (sign > 0 ? 1 : -c);
                hi += sign * n - (sign > 0 ? c : -1);
            }
            return rows;
        };
        const auto keep = [&](int row, int n) { need[row] = n; };
        const Rows xleft = counts(xonly & unknown, 0, 1, keep);
        const Rows thanleft = counts(thanonly & unknown, 0, -1, keep);
        unknown = (unknown & ~(xonly | thanonly)) | xleft | thanleft;
        for (Plan* p : {&x, &than})
            p->open = counts(p->open, p->shift.by, p == &x ? -1 : 1,
                             [&](int, int n) { p->counted += n; });
        return lo > 0;
    }

  private:
    // The cells the rows of `rows` whose cells are known need drawn as things are.
    int before(Rows rows) const {
        int n = 0;
        for (Rows r = rows & ~unknown & ~right; r != 0; r &= r - 1) n += need[lowest(r)];
        return n;
    }

    const unsigned char *shown, *wanted;
    const std::uint64_t *was, *now;
    const RowMoves& can;
    const Rows stalerows, right, wrong; // `wrong`: the rows that are not right
    // The rows, neither right nor stale, whose cells that differ are not counted yet, and
    // the cells each of the others but the right ones needs drawn as things are (a right
    // row needs none, a stale one all).
    Rows unknown;
    int need[gridrows];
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

[[gnu::hot]] Shift planshift(const unsigned char* shown, const unsigned char* wanted,
                             const bool* stale, const std::uint64_t* was, const std::uint64_t* now,
                             const RowMoves& can) {
    if (!can.scrollup && !can.scrolldown && !can.linemoves) return {};
    const int r = can.rows;
    // The stale rows and the right ones; and the others of `shown` by the top bits of their
    // fingerprints: a row with the same fingerprint as another is in its set, and most rows
    // in the set of one have it.
    constexpr int sets = 64;
    Rows rowsof[sets] = {};
    Rows stalerows = 0, right = 0;
    for (int row = 0; row < r; ++row) {
        if (stale[row]) {
            stalerows |= Rows{1} << row;
            continue;
        }
        right |= Rows{was[row] == now[row]} << row;
        rowsof[was[row] >> 58] |= Rows{1} << row;
    }
    const Rows wrong = span(0, r - 1) & ~right;
    // With one row to draw at most no shift pays: every shift brings in a row drawn in
    // full, and either that row is right as things are, or it is the one to draw.
    if ((wrong & (wrong - 1)) == 0) return {};

    // Each shift that brings some rows where they are wanted, with those rows (the rows to
    // draw as things are only), bit `by` + `gridrows` for each; the best few are then
    // weighed cell by cell.
    // (None comes from its own place: it is stale, in no set, or has another fingerprint.)
    Rows moved[2 * gridrows] = {};
    std::uint8_t many[2 * gridrows] = {}; // how many
    std::uint64_t used = 0;
    for (Rows rows = wrong; rows != 0; rows &= rows - 1) {
        const int row = lowest(rows);
        for (Rows from = rowsof[now[row] >> 58]; from != 0; from &= from - 1) {
            if (was[lowest(from)] != now[row]) continue;
            const int i = lowest(from) - row + gridrows;
            moved[i] |= Rows{1} << row;
            ++many[i];
            used |= std::uint64_t{1} << i;
        }
    }
    // The three that move most rows, the first of each count first: one moving more takes
    // the place of the first that moves fewer, which takes the place of the next, and so on.
    int candidates[3] = {}, most[3] = {};
    for (; used != 0; used &= used - 1) {
        int i = std::countr_zero(used), n = many[i];
        const int by = i - gridrows;
        if (n <= most[2] || (!can.linemoves && !(by > 0 ? can.scrollup : can.scrolldown))) continue;
        for (int k = 0; k < 3; ++k) {
            if (n > most[k]) {
                std::swap(n, most[k]);
                std::swap(i, candidates[k]);
            }
        }
    }

    // The gain of each shift is what drawing its band costs as things are, less what it
    // costs after the shift, less the move. The first that gains more than the best before
    // it (at first: no shift, no gain) takes its place. Each gain is a sum of rows' cells
    // that differ: only as many of those are counted as it takes to tell whether the shift
    // gains more, each known meanwhile to lie between one cell and the whole row.
    Weighing w(shown, wanted, stalerows, right, was, now, can);
    Weighing::Plan none;
    Weighing::Plan* best = &none;
    Weighing::Plan plans[3];
    for (int k = 0; k < 3 && most[k] > 0; ++k) {
        const Rows rows = moved[candidates[k]];
        const int by = candidates[k] - gridrows, lo = lowest(rows),
                  hi = 31 - std::countl_zero(rows);
        plans[k] = w.plan(by > 0 ? Shift{lo, hi + by, by} : Shift{lo + by, hi, by}, rows);
        // Where no shift can cost less than the first, none after it gains more than the
        // first, or than no shift where the first does not (ties go to the one before): the
        // first is taken where it pays.
        if (k == 0 && w.leastcost(plans[k])) return w.pays(plans[k]) ? plans[k].shift : Shift{};
        if (w.gainsmore(plans[k], *best)) best = &plans[k];
    }
    return best->shift;
}

} // namespace terminal

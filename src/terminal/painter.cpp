// The painter: the diff from `shown` to `wanted`, sending only what changed (what the painter's
// state means is stated in painter.h): rows moved as planned in rowmoves.cpp, the cursor
// moved as motion.cpp finds cheapest, then the cells, in runs where repeating is shorter.

#include "terminal/painter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <curses.h>
#include <term.h>

#include "pc/rows.h"
#include "terminal/glyphs.h"
#include "terminal/probe.h"
#include "terminal/signals.h"

namespace terminal {

namespace {

constexpr int gridcols = Painter::gridcols, gridrows = Painter::gridrows;

constexpr std::size_t cellat(int row, int col) {
    return static_cast<std::size_t>(row * gridcols + col) * 2;
}

constexpr std::size_t rowbytes = cellat(1, 0);

// The two bytes of the cell at `at` as one number, for comparing cells a load each.
std::uint16_t cellof(const unsigned char* at) {
    std::uint16_t c;
    std::memcpy(&c, at, 2);
    return c;
}

// Four cells from `at` as one number.
std::uint64_t fourcells(const unsigned char* at) {
    std::uint64_t c;
    std::memcpy(&c, at, 8);
    return c;
}

// The first column from `col` up to `end` whose cell differs between rows `a` and `b`, or
// `end`; and one past the last before `end`, down to `col`, or `col`: four cells at a time,
// for most of a row that is sent again is as the terminal shows it.
int firstdiffering(const unsigned char* a, const unsigned char* b, int col, int end) {
    while (col + 4 <= end && fourcells(a + 2 * col) == fourcells(b + 2 * col)) col += 4;
    while (col < end && cellof(a + 2 * col) == cellof(b + 2 * col)) ++col;
    return col;
}

int lastdiffering(const unsigned char* a, const unsigned char* b, int col, int end) {
    while (end - 4 >= col && fourcells(a + 2 * (end - 4)) == fourcells(b + 2 * (end - 4))) end -= 4;
    while (end > col && cellof(a + 2 * (end - 1)) == cellof(b + 2 * (end - 1))) --end;
    return end;
}

// One past the last column before `end` of row `a` whose cell is not `cell`, or 0.
int lastunlike(const unsigned char* a, std::uint16_t cell, int end) {
    const std::uint64_t four = cell * 0x0001000100010001u;
    while (end >= 4 && fourcells(a + 2 * (end - 4)) == four) end -= 4;
    while (end > 0 && cellof(a + 2 * (end - 1)) == cell) --end;
    return end;
}

// `s` without its padding ($<...>).
std::string unpadded(const char* s) {
    std::string r;
    for (; s && *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* close = std::strchr(s, '>');
            if (close) {
                s = close;
                continue;
            }
        }
        r.push_back(*s);
    }
    return r;
}

} // namespace

void Painter::setup(const Profile& profile) {
    term = &profile;
    flow.setup(probe::askable(*term)); // no question shows on one that takes no ECMA-48
    out.line().setup(out.descriptor());
    scrolling = pasting = false;
    looks.choose(*term);
    relook();
    compose(); // the image taken before, as it looks now (`show` composes only images anew)
    // On a UTF-8 terminal a glyph may come out wider than expected: with automatic margins
    // off the rest of its row piles up at the right margin rather than wrapping into the
    // next row (or scrolling the screen from the last), and the row stays its own.
    marginsoff = term->utf8 && term->am && term->rmam && term->smam;
    // Many terminals' sgr0 also leaves the line-drawing set.
    sgr0endsacs = term->rmacs && term->sgr0 &&
                  unpadded(term->sgr0).find(unpadded(term->rmacs)) != std::string::npos;
    acs = -1;
    params.forget();
    motion.setup(*term, params);
    knowmoves();
    el = Plain(term->el);
    repeatprev = repeatlast(*term);
    repeatsplits = repeatprev && !std::strstr(repeatprev, "%p1");
    ech.setup(term->ech, params, 0, gridcols + 1);
    rep.setup(term->rep, params, 0x20, 0x7F, gridcols + 1);
    repprev.setup(repeatprev, params, 0, 1, gridcols + 1);
    // What erasing n characters (ech) and moving n columns on (cuf) cost, for weighing an
    // erase inside a row.
    for (int n = 1; n <= gridcols; ++n) {
        erasecost[n] = term->ech ? ech.size(n) : 0;
        oncost[n] = motion.on(n);
    }
    knowruns();
}

void Painter::resize(int r, int c) {
    rows = r;
    cols = c;
    valid = false;
    for (int row = 0; row < gridrows; ++row) lookedprint[row] = print(looked + cellat(row, 0));
    compose();
}

// The fingerprint of a row of an image over the cells the terminal shows of it.
std::uint64_t Painter::print(const unsigned char* row) const {
    return fingerprint(row, static_cast<std::size_t>(cols < gridcols ? cols : gridcols) * 2);
}

// Takes `next` as the image, looking afresh only at the rows that are new: a row the last
// image had in the same place is left as it is, and one it had one row up or down, or as far
// as the row before it moved (the program scrolls whole rows), is moved there with the look,
// fingerprint and id it had. False: `next` is the image taken last (a key that changed
// nothing), and nothing is to be done.
[[gnu::hot]] bool Painter::take(const unsigned char* next) {
    int from[gridrows]; // where each row of `next` is in `image`; -1: nowhere near
    bool same = true;
    int by = 0; // where the row before came from, relative to its place
    for (int row = 0; row < gridrows; ++row) {
        const unsigned char* const now = next + cellat(row, 0);
        auto had = [&](int r) {
            return r >= 0 && r < gridrows && std::memcmp(image + cellat(r, 0), now, rowbytes) == 0;
        };
        int r = row + by;
        if (!had(r)) {
            r = -1;
            for (const int tried : {0, 1, -1}) {
                if (tried != by && had(row + tried)) {
                    r = row + tried;
                    by = tried;
                    break;
                }
            }
        }
        // Of two rows that change places the second is looked at afresh: each row then moves
        // before it is written over.
        if (r == row - 1 && row > 0 && from[row - 1] == row) r = -1;
        from[row] = r;
        same = same && r == row;
    }
    if (same) return false;
    for (int row = 0; row < gridrows;) {
        if (from[row] < 0 || from[row] == row) {
            ++row;
            continue;
        }
        const int shift = from[row] - row; // rows moved alike go at once
        int end = row + 1;
        while (end < gridrows && from[end] >= 0 && from[end] - end == shift) ++end;
        moverows(row, from[row], end - row);
        row = end;
    }
    for (int row = 0; row < gridrows; ++row) {
        if (from[row] >= 0) continue;
        const std::size_t at = cellat(row, 0);
        std::memcpy(image + at, next + at, rowbytes);
        looks.cells(next + at, looked + at, gridcols);
        lookedprint[row] = print(looked + at);
        lookedid[row] = ++nextid;
    }
    return true;
}

// Moves `n` rows of the image from row `from` to row `to`, with their look, fingerprints and
// ids.
[[gnu::hot]] void Painter::moverows(int to, int from, int n) {
    const std::size_t count = static_cast<std::size_t>(n);
    std::memmove(image + cellat(to, 0), image + cellat(from, 0), rowbytes * count);
    std::memmove(looked + cellat(to, 0), looked + cellat(from, 0), rowbytes * count);
    std::memmove(lookedprint + to, lookedprint + from, sizeof lookedprint[0] * count);
    std::memmove(lookedid + to, lookedid + from, sizeof lookedid[0] * count);
}

// Looks at every cell of `image` afresh, for a look newly chosen.
void Painter::relook() {
    looks.cells(image, looked, pc::screenbytes / 2);
    for (int row = 0; row < gridrows; ++row) {
        lookedprint[row] = print(looked + cellat(row, 0));
        lookedid[row] = ++nextid;
    }
}

// Makes `wanted` the view of `image` on a terminal of this size, each cell as it looks:
// `looked` itself where the terminal shows every row in its place, otherwise `view`.
[[gnu::hot]] void Painter::compose() {
    if (pc::gridrow(rows - 1, rows) == rows - 1) {
        wanted = looked;
        wantedprint = lookedprint;
        wantedid = lookedid;
        return;
    }
    for (int row = 0; row < gridrows; ++row) {
        const int from = pc::gridrow(row, rows);
        std::memcpy(view + cellat(row, 0), looked + cellat(from, 0), rowbytes);
        viewprint[row] = lookedprint[from];
        viewid[row] = lookedid[from];
    }
    wanted = view;
    wantedprint = viewprint;
    wantedid = viewid;
}

// Whether the terminal erases in the background set (bce) and its erasing of a row stops at
// the grid's edge: then a scroll, a clear and an erase to the end of a row leave blanks in
// a background of the PC's, which the painter can set.
bool Painter::erasing() const {
    return term->bce && looks.colours != Colours::none && cols <= gridcols;
}

// The attributes to send the cell at `at` of `wanted` in: a blank needs only its
// background, and keeps the text colour that is set.
unsigned char Painter::attrfor(std::size_t at) const {
    const unsigned char attr = wanted[at + 1];
    if (wanted[at] != ' ' || curattr < 0) return attr;
    return static_cast<unsigned char>((curattr & 0x0F) | (attr & 0x70));
}

// Before an erase that blanks `count` rows from `first`: sets the background most of their
// cells in `wanted` have; returns the attribute of a blank in it.
[[gnu::hot]] unsigned char Painter::erasein(int first, int count) {
    const unsigned char* const cells = wanted + cellat(first, 0);
    const std::size_t bytes = cellat(count, 0);
    int bg = (cells[1] >> 4) & 7;
    // The rows a scroll brings in are mostly in one background throughout: seen four cells
    // at a time, their backgrounds against the first's; only others are counted cell by cell.
    const unsigned char mask[2] = {0, 0x70};
    const std::uint64_t backgrounds = cellof(mask) * 0x0001000100010001u;
    const std::uint64_t first4 = cellof(cells) * 0x0001000100010001u & backgrounds;
    std::size_t at = 0;
    while (at < bytes && (fourcells(cells + at) & backgrounds) == first4) at += 8;
    if (at < bytes) {
        int n[8] = {};
        for (at = 1; at < bytes; at += 2) ++n[(cells[at] >> 4) & 7];
        bg = static_cast<int>(std::max_element(n, n + 8) - n);
    }
    setattr(static_cast<unsigned char>(bg << 4 | (curattr >= 0 ? curattr & 0x0F : 0x07)));
    return static_cast<unsigned char>(bg << 4 | 0x07);
}

// Takes `count` rows of `shown` from `first` as blanks in `attr`, as an erase left them.
[[gnu::hot]] void Painter::blanked(int first, int count, unsigned char attr) {
    for (int row = first; row < first + count; ++row) {
        for (int col = 0; col < gridcols; ++col) {
            shown[cellat(row, col)] = ' ';
            shown[cellat(row, col) + 1] = attr;
        }
        shownprint[row] = row > first ? shownprint[first] : print(shown + cellat(row, 0));
        shownid[row] = row > first ? shownid[first] : ++nextid;
        stale[row] = false;
    }
}

void Painter::repaint() {
    valid = false;
    flow.forget(Flow::Clock::now());
    paint(true);
}

// Where the cursor is, for choosing a move from there.
Motion::From Painter::here() const { return {currow, curcol, wraprow, regionend(), rows - 1}; }

void Painter::moveto(int row, int col) {
    if (row == currow && col == curcol) return;
    motion.go(out, here(), row, col);
    currow = row;
    curcol = col;
    wraprow = -1;
}

// Resets the attributes (sgr0), and with them the line-drawing set where sgr0 does that.
void Painter::reset() {
    out.put(term->sgr0);
    if (sgr0endsacs)
        acs = 0;
    else if (acs == 1)
        acs = -1;
}

// Precondition: curattr is -1 unless the terminal's attributes are those of curattr.
[[gnu::hot]] void Painter::setattr(unsigned char attr) {
    if (attr == curattr) return;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const int oldfg = curattr < 0 ? -1 : curattr & 0x0F;
    const int oldbg = curattr < 0 ? -1 : (curattr >> 4) & 0x07;
    switch (looks.colours) {
    case Colours::sixteen:
    case Colours::direct:
    case Colours::rgb:
        if (curattr < 0) reset();
        if (fg != oldfg) out.add(looks.setfg[fg]);
        if (bg != oldbg) out.add(looks.setbg[bg]);
        break;
    case Colours::eight: {
        const bool bright = fg & 8, wasbright = oldfg >= 0 && (oldfg & 8);
        if (curattr < 0 || (wasbright && !bright)) {
            reset();
            if (bright) out.put(term->bold);
            out.add(looks.setfg[fg]);
            out.add(looks.setbg[bg]);
            break;
        }
        if (bright && !wasbright) out.put(term->bold);
        if ((fg & 7) != (oldfg & 7)) out.add(looks.setfg[fg]);
        if (bg != oldbg) out.add(looks.setbg[bg]);
        break;
    }
    case Colours::none:
        reset();
        if (fg & 8) out.put(term->bold);
        if (bg != 0) out.put(term->rev);
        break;
    }
    curattr = attr;
}

// Sends the glyph of `ch` for the cell under the cursor, entering or leaving the
// line-drawing set where it goes out otherwise (a UTF-8 glyph outside it, where others go
// out in it).
[[gnu::hot]] void Painter::glyph(unsigned char ch) {
    const Look::Sent& sent = looks.sent[ch];
    if (!sent.goesin(acs)) {
        out.put(sent.in ? term->smacs : term->rmacs);
        acs = sent.in;
    }
    out.add(sent.bytes, sent.n);
}

[[gnu::hot]] void Painter::putcell(int row, int col, unsigned char ch, unsigned char attr) {
    const bool lastcell = row == rows - 1 && col == cols - 1;
    if (lastcell && term->am && !term->xenl && !(term->rmam && term->smam)) return;
    moveto(row, col);
    setattr(attr);
    const bool onecell = lastcell && term->am && !term->xenl && !marginsoff;
    if (onecell) out.put(term->rmam);
    glyph(ch);
    if (onecell) out.put(term->smam);
    ++curcol;
    if (curcol >= cols) currow = curcol = -1; // pending wrap: the position is unsure
}

[[gnu::hot]] void Painter::show(const unsigned char* next) {
    if (take(next)) compose();
    const Flow::Clock::time_point now = Flow::Clock::now();
    if (flow.busy(now) || !room(now) || !replaces())
        deferred = true;
    else
        paint(true);
}

void Painter::defer(const unsigned char* next) {
    if (take(next)) compose();
    deferred = true;
}

void Painter::catchup() {
    const Flow::Clock::time_point now = Flow::Clock::now();
    if (deferred && !flow.busy(now) && room(now) && replaces())
        paint(true);
    else if (!marks.empty())
        pace(now);
}

// `timeleft` while behind.
int Painter::waitleft() {
    const Flow::Clock::time_point now = Flow::Clock::now();
    const bool busy = deferred && flow.busy(now);
    int wait = busy ? flow.timeleft(now) : -1;
    // The line's room holds back the frame in progress, and an image kept back for it alone.
    if (!marks.empty() || (deferred && !busy)) {
        const int ms = untilroom(now);
        if (ms >= 0) wait = wait < 0 ? ms : std::min(wait, ms);
    }
    return wait;
}

void Painter::confirm() {
    withdraw(); // drawn again below, in what is chosen now
    confirmmodes();
    knowmoves(); // its scroll down may have been found to fill in its own background
    const std::array<PlainGlyph, 256> before = looks.glyphs;
    const bool recoloured = looks.choose(*term);
    knowruns(); // the glyphs' bytes may have changed
    relook();
    compose();                     // the cells as they look now
    if (!valid || cleared) return; // nothing shown that the next image does not draw
    if (recoloured) {
        valid = false; // all of it in the new colours
        deferred = true;
        return;
    }
    // The rows that show a glyph now chosen otherwise are drawn again.
    const int r = rows < gridrows ? rows : gridrows;
    for (int row = 0; row < r; ++row) {
        for (int col = 0; col < gridcols && !stale[row]; ++col) {
            const unsigned char ch = shown[cellat(row, col)];
            const PlainGlyph &was = before[ch], &now = looks.glyphs[ch];
            stale[row] = was.unicode != now.unicode || was.glyph != now.glyph ||
                         was.alternate != now.alternate;
        }
        // So are the cells that look otherwise now (where glyphs that looked alike no longer
        // do).
        const std::size_t at = cellat(row, 0);
        deferred = deferred || stale[row] || std::memcmp(shown + at, wanted + at, cellat(1, 0));
    }
}

void Painter::query(const std::string& bytes, const std::vector<Question>& asked) {
    complete();
    out.add(bytes);
    out.flush();
    for (const Question& q : asked) flow.asked(q, Flow::Clock::now());
    currow = curcol = wraprow = curattr = acs = -1;
}

// Brings the terminal from `shown` to `wanted`: rows moved by the scroll that saves the
// most, then the cells that still differ. With `ask`, a frame that took any bytes is
// followed by the question whose answer says the terminal has processed it.
[[gnu::hot]] void Painter::paint(bool ask) {
    withdraw(); // what of the frame before has not gone out yet gives way to this one
    deferred = false;
    const bool pacing = out.line().known();
    const int r = rows < gridrows ? rows : gridrows;
    if (!valid) {
        resetstate();
        // Cleared in the background most of the image has, where the terminal erases so.
        const bool blanks = erasing() && rows <= gridrows;
        for (bool& s : stale) s = true;
        const unsigned char blank = blanks ? erasein(0, r) : 0;
        out.put(term->clear);
        if (blanks) blanked(0, r, blank);
        currow = curcol = wraprow = -1;
    } else if (const Shift s = planshift(shown, wanted, stale, shownprint, wantedprint, rowmoves());
               s.by != 0) {
        shiftrows(s);
    }
    if (pacing) {
        std::memcpy(before, shown, pc::screenbytes);
        std::memcpy(beforestale, stale, sizeof stale);
        mark(-1);
    }
    // A row of the same id is the same; one of another id but the same fingerprint is drawn
    // only where its bytes differ even so.
    const std::size_t visible = static_cast<std::size_t>(cols < gridcols ? cols : gridcols) * 2;
    for (int row = 0; row < r; ++row) {
        const std::size_t at = cellat(row, 0);
        if (stale[row] || (shownid[row] != wantedid[row] &&
                           (shownprint[row] != wantedprint[row] ||
                            std::memcmp(shown + at, wanted + at, visible) != 0))) {
            paintrow(row);
            if (pacing) mark(row);
        }
        stale[row] = false;
    }
    // A row of the same id holds the same cells already (the rows moved were moved in
    // `shown` as on the terminal).
    for (int row = 0; row < gridrows; ++row) {
        if (shownid[row] == 0 || shownid[row] != wantedid[row])
            std::memcpy(shown + cellat(row, 0), wanted + cellat(row, 0), rowbytes);
        shownprint[row] = wantedprint[row];
        shownid[row] = wantedid[row];
    }
    valid = true;
    cleared = false;
    askafter = ask;
    if (pacing)
        pace(Flow::Clock::now());
    else
        complete();
}

// What the terminal can do to move rows (worked out at set-up and as its profile is
// confirmed: see `knowmoves`), and where it stands.
RowMoves Painter::rowmoves() const {
    RowMoves can = moves;
    can.regiontop = regiontop;
    can.regionend = regionend();
    can.rows = rows < gridrows ? rows : gridrows;
    can.cols = cols < gridcols ? cols : gridcols;
    return can;
}

// Works out what the terminal can do to move rows, for its profile as confirmed now.
void Painter::knowmoves() {
    moves.scrollup = term->csr && (term->ind || term->indn);
    const auto [many, one] = downmoves();
    moves.scrolldown = term->csr && (many || one);
    moves.linemoves = (term->il || term->il1) && (term->dl || term->dl1);
}

// How rows are brought in at the top of a band in a scroll region: several at once and one
// at a time (either may be null). Where the terminal fills what its scroll-down by a count
// brings in with its own background (`plainscrolldown`), lines are inserted at the band's
// top instead, which moves the same rows; or it goes down one row at a time.
std::pair<const char*, const char*> Painter::downmoves() const {
    if (!term->confirmed.plainscrolldown) return {term->rin, term->ri};
    if (term->il || term->il1) return {term->il, term->il1};
    return {nullptr, term->ri};
}

int Painter::regionend() const { return regionbottom >= 0 ? regionbottom : rows - 1; }

// Moves the rows of band `s` on the terminal and in `shown`, with a scroll region where
// the terminal has one, otherwise by deleting and inserting lines. The rows brought in are
// left to be drawn in full (the terminal's blank is not the PC's), or where it erases in
// the background set they are blanks in the one most of their cells want.
[[gnu::hot]] void Painter::shiftrows(const Shift& s) {
    const int n = s.by > 0 ? s.by : -s.by;
    const int first = s.by > 0 ? s.bottom - n + 1 : s.top; // the first row brought in
    // The terminal blanks the rows it brings in across its whole width, in the current
    // background where it erases so (bce): outside the grid that must be its own.
    const bool blanks = erasing();
    if (term->bce && !blanks) {
        reset();
        curattr = -1;
    }
    const unsigned char blank = blanks ? erasein(first, n) : 0;
    auto repeat = [&](const char* many, const char* one) {
        if (many && (n > 1 || !one)) {
            out.put(params(many, n).c_str());
        } else {
            for (int i = 0; i < n; ++i) out.put(one);
        }
    };
    const auto [downmany, downone] = downmoves();
    if (s.by > 0 ? moves.scrollup : moves.scrolldown) {
        if (s.top != regiontop || s.bottom != regionend()) {
            out.put(params(term->csr, s.top, s.bottom).c_str());
            regiontop = s.top;
            regionbottom = s.bottom;
            currow = curcol = wraprow = -1; // setting the region homes the cursor
        }
        if (s.by > 0) {
            moveto(s.bottom, 0);
            repeat(term->indn, term->ind);
        } else {
            moveto(s.top, 0);
            repeat(downmany, downone);
        }
    } else {
        moveto(s.by > 0 ? s.top : s.bottom - n + 1, 0);
        repeat(term->dl, term->dl1);
        currow = curcol = -1;
        moveto(s.by > 0 ? s.bottom - n + 1 : s.top, 0);
        repeat(term->il, term->il1);
        currow = curcol = -1;
    }

    // The same in `shown`.
    const std::size_t rowbytes = cellat(1, 0);
    const int keep = s.bottom - s.top + 1 - n;
    const int to = s.by > 0 ? s.top : s.top + n, from = s.by > 0 ? s.top + n : s.top;
    std::memmove(shown + cellat(to, 0), shown + cellat(from, 0), rowbytes * keep);
    std::memmove(stale + to, stale + from, sizeof stale[0] * static_cast<std::size_t>(keep));
    std::memmove(shownprint + to, shownprint + from,
                 sizeof shownprint[0] * static_cast<std::size_t>(keep));
    std::memmove(shownid + to, shownid + from, sizeof shownid[0] * static_cast<std::size_t>(keep));
    // The rows brought in: blanks in `blank` where the terminal erases so, otherwise stale.
    if (blanks) {
        blanked(first, n, blank);
        return;
    }
    for (int row = first; row < first + n; ++row) {
        stale[row] = true;
        shownid[row] = 0; // what `shown` has there is not the terminal's
    }
}

// Puts back what the painter relies on, whatever it believes the terminal has (another
// program, a resize or a stop may have changed it): scrolling over the whole screen, no
// attributes, the line-drawing set left, and automatic margins off where it keeps them off,
// otherwise on where it turns them off.
void Painter::resetstate() {
    if (term->csr) out.put(params(term->csr, 0, rows - 1).c_str());
    regiontop = 0;
    regionbottom = -1;
    currow = curcol = wraprow = -1;
    out.put(term->sgr0);
    curattr = -1;
    out.put(term->rmacs);
    acs = 0;
    if (marginsoff)
        out.put(term->rmam);
    else if (term->am && !term->xenl && term->rmam && term->smam)
        out.put(term->smam);
}

// Whether the cell at `at`, which the terminal already shows, can be sent again as one
// byte in the current attributes: a printable ASCII character or a blank.
bool Painter::reusable(std::size_t at) const {
    const unsigned char ch = wanted[at];
    return curattr >= 0 && curattr == attrfor(at) && ch >= 0x20 && ch < 0x7F;
}

void Painter::paintcell(int row, int col) {
    const std::size_t at = cellat(row, col);
    putcell(row, col, wanted[at], attrfor(at));
    if (col == cols - 1 && term->am && term->xenl) wraprow = row;
}

// Whether the terminal erases characters (ech) in the background set: then a run of blanks
// may go out erased.
bool Painter::erasesblanks() const { return term->ech && erasing(); }

// Whether the terminal has rep and has shown that it repeats (see `repeatable`).
bool Painter::repeats() const { return term->rep && term->confirmed.rep; }

// Whether the terminal has shown that it repeats the glyph of `ch` (rep): any ASCII one
// (where the line-drawing set is known to be off, if it may be on), and any other that goes
// out in UTF-8 where it has repeated a box-drawing glyph. Many terminals whose entries have
// rep do not repeat at all (they drop the sequence): only one that has shown it does gets
// it.
bool Painter::repeatable(unsigned char ch) const {
    if (!repeats()) return false;
    if (ch >= 0x20 && ch < 0x7F) return (term->utf8 && !looks.alternates) || acs == 0;
    return looks.glyphs[ch].unicode && term->confirmed.repglyphs && repeatprev;
}

// The bytes of `n` cells of `ch`: sent one by one, or (with `repeated`) as a repeat.
[[gnu::hot]] std::size_t Painter::runcost(unsigned char ch, int n, bool repeated) const {
    const std::size_t glyph = looks.sent[ch].n;
    if (!repeated) return glyph * static_cast<std::size_t>(n);
    // An ASCII character's rep is weighed as it is, unless it is the character and then the
    // repeat of the one before (`repeatsplits`): then as that, like any other glyph.
    const bool own = ch >= 0x20 && ch < 0x7F && !repeatsplits;
    return own ? rep.size(ch, n) : glyph + repprev.size(0, n);
}

// Works out `runfrom` from what the terminal's repeat and erase cost against each glyph's
// bytes, so that `weigh` is asked only of runs that can be long enough; whether the terminal
// repeats or erases in the background set at all is still `weigh`'s to say.
void Painter::knowruns() {
    for (int b = 0; b < 256; ++b) {
        const auto ch = static_cast<unsigned char>(b);
        const bool repeated = term->rep && ((ch >= 0x20 && ch < 0x7F) || repeatprev);
        const bool erased = ch == ' ' && term->ech;
        // (One cell is no run: no erase is shorter than the one byte of a blank.)
        int n = 2;
        for (; n <= gridcols; ++n) {
            const std::size_t plain = runcost(ch, n, false);
            if ((repeated && runcost(ch, n, true) < plain) || (erased && erasecost[n] < plain))
                break;
        }
        runfrom[ch] = static_cast<unsigned char>(n <= gridcols ? n : 0xFF);
    }
}

// Whether the cell `at`, in column `col` of a row of `wanted`, may begin a run up to `end` that
// `weigh` sends otherwise than alone: the cell after it (most often not) and the last of
// the shortest such run are like it.
bool Painter::mayrun(const unsigned char* at, int col, int end) const {
    if (col + 1 >= end || cellof(at + 2) != cellof(at)) return false;
    const int n = runfrom[at[0]];
    return col + n <= end && cellof(at + 2 * (n - 1)) == cellof(at);
}

// How many cells from `col` up to `end` in row `row` of `wanted` look like the cell at
// `col`, where the terminal can repeat its glyph; the run stops short of the terminal's
// last two columns: repeating into the last would wrap, and a repeat that leaves the cursor
// on the last column makes some terminals that do repeat (libvterm 0.1) wrap the next
// character early.
[[gnu::hot]] int Painter::run(int row, int col, int end) const {
    const std::size_t at = cellat(row, col);
    if (!repeatable(wanted[at])) return 1;
    if (end > cols - 2) end = cols - 2;
    int n = 1;
    while (col + n < end && std::memcmp(wanted + cellat(row, col + n), wanted + at, 2) == 0) ++n;
    return n;
}

// How the cell at `col` of row `row` of `wanted` goes out shortest: with the run of cells
// like it from there up to `end`, as its glyph repeated or, for blanks where the terminal
// erases in the background set, erased (ech), where that is shorter; otherwise alone.
[[gnu::hot]] Painter::Send Painter::weigh(int row, int col, int end) const {
    if (!mayrun(wanted + cellat(row, col), col, end)) return {Send::alone, 1};
    const std::size_t at = cellat(row, col);
    const unsigned char ch = wanted[at];
    // (No erase is shorter than as many blanks as the erase of one takes bytes.)
    const bool erasable = ch == ' ' && erasesblanks() && col + static_cast<int>(erasecost[1]) < end;
    if (!erasable && !repeatable(ch)) return {Send::alone, 1};
    const int n = run(row, col, end);
    std::size_t best = runcost(ch, n, false);
    const bool repeat = n > 1 && runcost(ch, n, true) < best;
    if (repeat) best = runcost(ch, n, true);
    if (erasable) {
        int blanks = 1;
        while (col + blanks < end &&
               std::memcmp(wanted + cellat(row, col + blanks), wanted + at, 2) == 0)
            ++blanks;
        // The erase leaves the cursor where it was: what follows the blanks needs a move.
        const std::size_t erase = erasecost[blanks] + (col + blanks < end ? oncost[blanks] : 0);
        if (erase < (blanks == n ? best : runcost(ch, blanks, false))) return {Send::erase, blanks};
    }
    if (repeat) return {Send::repeat, n};
    return {Send::alone, 1};
}

// Sends the cell at `col` of row `row` of `wanted`, or the run of cells like it from there
// up to `end`, as `weigh` finds shortest; returns how many cells went out.
int Painter::sendrun(int row, int col, int end) {
    const std::size_t at = cellat(row, col);
    const unsigned char ch = wanted[at];
    const Send send = weigh(row, col, end);
    if (send.how == Send::alone) {
        paintcell(row, col);
        return 1;
    }
    moveto(row, col);
    setattr(attrfor(at));
    if (send.how == Send::erase) {
        ech.put(out, send.n);
        return send.n;
    }
    if (ch >= 0x20 && ch < 0x7F) {
        rep.put(out, ch, send.n);
    } else {
        glyph(ch);
        repprev.put(out, 0, send.n);
    }
    curcol += send.n;
    return send.n;
}

// Erases row `row` from `col` (el), where that is shorter than sending the cells up to
// `last`. Precondition: the terminal has el and erases in the background set (`erasing`),
// and from `col` to its end the row of `wanted` is blanks alike.
[[gnu::hot]] bool Painter::erasetail(int row, int col, int last) {
    const std::size_t at = cellat(row, col);
    const int n = last - col, repeated = std::min(n, cols - 2 - col); // see `run`
    std::size_t send = runcost(' ', n, false);
    if (repeated > 1 && repeatable(' ')) send = std::min(send, runcost(' ', repeated, true));
    if (el.size() >= send) return false;
    moveto(row, col);
    setattr(attrfor(at));
    out.put(el);
    return true;
}

// Whether the cells of row `row` from `start` up to `col`, which the terminal already
// shows, are better written again than moved over: from the cursor where it is `along` the
// row at `start`, otherwise from the row's start (`start` 0). (Inline: called for most gaps
// in a row, and within `sendplain` always along the row.)
inline bool Painter::rewrites(int row, int start, int col, bool along) const {
    const std::size_t rewrite =
        (along ? 0 : motion.cost(here(), row, 0)) + static_cast<std::size_t>(col - start);
    // Two bytes at most are written even where a move is as short: the shortest there is,
    // cr and cud1 ("\r\n"). No move to a column past the first is shorter than `least`.
    if (rewrite > 2 && (col == 0 || rewrite >= motion.least()) &&
        rewrite >= motion.cost(here(), row, col))
        return false;
    for (int k = start; k < col; ++k)
        if (!reusable(cellat(row, k))) return false;
    return true;
}

// Sends what row `row` of `wanted` needs: the cells that differ, and the cells between them
// where sending them is cheaper than moving over them.
[[gnu::hot]] void Painter::paintrow(int row) {
    const int c = cols < gridcols ? cols : gridcols;
    const unsigned char* const want = wanted + cellat(row, 0);
    const unsigned char* const has = shown + cellat(row, 0);
    const bool redrawn = stale[row];
    // One past the last cell that differs.
    const int last = redrawn ? c : lastdiffering(want, has, 0, c);
    // Where the blanks alike that end the row begin, where the terminal can erase them in
    // the background set (see `erasetail`); elsewhere they are cells like any other.
    int tail = c;
    if (term->el && erasing()) {
        const unsigned char blank[2] = {' ', want[2 * (c - 1) + 1]};
        tail = lastunlike(want, cellof(blank), c);
    }
    int col = 0;
    while (col < last) {
        if (!redrawn) col = firstdiffering(want, has, col, last); // (last - 1 differs)
        if (col >= tail && erasetail(row, col, last)) break;
        int from = col;
        if (currow != row || curcol != col) {
            // Write the cells before this one again rather than move, where that is shorter.
            const bool along = currow == row && curcol >= 0 && curcol < col;
            const int start = along ? curcol : 0;
            if (rewrites(row, start, col, along)) from = start;
        }
        // The plain cells from here at once; from the blanks that end the row on, each
        // cell that differs is first weighed for an erase of the rest (`erasetail`).
        if (currow == row && curcol == from)
            from = sendplain(row, from, col, std::max(tail, col + 1), last);
        // The rest of the cells written again, and the one that differs after them.
        while (from <= col) from += sendrun(row, from, last);
        col = from;
    }
}

// Sends the cells of row `row` of `wanted` from `col`, where the cursor is, for as long as
// each goes out as its glyph's bytes alone, as `sendrun` would send it up to `last`: in the
// attributes set, in the line-drawing set as it stands, not in the terminal's last column,
// and where cells like it follow, neither repeated nor erased. From `differing` on, the
// cells the terminal already shows up to the next that differs (which becomes `differing`)
// are written again or moved over, as `paintrow` would do; the cells stop where none
// differs before `end`, and at `end`. Returns the column after the last sent.
[[gnu::hot]] int Painter::sendplain(int row, int col, int& differing, int end, int last) {
    if (curattr < 0) return col;
    if (end > cols - 1) end = cols - 1;
    int shownfrom = stale[row] ? end : differing; // where a cell the terminal shows stops
    const unsigned char* const want = wanted + cellat(row, 0);
    const unsigned char* const has = shown + cellat(row, 0);
    const int attr = curattr, in = acs;
    // Whether cells alike may go out otherwise than one by one (see `weigh`): blanks where
    // the terminal erases or repeats, other cells only where it repeats.
    const bool repeating = repeats(), blankruns = repeating || erasesblanks();
    char bytes[gridcols * 4];
    std::size_t n = 0;
    int k = col;
    for (; k < end; ++k) {
        const unsigned char* const at = want + 2 * k;
        const unsigned char ch = at[0];
        if (k >= shownfrom && cellof(at) == cellof(has + 2 * k)) {
            const int next = firstdiffering(want, has, k + 1, end);
            if (next >= end) break;
            curcol = k;
            differing = shownfrom = next;
            if (!rewrites(row, k, next, true)) {
                out.add(bytes, n);
                n = 0;
                moveto(row, next);
                k = next - 1;
                continue;
            }
        }
        // (See `attrfor`: a blank goes out in the text colour set.)
        if (at[1] != attr && (ch != ' ' || ((at[1] ^ attr) & 0x70) != 0)) break;
        const Look::Sent& sent = looks.sent[ch];
        if (!sent.goesin(in)) break;
        if (mayrun(at, k, last) && (ch == ' ' ? blankruns : repeating) &&
            weigh(row, k, last).how != Send::alone)
            break;
        std::memcpy(bytes + n, sent.bytes, 4);
        n += sent.n;
    }
    out.add(bytes, n);
    curcol = k;
    return k;
}

// The program's screen is blank (in 07h), the terminal's in its own blank: every row is
// stale until drawn.
void Painter::clear() {
    withdraw();
    deferred = false;
    resetstate();
    out.put(term->clear);
    currow = curcol = 0;
    out.flush();
    for (std::size_t i = 0; i < pc::screenbytes; i += 2) {
        image[i] = ' ';
        image[i + 1] = 0x07;
    }
    std::memcpy(looked, image, pc::screenbytes); // a blank in 07h looks as it is
    const std::uint64_t blank = print(looked), id = ++nextid;
    for (int row = 0; row < gridrows; ++row) {
        lookedprint[row] = blank;
        lookedid[row] = id;
    }
    compose();
    for (bool& s : stale) s = true;
    valid = true;
    cleared = true;
}

} // namespace terminal

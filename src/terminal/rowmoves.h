#pragma once

// Row-move planning: the band of rows to move on the terminal, and by how many rows, that
// turns what it shows into what is wanted for fewer bytes than drawing those rows again.

#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

namespace terminal {

// A band of rows [top, bottom] whose contents move up by `by` rows (down when negative);
// `by` 0: nothing moves.
struct Shift {
    int top = 0, bottom = -1, by = 0;
    bool operator==(const Shift&) const = default;
};

// How the terminal can move rows and what that costs it, and where it stands.
struct RowMoves {
    bool scrollup = false;            // a scroll region and ind or indn
    bool scrolldown = false;          // a scroll region and ri or rin
    bool linemoves = false;           // lines inserted and deleted (il or il1, dl or dl1)
    int regiontop = 0, regionend = 0; // the scroll region set now
    int rows = 0, cols = 0;           // the rows and columns of the grid the terminal shows
    // What a move itself costs, in bytes, weighed against the cells it saves drawing (a
    // cell counted as one byte: a glyph of the document's ASCII text in the attributes set
    // already; one that needs UTF-8 or a colour change costs more, so that drawing looks
    // cheaper than it is and a move is taken only where it clearly pays). The numbers are
    // xterm-256color's bytes, worked out from its terminfo strings, with a few bytes to
    // spare; they are not worked out from each terminal's own strings, as the cursor moves
    // of motion.cpp are.
    // - scrollcost 12: the cursor moved to the band's edge, at most cup to a two-digit row, 7
    //   bytes ("\x1b[24;1H"), then ind, 1 ("\n"), or ri, 2 ("\x1bM"): 8 or 9; indn and rin for
    //   several rows at once, 4 ("\x1b[3S").
    // - regioncost 8: csr for a band other than the region set now, 7 bytes ("\x1b[2;24r");
    //   it homes the cursor, whose move to the band's edge scrollcost counts.
    // - linemovecost 24: where there is no scroll region (ansi), dl1 and il1 after a cursor
    //   move each: 7 + 3 ("\x1b[M") + 7 + 3 ("\x1b[L") = 20 bytes; dl and il for several
    //   rows, 4 each ("\x1b[3M").
    int scrollcost = 12, regioncost = 8, linemovecost = 24;
};

// A row's bytes folded into one number: rows moved whole keep theirs, so the painter keeps
// each row's from one frame to the next and compares numbers, not bytes, to find them.
// Rows with different numbers differ; rows with the same one almost surely do not.
std::uint64_t fingerprint(const unsigned char* row, std::size_t bytes);

// The shift, if any, that brings most rows of `shown` where `wanted` has them, for fewer
// bytes than drawing them. Rows marked `stale` are not on the terminal as `shown` has
// them. `shown` and `wanted` are screen images, `stale` has a flag for each of `can.rows`
// rows, and `was` and `now` the fingerprints of the rows of `shown` and `wanted` over their
// first `can.cols` cells; the program moves rows whole, so moved rows are found by those.
Shift planshift(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
                const std::uint64_t* was, const std::uint64_t* now, const RowMoves& can);
// The same, the fingerprints worked out here.
Shift planshift(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
                const RowMoves& can);

} // namespace terminal

#pragma once

// Row-move planning: the band of rows to move on the terminal, and by how many rows, that
// turns what it shows into what is wanted for fewer bytes than drawing those rows again.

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
    // What a move itself costs, in bytes, roughly: a scroll with a cursor move, setting a
    // scroll region besides, and deleting and inserting lines.
    int scrollcost = 12, regioncost = 8, linemovecost = 24;
};

// The shift, if any, that brings most rows of `shown` where `wanted` has them, for fewer
// bytes than drawing them. Rows marked `stale` are not on the terminal as `shown` has
// them. `shown` and `wanted` are screen images, `stale` has a flag for each of `can.rows`
// rows; the program moves rows whole, so moved rows are found by their bytes.
Shift planshift(const unsigned char* shown, const unsigned char* wanted, const bool* stale,
                const RowMoves& can);

} // namespace terminal

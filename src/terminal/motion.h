#pragma once

// Cursor motion: the cheapest of the terminal's own moves from where the cursor is to a
// place, each kind of move costed from the profile's strings: its bytes with the numbers in
// them, worked out for each move (ncurses's lib_mvcur.c costs them in time at the line's
// speed; here every byte counts alike), so that no fixed number stands for any terminal's.

#include <cstddef>
#include <string>

#include "terminal/form.h"
#include "terminal/output.h"
#include "terminal/params.h"
#include "terminal/profile.h"

namespace terminal {

class Motion {
  public:
    // Where the cursor is, as far as it is known.
    struct From {
        int row = -1, col = -1; // -1: unknown
        int wraprow = -1;       // the row the cursor waits at the right margin of, or -1
        int regionend = 0;      // the bottom row of the scroll region
        int lastrow = 0;        // the bottom row of the screen
    };

    // Takes the profile's moves and works out what each costs. Precondition: `params`
    // outlives this object.
    void setup(const Profile& profile, const Params& params);
    // Sends the cheapest move from `from` to (row, col).
    void go(Output& out, const From& from, int row, int col) const;
    // That move, as a terminfo string.
    std::string to(const From& from, int row, int col) const;
    // What that move costs, in bytes.
    std::size_t cost(const From& from, int row, int col) const;
    // What moving `n` columns on along the row costs (cuf); a row's width where the terminal
    // cannot.
    std::size_t on(int n) const { return cuf ? cufby.size(n) : gridcols; }
    // What any move to a column other than the first costs at least (0: not known).
    std::size_t least() const { return fewest; }

  private:
    enum class Kind { cup, cr, crdown, crcuf, crdowncuf, cuf, hpa };
    struct Move {
        Kind kind = Kind::cup;
        std::size_t cost = 0;
    };
    Move cheapest(const From& from, int row, int col) const;
    static constexpr int gridrows = 25, gridcols = 80;

    Plain cr, cud1;
    bool cuf = false, hpa = false; // whether the terminal has these
    std::size_t crcost = 0;        // to the start of the row
    std::size_t crdowncost = 0;    // to the start of the next row: cr and cud1
    std::size_t fewest = 0;        // see `least`
    // The moves that take numbers, formatted for the grid's places and distances.
    Form cup, cufby, hpato;
};

} // namespace terminal

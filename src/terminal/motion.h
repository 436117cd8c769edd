#pragma once

// Cursor motion: the cheapest of the terminal's own moves from where the cursor is to a
// place, each kind of move costed from the profile's strings: its bytes with the numbers in
// them, worked out for each move (ncurses's lib_mvcur.c costs them in time at the line's
// speed; here every byte counts alike), so that no fixed number stands for any terminal's.

#include <array>
#include <cstddef>
#include <string>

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
    // The cheapest move from `from` to (row, col), as a terminfo string.
    std::string to(const From& from, int row, int col) const;
    // What that move costs, in bytes.
    std::size_t cost(const From& from, int row, int col) const;

  private:
    enum class Kind { cup, cr, crdown, crcuf, crdowncuf, cuf, hpa };
    struct Move {
        Kind kind = Kind::cup;
        std::size_t cost = 0;
    };
    Move cheapest(const From& from, int row, int col) const;
    static constexpr int gridrows = 25, gridcols = 80;
    static constexpr short unknown = -1;
    std::size_t costof(short& slot, const char* cap, int a, int b) const;
    std::size_t cupbytes(int row, int col) const;
    std::size_t cufbytes(int n) const;
    std::size_t hpabytes(int col) const;

    const Params* params = nullptr;
    const char *cup = nullptr, *cr = nullptr, *cud1 = nullptr, *cuf = nullptr, *hpa = nullptr;
    std::size_t crcost = 0;     // to the start of the row
    std::size_t crdowncost = 0; // to the start of the next row: cr and cud1
    // The bytes of cup to each place of the grid, cuf by each distance, hpa to each column:
    // -1 until first weighed.
    mutable std::array<std::array<short, gridcols>, gridrows> cupcost{};
    // Where cup's cost is the sum of its row's and its column's parts (`cupsum`): cup to
    // each row's first column and to each column of the first row, less cup to (0, 0).
    bool cupsum = false;
    std::size_t cupbase = 0;
    mutable std::array<short, gridrows> cuprow{};
    mutable std::array<short, gridcols> cupcol{};
    mutable std::array<short, gridcols + 1> cufcost{}, hpacost{};
};

} // namespace terminal

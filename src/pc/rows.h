#pragma once

// Which of the PC screen's 25 rows each row of a smaller real screen shows: the same in
// every room, so that a short terminal and a short console window cut the screen alike.

namespace pc {

constexpr int screenrows = 25;

// The grid row that row `row` of a real screen of `rows` rows shows. What falls off a short
// screen is the bottom of the window, not the bar that says which keys to press: with fewer
// than 25 rows (and at least 3) the last row shows the bottom bar; the rest show the top.
constexpr int gridrow(int row, int rows) {
    return rows >= 3 && rows < screenrows && row == rows - 1 ? screenrows - 1 : row;
}

} // namespace pc

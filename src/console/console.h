#pragma once

// The colour text screen and the keyboard: cells written straight into screen memory,
// the cursor hidden and shown, screen bytes moved in blocks, keys read a byte at a time.

#include <cstddef>
#include <cstdint>

namespace console {

constexpr std::size_t rowbytes = 160; // 80 cells of character and attribute
constexpr std::size_t screenbytes = 4000;

// The screen memory: cell (x, y) has its character at (y - 1) * 160 + (x - 1) * 2.
extern unsigned char* const screen;

// Attribute of the document window (rows 2 to 24); only its low byte reaches the screen.
extern std::int16_t textcol;

// Writes `line` into row y from column x to column 80 in attribute `attr`, blanking the
// rest of the row. Nothing spills into the next row; x of 81 or more writes nothing.
void writef(std::int16_t x, std::int16_t y, std::int16_t attr, const char* line);

// Gives every cell of rows 2 to 24 the attribute `textcol`, keeping the characters.
void fillcol();

void cursoroff();
void cursoron();

// Copies n bytes forwards, lowest address first, as the PC's block copy does: moving
// bytes to a lower address may overlap, moving them to a higher one must not.
void movedata(const unsigned char* from, unsigned char* to, std::size_t n);

// Waits for a key and returns one byte: an extended key gives 0, then its scan code.
unsigned char readkey();

} // namespace console

// The cells a console view shows of a PC screen image: glyphs, attributes, the rows of a
// short window and the blanks outside the grid.

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <vector>

#include "pc/codepage.h"
#include "pc/pc.h"
#include "windows/screen.h"

namespace {

using Image = std::array<unsigned char, pc::screenbytes>;

// Every cell different: byte (row * 80 + column) mod 256, attribute the same plus 7.
Image pattern() {
    Image image{};
    for (std::size_t cell = 0; cell < pc::screenbytes / 2; ++cell) {
        image[cell * 2] = static_cast<unsigned char>(cell & 0xFF);
        image[cell * 2 + 1] = static_cast<unsigned char>((cell + 7) & 0xFF);
    }
    return image;
}

// The cell the view shows at `row`, `col` is the image's cell at grid row `g`.
void expectgrid(const std::vector<CHAR_INFO>& cells, int cols, int row, int col, int g,
                const Image& image) {
    const CHAR_INFO& c = cells[static_cast<std::size_t>(row * cols + col)];
    const std::size_t at = static_cast<std::size_t>((g * 80 + col) * 2);
    EXPECT_EQ(c.Char.UnicodeChar, static_cast<WCHAR>(pc::cp437[image[at]]))
        << "row " << row << " column " << col;
    EXPECT_EQ(c.Attributes, image[at + 1]) << "row " << row << " column " << col;
}

} // namespace

TEST(ConsoleView, ShowsEachByteAsItsGlyphInThePcsAttributeByte) {
    const Image image = pattern();
    std::vector<CHAR_INFO> cells;
    windows::view(image.data(), 25, 80, 0x1E, cells);
    ASSERT_EQ(cells.size(), 2000u);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) expectgrid(cells, 80, r, c, r, image);
    // The blink bit stays the console's background intensity; 00h is shown as a blank.
    EXPECT_EQ(cells[0].Char.UnicodeChar, L' ');
    EXPECT_EQ(cells[121].Attributes, 0x80);
}

TEST(ConsoleView, AShortWindowKeepsBothBars) {
    const Image image = pattern();
    for (const int rows : {24, 20, 3}) {
        std::vector<CHAR_INFO> cells;
        windows::view(image.data(), rows, 80, 0x07, cells);
        for (int c = 0; c < 80; ++c) {
            expectgrid(cells, 80, 0, c, 0, image);
            expectgrid(cells, 80, rows - 2, c, rows - 2, image);
            expectgrid(cells, 80, rows - 1, c, 24, image);
        }
    }
    // Two rows are too few for both: the top of the screen.
    std::vector<CHAR_INFO> cells;
    windows::view(image.data(), 2, 80, 0x07, cells);
    for (int c = 0; c < 80; ++c) expectgrid(cells, 80, 1, c, 1, image);
}

TEST(ConsoleView, OutsideTheGridBlanksInTheConsolesColours) {
    const Image image = pattern();
    std::vector<CHAR_INFO> cells;
    windows::view(image.data(), 30, 100, 0x1E, cells);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 100; ++c) {
            if (r < 25 && c < 80) {
                expectgrid(cells, 100, r, c, r, image);
                continue;
            }
            const CHAR_INFO& cell = cells[static_cast<std::size_t>(r * 100 + c)];
            EXPECT_EQ(cell.Char.UnicodeChar, L' ') << "row " << r << " column " << c;
            EXPECT_EQ(cell.Attributes, 0x1E) << "row " << r << " column " << c;
        }
}

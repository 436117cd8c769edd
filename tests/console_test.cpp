/*
 * Checks what console::writef and console::fillcol leave in screen memory. A test fills the screen
 * with dots in attribute 0x07, makes its call, then copies the memory into an Image and compares
 * text and attributes, so a cell changed by mistake shows up as well as a wrong one. Columns and
 * rows count from 1, on a screen of 80 by 25. Screen and text colour are globals, so the pattern
 * is laid afresh before each case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "console/console.h"
#include "support.h"

using namespace testing_support;

namespace {

Image screenimage() {
    Image image;
    std::memcpy(image.data(), console::screen, image.size());
    return image;
}

// Fills screen memory with a pattern so that untouched cells can be told apart.
void pattern() {
    // A cell is two bytes: the character at the even offset, its attribute at the odd one.
    for (std::size_t i = 0; i < console::screenbytes; i += 2) {
        console::screen[i] = '.';
        console::screen[i + 1] = 0x07;
    }
}

} // namespace

TEST(ConsoleWritef, WritesOneRowOnly) {
    struct Case {
        const char* what;
        std::int16_t x;
        std::string line;
        std::string row; // row 5 afterwards, 80 characters
    };
    const Case cases[] = {
        {"empty string blanks the row", 1, "", padded("")},
        {"blanks after the text", 1, "abc", padded("abc")},
        {"from column 10", 10, "abc", std::string(9, '.') + padded("abc").substr(0, 71)},
        {"NUL ends the text", 1, std::string("ab\0cd", 5), padded("ab")},
        {"80 and more: first 80", 1, std::string(85, 'z'), std::string(80, 'z')},
        {"column 80 gets one cell", 80, "qr", std::string(79, '.') + "q"},
        {"column 81 writes nothing", 81, "abc", std::string(80, '.')},
        {"column 0: from the second character", 0, "abc", padded("bc")},
        {"column -9: from the eleventh, up to column 71", -9, "0123456789abc",
         padded("abc").substr(0, 71) + std::string(9, '.')},
        {"column -79: the 81st character only", -79, std::string(80, 'y') + "z",
         "z" + std::string(79, '.')},
        {"column -79, a short line: one blank", -79, "abc", " " + std::string(79, '.')},
        {"column -80 writes nothing", -80, "abc", std::string(80, '.')},
        {"the largest column writes nothing", 32767, "abc", std::string(80, '.')},
        {"the smallest column writes nothing", -32768, "abc", std::string(80, '.')},
    };
    for (const Case& c : cases) {
        pattern();
        console::writef(c.x, 5, 0x1F, c.line.c_str());
        const Image image = screenimage();
        EXPECT_EQ(rowtext(image, 5), c.row) << c.what;
        EXPECT_EQ(rowtext(image, 4), std::string(80, '.')) << c.what;
        EXPECT_EQ(rowtext(image, 6), std::string(80, '.')) << c.what;
        for (int x = 1; x <= 80; ++x) {
            // The reach is columns x to x + 80, cut to the screen: from -9 it ends at 71, from -79
            // at 1, and from -80 at 0, so nothing changes.
            const bool written = x >= c.x && x <= c.x + 80;
            EXPECT_EQ(attrat(image, x, 5), written ? 0x1F : 0x07) << c.what << " column " << x;
        }
        EXPECT_TRUE(rowattr(image, 6, 0x07)) << c.what;
    }
}

TEST(ConsoleWritef, ARowOffTheScreenWritesNothing) {
    // 0 and 26 are the nearest rows outside 1 to 25.
    for (const std::int16_t y : {-1, 0, 26, 32767}) {
        pattern();
        console::writef(1, y, 0x1F, "abc");
        const Image image = screenimage();
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(rowtext(image, row), std::string(80, '.')) << "row " << y;
            EXPECT_TRUE(rowattr(image, row, 0x07)) << "row " << y;
        }
    }
}

TEST(ConsoleFillcol, RecoloursTheWindowOnly) {
    pattern();
    // Rows 1 and 25 lie just outside the window, so their 0x1F must survive the recolouring.
    console::writef(1, 1, 0x1F, "top");
    console::writef(1, 25, 0x1F, "bottom");
    console::textcol = 0x4E;
    console::fillcol();
    const Image image = screenimage();
    EXPECT_TRUE(rowattr(image, 1, 0x1F));
    EXPECT_TRUE(rowattr(image, 25, 0x1F));
    for (int y = 2; y <= 24; ++y) {
        EXPECT_TRUE(rowattr(image, y, 0x4E)) << y;
        EXPECT_EQ(rowtext(image, y), std::string(80, '.')) << y;
    }
    // textcol outlives the test, so 0x4E must not stay for those that run later.
    console::textcol = 10;
}

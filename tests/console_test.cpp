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
    };
    for (const Case& c : cases) {
        pattern();
        console::writef(c.x, 5, 0x1F, c.line.c_str());
        const Image image = screenimage();
        EXPECT_EQ(rowtext(image, 5), c.row) << c.what;
        EXPECT_EQ(rowtext(image, 4), std::string(80, '.')) << c.what;
        EXPECT_EQ(rowtext(image, 6), std::string(80, '.')) << c.what;
        for (int x = 1; x <= 80; ++x)
            EXPECT_EQ(attrat(image, x, 5), x < c.x ? 0x07 : 0x1F) << c.what << " column " << x;
        EXPECT_TRUE(rowattr(image, 6, 0x07)) << c.what;
    }
}

TEST(ConsoleFillcol, RecoloursTheWindowOnly) {
    pattern();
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
    console::textcol = 10;
}

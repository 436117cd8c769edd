// The PC screen on the common terminal types, end to end in tmux: glyphs, colours, keys
// and sizes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "keybytes.h"
#include "support.h"
#include "terminal/glyphs.h"
#include "tmux.h"

using namespace testing_support;

namespace {

std::vector<std::string> viewer(const std::string& term, const std::string& locale,
                                const std::string& colorterm = "") {
    ViewerStart start;
    start.term = term;
    start.locale = locale;
    start.colorterm = colorterm;
    return viewercommand(start);
}

std::string line(int n) {
    char s[24];
    std::snprintf(s, sizeof s, "line %03d", n);
    return s;
}

// Takes the viewer past the information screen to lines 0-22, which show once `row`
// of the pane reads `text`.
void pastinfo(Tmux& pane, std::size_t row, const std::string& text) {
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([&](auto& rows) { return rowis(rows, row, text); }));
}

// The document of the glyph tests, line by line: lines 2-17 hold the bytes 16k to 16k+15
// and then '|', with blanks for the five bytes a text line cannot hold (NUL, tab, the line
// ends, Ctrl-Z). Around them a double-line box of the widest line the window shows (79
// cells): its top in line 0, its sides in lines 1 and 23, its bottom in line 22. The other
// lines are numbered.
std::vector<std::string> glyphlines() {
    const std::string side = "\xBA" + std::string(77, ' ') + "\xBA";
    std::vector<std::string> lines = {"\xC9" + std::string(77, '\xCD') + "\xBB", side};
    for (int k = 0; k < 16; ++k) {
        std::string row;
        for (int b = 16 * k; b < 16 * k + 16; ++b) {
            const bool holdable = b != 0x00 && b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1A;
            row.push_back(holdable ? static_cast<char>(b) : ' ');
        }
        lines.push_back(row + "|");
    }
    for (int n = 18; n < 22; ++n) lines.push_back(line(n));
    lines.push_back("\xC8" + std::string(77, '\xCD') + "\xBC");
    lines.push_back(side);
    for (int n = 24; n < 574; ++n) lines.push_back(line(n));
    return lines;
}

std::string dostext(const std::vector<std::string>& lines) {
    std::string doc;
    for (const std::string& l : lines) doc += l + "\r\n";
    return doc;
}

// The byte in row `row` (1-23), column `col` of the window when line `head` is at its top.
unsigned char windowbyte(const std::vector<std::string>& lines, int head, int row, int col) {
    const std::string& l = lines[static_cast<std::size_t>(head + row - 1)];
    return col < static_cast<int>(l.size()) ? static_cast<unsigned char>(l[col]) : ' ';
}

// ANSI's number and the CGA palette's RGB value of each PC colour.
const int cga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                     0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                     0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::string where(int row, int col, unsigned char b) {
    char s[48];
    std::snprintf(s, sizeof s, "row %d column %d (byte %02Xh)", row, col, b);
    return s;
}

} // namespace

TEST(ScreenEndToEnd, AllBytesAsCodePage437GlyphsInUtf8) {
    ScratchDir dir;
    const auto lines = glyphlines();
    dir.write("marlo.qz", dostext(lines));
    Tmux pane(dir.path(), viewer("tmux-256color", "C.UTF-8"));
    pastinfo(pane, 19, line(18));
    const auto cells = pane.cells();
    ASSERT_EQ(cells.size(), 25u);
    for (int r = 1; r <= 23; ++r) {
        for (int c = 0; c < 80; ++c) {
            const unsigned char b = windowbyte(lines, 0, r, c);
            char bytes[4];
            const std::size_t n = terminal::utf8(terminal::cp437[b], bytes);
            EXPECT_EQ(cells[r][c].glyph, std::string(bytes, n)) << where(r, c, b);
            EXPECT_EQ(cells[r][c].fg, 10) << where(r, c, b);
            EXPECT_EQ(cells[r][c].bg, 0) << where(r, c, b);
        }
    }
    // Each glyph takes one cell: the '|' after each row of sixteen is in column 17.
    for (int r = 3; r <= 18; ++r) EXPECT_EQ(cells[r][16].glyph, "|") << r;
}

namespace {

// Without UTF-8: every cell one plain ASCII character, the box-drawing and block
// characters in the line-drawing set where the terminal has them.
void expectplain(const std::vector<std::vector<PaneCell>>& cells,
                 const std::vector<std::string>& lines, int head, const char* acsc,
                 const std::string& when) {
    const auto expected = terminal::plainglyphs(acsc);
    for (int r = 1; r <= 23; ++r)
        for (int c = 0; c < 80; ++c) {
            const unsigned char b = windowbyte(lines, head, r, c);
            EXPECT_EQ(cells[r][c].glyph, std::string(1, expected[b].glyph))
                << where(r, c, b) << when;
            EXPECT_EQ(cells[r][c].linedrawing, expected[b].alternate) << where(r, c, b) << when;
        }
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t c = 0; c < 80; ++c) {
            const std::string& g = cells[r][c].glyph;
            EXPECT_TRUE(g.size() == 1 && g[0] >= 0x20 && g[0] < 0x7F)
                << "row " << r << " column " << c << " holds " << g << when;
        }
}

} // namespace

TEST(ScreenEndToEnd, AllBytesAsPlainAsciiAndLineDrawingWithoutUtf8) {
    const char* const screenacsc =
        "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    ScratchDir dir;
    const auto lines = glyphlines();
    dir.write("marlo.qz", dostext(lines));
    Tmux pane(dir.path(), viewer("screen", "C"));
    pastinfo(pane, 19, line(18));
    std::vector<std::vector<PaneCell>> cells;
    const auto showing = [&](int fg, const std::string& row1) {
        return pane.waitfor([&](auto& rows) {
            cells = pane.cells();
            return rowis(rows, 1, row1) && cells.size() == 25 && cells[1][0].fg == ansi(fg & 7) &&
                   cells[1][0].bold == ((fg & 8) != 0) && cells[23][78].fg == ansi(fg & 7);
        });
    };
    ASSERT_TRUE(showing(10, "l" + std::string(77, 'q') + "k"));
    expectplain(cells, lines, 0, screenacsc, ", first page");
    EXPECT_EQ(cells[1][0].glyph, "l") << "the box's corner in the line-drawing set";
    EXPECT_EQ(cells[11][2].glyph, "e") << "e acute as a plain e";

    // Five F5 to foreground 15; Down, which draws a side of the box last; one more F5 to
    // foreground 0, which takes an attribute reset before the other side comes first.
    for (int i = 0; i < 5; ++i) pane.keys({"F5"});
    ASSERT_TRUE(showing(15, "l" + std::string(77, 'q') + "k"));
    pane.keys({"Down"});
    const std::string side = "x" + std::string(77, ' ') + "x";
    ASSERT_TRUE(showing(15, side));
    expectplain(cells, lines, 1, screenacsc, ", one line down");
    pane.keys({"F5"});
    ASSERT_TRUE(showing(0, side));
    expectplain(cells, lines, 1, screenacsc, ", foreground 0");
}

TEST(ScreenEndToEnd, AllBytesOnAMonochromeVt220) {
    // The vt220's line-drawing set has no solid block, and its switches carry padding.
    const char* const vt220acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    ScratchDir dir;
    const auto lines = glyphlines();
    dir.write("marlo.qz", dostext(lines));
    Tmux pane(dir.path(), viewer("vt220", "C"));
    pastinfo(pane, 19, line(18));
    expectplain(pane.cells(), lines, 0, vt220acsc, "");
    EXPECT_EQ(pane.cells()[16][11].glyph, "#") << "no solid block: plain ASCII";
}

namespace {

// What a cell of a PC attribute looks like in tmux's record of it.
struct Look {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false;
};

enum class Way { sixteen, eight, rgb, direct, none };

Look look(Way way, int attr) {
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    switch (way) {
    case Way::sixteen: return {ansi(fg), ansi(bg), false, false};
    case Way::eight: return {ansi(fg & 7), ansi(bg), (fg & 8) != 0, false};
    case Way::rgb:
    case Way::direct: return {0x1000000 | cga[fg], 0x1000000 | cga[bg], false, false};
    case Way::none: return {-1, -1, (fg & 8) != 0, bg != 0};
    }
    return {};
}

// Direct entries may get a colour off by one in a channel (see colourvalue).
bool samecolour(Way way, int got, int want) {
    if (way != Way::direct || want < 0x1000000) return got == want;
    if (got < 0x1000000) return false;
    for (int shift : {0, 8, 16})
        if (std::abs(((got >> shift) & 0xFF) - ((want >> shift) & 0xFF)) > 1) return false;
    return true;
}

bool looks(Way way, const PaneCell& cell, int attr) {
    const Look want = look(way, attr);
    return samecolour(way, cell.fg, want.fg) && samecolour(way, cell.bg, want.bg) &&
           cell.bold == want.bold && cell.reverse == want.reverse;
}

std::string describe(const PaneCell& c) {
    char s[96];
    std::snprintf(s, sizeof s, "fg %#x bg %#x%s%s", c.fg, c.bg, c.bold ? " bold" : "",
                  c.reverse ? " reverse" : "");
    return s;
}

// Runs F5 and F6 through all 128 text colours and checks the window and the bars at each.
void allcolourpairs(const std::string& term, Way way, const std::string& colorterm = "") {
    ScratchDir dir;
    dir.write("marlo.qz", numbered(574));
    Tmux pane(dir.path(), viewer(term, "C.UTF-8", colorterm));
    pastinfo(pane, 1, line(0));
    int attr = 10;
    std::vector<std::vector<PaneCell>> cells;
    const auto matches = [&] {
        cells = pane.cells();
        if (cells.size() != 25) return false;
        for (int row : {1, 12, 23})
            for (int col : {0, 40, 79})
                if (!looks(way, cells[row][col], attr)) return false;
        for (int row : {0, 24})
            for (int col : {0, 79})
                if (!looks(way, cells[row][col], 0x1F)) return false;
        return true;
    };
    ASSERT_TRUE(pane.waitfor([&](auto&) { return matches(); }))
        << term << " attribute " << attr << ": " << describe(cells[1][0]);
    for (int bg = 0; bg < 8; ++bg) {
        for (int i = 0; i < 16; ++i) {
            pane.keys({"F5"});
            attr = (attr & 0xF0) | ((attr + 1) & 0x0F);
            ASSERT_TRUE(pane.waitfor([&](auto&) { return matches(); }))
                << term << " attribute " << attr << ": " << describe(cells[1][0]) << ", bar "
                << describe(cells[0][0]);
        }
        pane.keys({"F6"});
        attr = (attr + 0x10) & 0x7F;
        ASSERT_TRUE(pane.waitfor([&](auto&) { return matches(); }))
            << term << " attribute " << attr << ": " << describe(cells[1][0]);
    }
    EXPECT_EQ(pane.text()[1], line(0)) << "the text stays";
}

} // namespace

TEST(ScreenEndToEnd, AllColourPairsOn256Colours) { allcolourpairs("tmux-256color", Way::sixteen); }

TEST(ScreenEndToEnd, AllColourPairsOn8ColoursBrightAsBold) { allcolourpairs("screen", Way::eight); }

TEST(ScreenEndToEnd, AllColourPairsAsCgaRgbOnADirectColourEntry) {
    allcolourpairs("xterm-direct", Way::direct);
}

TEST(ScreenEndToEnd, AllColourPairsAsCgaRgbWhereColortermSaysTruecolor) {
    allcolourpairs("xterm-256color", Way::rgb, "truecolor");
}

TEST(ScreenEndToEnd, AllColourPairsWithoutColoursInReverseAndBold) {
    allcolourpairs("vt220", Way::none);
}

TEST(ScreenEndToEnd, EveryCellInItsPcColoursEmptyRowsBlackOnBlack) {
    ScratchDir dir;
    dir.write("marlo.qz", numbered(574));
    Tmux pane(dir.path(), viewer("tmux-256color", "C.UTF-8"));
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    // The information screen: its rows 4 and 16-24 hold nothing.
    auto cells = pane.cells();
    ASSERT_EQ(cells.size(), 25u);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            EXPECT_TRUE(cells[r][c].fg >= 0 && cells[r][c].bg >= 0)
                << "row " << r << " column " << c << ": " << describe(cells[r][c]);
            if (r == 3 || (r >= 15 && r <= 23)) {
                EXPECT_TRUE(cells[r][c].fg == 0 && cells[r][c].bg == 0)
                    << "row " << r << " column " << c << ": " << describe(cells[r][c]);
            }
        }
}

namespace {

// Every key of the key loop as this terminal type sends it, with modified keys between
// them that must change nothing.
void everykey(const char* term) {
    const KeyBytes& k = keysof(term);
    ScratchDir dir;
    dir.write("marlo.qz", numbered(574));
    Tmux pane(dir.path(), viewer(term, "C.UTF-8"));
    pastinfo(pane, 1, line(0));
    const auto press = [&](const std::string& name, const std::string& bytes, int row1) {
        pane.bytes(bytes);
        EXPECT_TRUE(pane.waitfor([&](auto& rows) { return rowis(rows, 1, line(row1)); }))
            << term << " " << name << ": row 2 shows " << pane.text()[1];
    };
    press("Down", k.down[0], 1);
    press("application Down", k.down[1], 2);
    press("Up", k.up[0], 1);
    press("application Up", k.up[1], 0);
    press("PgDn", k.pgdn, 22);
    press("PgUp", k.pgup, 0);
    press("End", k.end[0], 551);
    press("Home", k.home[0], 0);
    press("xterm's End", "\x1bOF", 551);
    press("xterm's Home", "\x1b[H", 0);

    // Shift-F10, Alt-F10, Ctrl-End, Shift-Down, Alt-x, Ctrl-Left: none is a key here.
    pane.bytes("\x1b[21;2~\x1b\x1b[21~\x1b[1;5F\x1b[1;2B\x1bx\x1b[1;5D");
    press("Down after modified keys", k.down[0], 1);

    // F5 and F6: light cyan on blue.
    pane.bytes(k.f5);
    pane.bytes(k.f6);
    EXPECT_TRUE(pane.waitfor([&](auto&) {
        const auto cells = pane.cells();
        return cells.size() == 25 && cells[1][0].fg == 6 && cells[1][0].bold && cells[1][0].bg == 4;
    })) << term
        << " F5 F6";

    pane.bytes(k.f1);
    EXPECT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }))
        << term << " F1";
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 1, line(1)); })) << term;

    pane.bytes(k.f10);
    EXPECT_TRUE(pane.waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }))
        << term << " F10";
}

} // namespace

TEST(ScreenEndToEnd, KeysUnderScreen) { everykey("screen"); }

TEST(ScreenEndToEnd, KeysUnderLinux) { everykey("linux"); }

namespace {

bool samecells(const std::vector<std::vector<PaneCell>>& a,
               const std::vector<std::vector<PaneCell>>& b, int rows, int cols) {
    if (static_cast<int>(a.size()) < rows || static_cast<int>(b.size()) < rows) return false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const PaneCell &x = a[r][c], &y = b[r][c];
            if (x.glyph != y.glyph || x.fg != y.fg || x.bg != y.bg || x.bold != y.bold ||
                x.reverse != y.reverse)
                return false;
        }
    return true;
}

} // namespace

TEST(ScreenEndToEnd, ResizesLargerSmallerAndBack) {
    ScratchDir dir;
    std::string doc = numbered(574);
    doc.replace(0, 8, std::string(72, '-') + "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4"); // full width
    dir.write("marlo.qz", doc);
    Tmux pane(dir.path(), viewer("tmux-256color", "C.UTF-8"));
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 2, line(1)); }));
    const auto whole = pane.cells();
    ASSERT_EQ(whole.size(), 25u);

    // Larger: the grid at the top left, the rest blank in the terminal's own colours.
    pane.resize(120, 40);
    std::vector<std::vector<PaneCell>> cells;
    ASSERT_TRUE(pane.waitfor([&](auto&) {
        cells = pane.cells();
        return samecells(cells, whole, 25, 80);
    }));
    ASSERT_EQ(cells.size(), 40u);
    for (int r = 0; r < 40; ++r)
        for (int c = r < 25 ? 80 : 0; c < 120; ++c) {
            EXPECT_EQ(cells[r][c].glyph, " ") << r << "," << c;
            EXPECT_EQ(cells[r][c].bg, -1) << r << "," << c;
        }

    // Smaller: the part that fits, and the key-hint bar on the last row.
    pane.resize(60, 20);
    EXPECT_TRUE(pane.waitfor([&](auto&) {
        cells = pane.cells();
        return cells.size() == 20 && samecells(cells, whole, 19, 60) &&
               samecells({cells[19]}, {whole[24]}, 1, 60);
    }));
    EXPECT_EQ(pane.text()[18], line(17));
    EXPECT_EQ(pane.text()[19], trimmed(bottombar.substr(0, 60)));

    // Back to the whole screen, then the same after a burst of resizes.
    pane.resize(80, 25);
    EXPECT_TRUE(pane.waitfor([&](auto&) {
        cells = pane.cells();
        return cells.size() == 25 && samecells(cells, whole, 25, 80);
    }));
    const std::pair<int, int> burst[] = {{100, 30}, {70, 22}, {90, 27},
                                         {40, 10},  {81, 26}, {80, 25}};
    for (auto [c, r] : burst) pane.resize(c, r);
    EXPECT_TRUE(pane.waitfor([&](auto&) {
        cells = pane.cells();
        return cells.size() == 25 && samecells(cells, whole, 25, 80);
    }));

    // No resize was taken for a key: the view has not moved and the program is there.
    pane.keys({"Down"});
    EXPECT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 1, line(1)); }));
    pane.keys({"F10"});
    EXPECT_TRUE(pane.waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }));
}

namespace {

struct Size {
    int cols, rows;
};

void PrintTo(const Size& s, std::ostream* os) { *os << s.cols << "x" << s.rows; }

class ScreenShortEndToEnd : public ::testing::TestWithParam<Size> {};

// What a pane of this size shows of a `numbered` document from line `head`, with the bar
// `last` on its last row: the top bar, the window's first rows, the bar; each row as wide
// as the pane allows.
std::vector<std::string> shortview(const Size& s, int head, const std::string& last) {
    const std::size_t width = static_cast<std::size_t>(s.cols < 80 ? s.cols : 80);
    std::vector<std::string> rows = {trimmed(topbar.substr(0, width))};
    for (int r = 1; r < s.rows - 1; ++r)
        rows.push_back(trimmed(padded(line(head + r - 1)).substr(0, width)));
    rows.push_back(trimmed(last.substr(0, width)));
    return rows;
}

} // namespace

TEST_P(ScreenShortEndToEnd, BothBarsStayOnScreen) {
    const Size s = GetParam();
    ScratchDir dir;
    dir.write("marlo.qz", numbered(574));
    Tmux pane(dir.path(), viewer("tmux-256color", "C.UTF-8"), s.cols, s.rows);
    std::vector<std::string> seen;
    auto shows = [&](const std::vector<std::string>& want) {
        return pane.waitfor([&](auto& rows) {
            seen = rows;
            return rows == want;
        });
    };
    auto text = [&] {
        std::string t;
        for (const std::string& r : seen) t += "\n|" + r;
        return t;
    };
    // At start-up the information screen, and on the last row the prompt to press a key.
    ASSERT_TRUE(pane.waitfor([&](auto& rows) {
        seen = rows;
        return static_cast<int>(rows.size()) == s.rows && rows[0] == shortview(s, 0, "")[0] &&
               rows.back() == shortview(s, 0, presskeybar).back();
    })) << text();
    const auto bar = pane.cells().back();
    EXPECT_EQ(bar[2].bg, ansi(1)) << "the prompt in the bars' blue";

    pane.keys({"Enter"});
    ASSERT_TRUE(shows(shortview(s, 0, bottombar))) << "the first page:" << text();
    const struct {
        const char* key;
        int head;
    } walk[] = {{"NPage", 22}, {"Down", 23}, {"End", 551}};
    for (const auto& step : walk) {
        pane.keys({step.key});
        ASSERT_TRUE(shows(shortview(s, step.head, bottombar))) << "after " << step.key << text();
    }
    pane.keys({"F1"});
    ASSERT_TRUE(pane.waitfor([&](auto& rows) {
        seen = rows;
        return !rows.empty() && rows.back() == shortview(s, 0, presskeybar).back();
    })) << "F1:"
        << text();
    pane.keys({"Enter"});
    ASSERT_TRUE(shows(shortview(s, 551, bottombar))) << "back from F1:" << text();

    // To 25 rows and back, exact after each.
    pane.resize(s.cols, 25);
    ASSERT_TRUE(shows(shortview({s.cols, 25}, 551, bottombar))) << "at 25 rows:" << text();
    pane.resize(s.cols, s.rows);
    ASSERT_TRUE(shows(shortview(s, 551, bottombar))) << "back at " << s.rows << " rows:" << text();
    pane.keys({"F10"});
    EXPECT_TRUE(pane.waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenShortEndToEnd,
                         ::testing::Values(Size{80, 24}, Size{80, 20}, Size{100, 24}, Size{60, 22},
                                           Size{80, 3}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows);
                         });

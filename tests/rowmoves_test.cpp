// Row-move planning, on images like the viewer's: for each change of the window, the band
// the planner moves and what the painter then sends, in bytes. A plan that stops moving rows
// (Down drawing the whole window again) shows in both.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include <curses.h>
#include <term.h>

#include "answer.h"
#include "support.h"
#include "terminal/painter.h"
#include "terminal/profile.h"
#include "terminal/rowmoves.h"
#include "terminalentry.h"

namespace terminal {
void PrintTo(const Shift& s, std::ostream* os) {
    *os << "rows " << s.top << "-" << s.bottom << " by " << s.by;
}
} // namespace terminal

namespace {

using terminal::Shift;
using testing_support::answer;
using testing_support::Image;

// A document whose lines differ in length and words, shown as the viewer does: a bar, 23
// lines from `head`, a bar that names the first line.
Image viewer(int head) {
    const char* words[] = {"lock ", "water ", "barge ", "gate ", "the ", "towpath ", "weir "};
    Image image{};
    auto row = [&](int r, const std::string& text, unsigned char attr) {
        for (int col = 0; col < 80; ++col) {
            const std::size_t at = static_cast<std::size_t>(r * 80 + col) * 2;
            image[at] = col < static_cast<int>(text.size()) ? text[col] : ' ';
            image[at + 1] = attr;
        }
    };
    row(0, "  A document", 0x70);
    for (int r = 1; r <= 23; ++r) {
        const int line = head + r - 1;
        std::string text = std::to_string(line) + " ";
        for (int w = 0; static_cast<int>(text.size()) < 20 + (line * 13) % 55; ++w)
            text += words[(line * 3 + w) % 7];
        row(r, text, 0x1E);
    }
    row(24, "  line " + std::to_string(head + 1), 0x70);
    return image;
}

// The first image as it was; the second with row `changed` (if any) in another colour.
struct Case {
    const char* name;
    int from, to;
    int changed; // a row whose colour changes as well, or -1
    Shift shift;
    // What the painter sends for the second image to a terminal that repeats characters,
    // and to one that does not.
    std::size_t bytes, plainbytes;
};

Image wanted(const Case& c) {
    Image image = viewer(c.to);
    if (c.changed >= 0)
        for (int col = 0; col < 80; ++col)
            image[static_cast<std::size_t>(c.changed * 80 + col) * 2 + 1] = 0x4F;
    return image;
}

// clang-format off
const Case cases[] = {
    {"one line down",                 0, 1,   -1, {1, 23, 1},   89,   89},
    {"one line up",                   1, 0,   -1, {1, 23, -1},  66,   66},
    {"three lines down",              0, 3,   -1, {1, 23, 3},   230,  230},
    // A page brings one row back, and the rest are new: drawing them is cheaper.
    {"a page down",                   0, 22,  -1, {},           1218, 1218},
    {"a page up",                     22, 0,  -1, {},           1249, 1249},
    {"nothing moved",                 5, 5,   -1, {},           0,    0},
    {"rows changed as well as moved", 0, 1,   10, {1, 23, 1},   162,  162},
    {"a jump: nothing to move",       0, 200, -1, {},           1218, 1218},
};
// clang-format on

// xterm's: a scroll region, scrolling both ways, inserting and deleting lines, on 80x25.
terminal::RowMoves xtermmoves() {
    terminal::RowMoves can;
    can.scrollup = can.scrolldown = can.linemoves = true;
    can.regiontop = 0;
    can.regionend = 24;
    can.rows = 25;
    can.cols = 80;
    return can;
}

class RowMoves : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing_support::takeentry("xterm-256color")); }
    void TearDown() override { testing_support::dropentry(); }
};

TEST_F(RowMoves, EachChangeOfTheWindowMovesTheRowsItShouldForItsBytes) {
    terminal::Profile profile = terminal::readprofile();
    const terminal::RowMoves can = xtermmoves();
    const bool stale[25] = {};
    for (const Case& c : cases) {
        const Image shown = viewer(c.from), want = wanted(c);
        EXPECT_EQ(terminal::planshift(shown.data(), want.data(), stale, can), c.shift) << c.name;

        // An xterm that has shown it repeats characters, and one that drops the repeat.
        for (const bool rep : {true, false}) {
            profile.confirmed.rep = rep;
            std::string sent;
            terminal::Painter painter{terminal::Output(sent)};
            painter.setup(profile);
            painter.resize(25, 80);
            painter.show(shown.data());
            answer(painter);
            sent.clear();
            painter.show(want.data());
            // The frame, without the question that may follow it.
            const std::string question = terminal::Flow::question;
            if (sent.ends_with(question)) sent.resize(sent.size() - question.size());
            EXPECT_EQ(sent.size(), rep ? c.bytes : c.plainbytes)
                << c.name << (rep ? "" : ", without repeats");
        }
    }
}

// The same move (one line down) where the terminal moves rows otherwise, or not at all,
// or where some rows are not on the terminal as the painter last drew them.
TEST_F(RowMoves, EachWayOfMovingRowsAndStaleRows) {
    struct Variant {
        const char* name;
        bool scrollup, scrolldown, linemoves;
        int regiontop, regionend;
        int from, to;
        int stale; // a stale row, or -1
        Shift shift;
    };
    // clang-format off
    const Variant variants[] = {
        {"scrolling in the region set",          true,  true,  true,  1, 23, 0, 1, -1, {1, 23, 1}},
        {"lines deleted and inserted instead",   false, false, true,  0, 24, 0, 1, -1, {1, 23, 1}},
        {"up where only scrolling up is there",  true,  false, false, 0, 24, 1, 0, -1, {}},
        {"no way to move rows",                  false, false, false, 0, 24, 0, 1, -1, {}},
        {"a stale row is not moved from",        true,  true,  true,  0, 24, 0, 1, 12, {1, 23, 1}},
        {"stale rows: nothing to move from",     true,  true,  true,  0, 24, 0, 1, 99, {}},
    };
    // clang-format on
    for (const Variant& v : variants) {
        terminal::RowMoves can;
        can.scrollup = v.scrollup;
        can.scrolldown = v.scrolldown;
        can.linemoves = v.linemoves;
        can.regiontop = v.regiontop;
        can.regionend = v.regionend;
        can.rows = 25;
        can.cols = 80;
        bool stale[25] = {};
        for (int r = 0; r < 25; ++r) stale[r] = v.stale == r || (v.stale == 99 && r > 0 && r < 24);
        const Image shown = viewer(v.from), want = viewer(v.to);
        EXPECT_EQ(terminal::planshift(shown.data(), want.data(), stale, can), v.shift) << v.name;
    }
}

// Shifts are weighed by the cells they save, not the rows they move: five wide rows moved
// down by one beat nine narrow ones moved up by two (which save a cell each, and bring in
// two rows drawn in full), and the narrow ones alone are not worth moving.
TEST_F(RowMoves, AShiftOfFewerRowsThatSavesMoreCellsWins) {
    const terminal::RowMoves can = xtermmoves();
    const bool stale[25] = {};
    auto blank = [] {
        Image image{};
        for (std::size_t at = 0; at < image.size(); at += 2) {
            image[at] = ' ';
            image[at + 1] = 0x07;
        }
        return image;
    };
    // A row of 80 characters, its own for each `n`; one of a character at the left.
    auto wide = [](Image& image, int row, int n) {
        for (int col = 0; col < 80; ++col)
            image[static_cast<std::size_t>(row * 80 + col) * 2] =
                static_cast<unsigned char>('!' + (n * 7 + col * 3) % 90);
    };
    auto narrow = [](Image& image, int row, int n) {
        image[static_cast<std::size_t>(row * 80) * 2] = static_cast<unsigned char>('a' + n);
    };
    struct Variant {
        const char* name;
        bool wide, narrow; // which of the two moves the second image makes
        Shift shift;
    };
    // clang-format off
    const Variant variants[] = {
        {"both: the wide rows",   true,  true,  {1, 6, -1}},
        {"the wide rows alone",   true,  false, {1, 6, -1}},
        {"the narrow rows alone", false, true,  {}},
    };
    // clang-format on
    for (const Variant& v : variants) {
        Image shown = blank(), want = blank();
        for (int n = 1; n <= 5; ++n) {
            wide(shown, n, n);
            wide(want, v.wide ? n + 1 : n, n);
        }
        if (v.wide) wide(want, 1, 0);
        for (int n = 0; n < 11; ++n) {
            narrow(shown, 10 + n, n);
            narrow(want, 10 + n, v.narrow ? n + 2 : n);
        }
        EXPECT_EQ(terminal::planshift(shown.data(), want.data(), stale, can), v.shift) << v.name;
    }
}

// Rows of two kinds in turn, moved by one row: a shift down and one up each leave only the row
// they bring in to draw. Of two that cost alike the one found first (the one that moves more
// rows, then the one up) is taken; one that costs less for its move is taken over it.
TEST_F(RowMoves, OfTwoShiftsThatLeaveOnlyTheRowTheyBringInTheCheaperMoveWins) {
    // Rows of 80 characters, `a` in the even rows and `b` in the odd ones.
    auto rows = [](unsigned char a, unsigned char b) {
        Image image{};
        for (std::size_t at = 0; at < image.size(); at += 2) {
            image[at] = (at / 160) % 2 ? b : a;
            image[at + 1] = 0x07;
        }
        return image;
    };
    struct Variant {
        const char* name;
        bool scrolldown;
        int regionend;
        int stale; // a stale row, or -1
        Shift shift;
    };
    // clang-format off
    const Variant variants[] = {
        {"both in the region set: the first",     true,  24, -1, {0, 24, -1}},
        {"both setting the region: the first",    true,  23, -1, {0, 24, -1}},
        {"down by inserting lines: up instead",   false, 24, -1, {0, 24, 1}},
        {"a stale row in each: the first",        true,  24, 12, {0, 24, -1}},
    };
    // clang-format on
    const Image shown = rows('a', 'b'), want = rows('b', 'a');
    for (const Variant& v : variants) {
        terminal::RowMoves can = xtermmoves();
        can.scrolldown = v.scrolldown;
        can.regionend = v.regionend;
        bool stale[25] = {};
        if (v.stale >= 0) stale[v.stale] = true;
        EXPECT_EQ(terminal::planshift(shown.data(), want.data(), stale, can), v.shift) << v.name;
    }
}

// A scroll by one row pays only where drawing the rows as they are costs more than its move
// and the row it brings in: here rows that differ from the row below in two cells, and a
// row brought in that differs from the one it replaces in `differing` cells. The move is 12
// bytes in the scroll region set, 20 where the region is set first; the row brought in 80.
TEST_F(RowMoves, AScrollByOneRowPaysOnlyWhereDrawingTheRowsCostsMore) {
    // Rows of 'a' but for a 'b' in the row's own column and the next.
    auto rows = [] {
        Image image{};
        for (std::size_t at = 0; at < image.size(); at += 2) {
            const int row = static_cast<int>(at / 160), col = static_cast<int>(at % 160 / 2);
            image[at] = col == row || col == row + 1 ? 'b' : 'a';
            image[at + 1] = 0x07;
        }
        return image;
    };
    struct Variant {
        const char* name;
        int regiontop, regionend;
        int differing;
        Shift shift;
    };
    // clang-format off
    const Variant variants[] = {
        {"in the region: 44 + 48 cells, no more than 92",  1, 23, 48, {}},
        {"in the region: 44 + 49 cells, more than 92",     1, 23, 49, {1, 23, 1}},
        {"region set: 44 + 56 cells, no more than 100",    0, 24, 56, {}},
        {"region set: 44 + 57 cells, more than 100",       0, 24, 57, {1, 23, 1}},
    };
    // clang-format on
    const Image shown = rows();
    for (const Variant& v : variants) {
        Image want = shown;
        for (int row = 1; row < 23; ++row)
            std::memcpy(want.data() + row * 160, shown.data() + (row + 1) * 160, 160);
        for (int col = 0; col < v.differing; ++col)
            want[static_cast<std::size_t>(23 * 80 + 79 - col) * 2] = 'c';
        terminal::RowMoves can = xtermmoves();
        can.regiontop = v.regiontop;
        can.regionend = v.regionend;
        const bool stale[25] = {};
        EXPECT_EQ(terminal::planshift(shown.data(), want.data(), stale, can), v.shift) << v.name;
    }
}

// Rows alike in both images (the blank lines of a document): a blank row that a scroll moves
// onto a blank row stays right, one moved from a stale row is drawn in full, and a row that
// moves alone among blank rows is drawn, not moved.
TEST_F(RowMoves, BlankRowsInTheBand) {
    // The viewer's window from `head`, the document's lines in `blanks` blank.
    auto window = [](int head, std::initializer_list<int> blanks) {
        Image image = viewer(head);
        for (const int line : blanks) {
            const int row = line - head + 1;
            if (row < 1 || row > 23) continue;
            for (int col = 0; col < 80; ++col)
                image[static_cast<std::size_t>(row * 80 + col) * 2] = ' ';
        }
        return image;
    };
    const std::initializer_list<int> paragraphs = {7, 8, 14, 20};
    auto alone = [](int row) {
        Image image{};
        for (std::size_t at = 0; at < image.size(); at += 2) {
            image[at] = ' ';
            image[at + 1] = 0x1E;
        }
        for (int col = 0; col < 30; ++col)
            image[static_cast<std::size_t>(row * 80 + col) * 2] =
                static_cast<unsigned char>('a' + col % 26);
        return image;
    };
    struct Variant {
        const char* name;
        Image shown, want;
        int stale; // a stale row, or -1
        Shift shift;
    };
    // clang-format off
    const Variant variants[] = {
        {"one line down, blank lines in it",        window(0, paragraphs), window(1, paragraphs), -1, {1, 23, 1}},
        {"one line up, blank lines in it",          window(1, paragraphs), window(0, paragraphs), -1, {1, 23, -1}},
        {"three lines down, blank lines in it",     window(0, paragraphs), window(3, paragraphs), -1, {1, 23, 3}},
        {"one line down, a blank line stale",       window(0, paragraphs), window(1, paragraphs), 9,  {1, 23, 1}},
        {"one row moved among blank rows",          alone(10),             alone(9),              -1, {}},
    };
    // clang-format on
    const terminal::RowMoves can = xtermmoves();
    for (const Variant& v : variants) {
        bool stale[25] = {};
        if (v.stale >= 0) stale[v.stale] = true;
        EXPECT_EQ(terminal::planshift(v.shown.data(), v.want.data(), stale, can), v.shift)
            << v.name;
    }
}

} // namespace

// The real terminal's screen after random walks over a document: however the painter gets
// there (scrolled regions, inserted and deleted lines, repeated characters, skipped cells,
// held keys shown only at the end), the terminal shows the program's screen, every cell in
// its colours, and nothing else.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support.h"
#include "terminal/glyphs.h"
#include "tmux.h"

using namespace testing_support;

namespace {

constexpr int lines = 574, window = 23, last = lines - window;

// Lines that are hard on a row-moving painter: blank lines and one repeated line that match
// each other at many distances, lines of every length up to 79 with runs of blanks inside,
// box drawing (several bytes a glyph in UTF-8) and a tab.
std::vector<std::string> hardlines() {
    std::vector<std::string> doc;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        if (i % 7 == 3) {
            line = "";
        } else if (i % 11 == 5) {
            line = "    the same line again";
        } else if (i % 13 == 0) {
            line = "\xC9" + std::string(77, '\xCD') + "\xBB";
        } else {
            char head[32];
            std::snprintf(head, sizeof head, "%*sline %03d", i % 9, "", i);
            line = head;
            for (int k = 0; static_cast<int>(line.size()) < (i * 37) % 80; ++k)
                line += k % 3 == 2 ? "         " : " word";
            line = line.substr(0, 79);
            if (i % 17 == 1) line += "\tafter a tab";
            line = line.substr(0, 79);
        }
        doc.push_back(line);
    }
    return doc;
}

std::string utf8(unsigned char ch) {
    char bytes[4];
    return std::string(bytes, terminal::utf8(terminal::cp437[ch], bytes));
}

enum class Colours { sixteen, eight, none };

struct Case {
    const char* term;
    Colours colours;
    int cols, rows;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.term << " " << c.cols << "x" << c.rows; }

// What the program shows: the view's first line and the window's attribute.
struct View {
    int head = 0;
    unsigned char textcol = 10;

    void press(const std::string& key) {
        if (key == "Down" && head < last) ++head;
        if (key == "Up" && head > 0) --head;
        if (key == "NPage") head = head + window + 22 <= lines ? head + 22 : last;
        if (key == "PPage") head = head - 22 >= 0 ? head - 22 : 0;
        if (key == "Home") head = 0;
        if (key == "End") head = last;
        if (key == "F5") textcol = (textcol & 0x0F) == 0x0F ? textcol & 0xF0 : textcol + 1;
        if (key == "F6") textcol = (textcol & 0x70) == 0x70 ? textcol & 0x8F : textcol + 0x10;
    }
};

// Compares the pane with the program's screen; says where they first differ.
bool screenis(const std::vector<std::vector<PaneCell>>& pane, const View& view,
              const std::vector<std::string>& doc, const Case& c, std::string& why) {
    if (static_cast<int>(pane.size()) < c.rows) {
        why = "the pane has " + std::to_string(pane.size()) + " rows";
        return false;
    }
    for (int row = 0; row < c.rows; ++row) {
        std::string text;
        unsigned char attr = 0x1F;
        const int g = gridrowshown(row + 1, c.rows) - 1;
        if (g == 0) {
            text = topbar;
        } else if (g == 24) {
            text = bottombar;
        } else if (g < 24) {
            text = doc[static_cast<std::size_t>(view.head + g - 1)];
            attr = view.textcol;
        }
        for (int col = 0; col < c.cols; ++col) {
            const PaneCell& cell =
                pane[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            std::ostringstream where;
            where << "row " << row + 1 << " column " << col + 1 << ": ";
            if (row >= 25 || col >= 80) { // outside the grid: left as the terminal's blank
                if (cell.glyph != " " || cell.bg != -1 || cell.reverse) {
                    why = where.str() + "outside the grid, '" + cell.glyph + "' on " +
                          std::to_string(cell.bg);
                    return false;
                }
                continue;
            }
            // The terminal's last cell cannot be written where writing it would scroll.
            if (row == c.rows - 1 && col == 79 && c.rows <= 25 && c.cols == 80) continue;
            unsigned char ch = col < static_cast<int>(text.size()) ? text[col] : ' ';
            if (ch == '\t') ch = ' ';
            const std::string glyph = utf8(ch);
            if (cell.glyph != glyph) {
                why = where.str() + "'" + cell.glyph + "' instead of '" + glyph + "'";
                return false;
            }
            const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            int wantfg = ansi(fg), wantbg = ansi(bg);
            bool wantbold = false, wantreverse = false;
            if (c.colours == Colours::eight) {
                wantfg = ansi(fg & 7);
                wantbold = fg & 8;
            } else if (c.colours == Colours::none) {
                wantfg = wantbg = -1;
                wantbold = fg & 8;
                wantreverse = bg != 0;
            }
            if (!cell.reported && blankglyph(glyph)) continue; // its colours are not known
            if (cell.bg != wantbg || cell.reverse != wantreverse ||
                (!blankglyph(glyph) && (cell.fg != wantfg || cell.bold != wantbold))) {
                std::ostringstream s;
                s << where.str() << "'" << glyph << "' fg " << cell.fg << " bg " << cell.bg
                  << (cell.bold ? " bold" : "") << (cell.reverse ? " reverse" : "")
                  << " instead of fg " << wantfg << " bg " << wantbg << (wantbold ? " bold" : "")
                  << (wantreverse ? " reverse" : "");
                why = s.str();
                return false;
            }
        }
    }
    return true;
}

class PaintEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(PaintEndToEnd, TheScreenIsTheProgramsAfterEveryStep) {
    const Case& c = GetParam();
    ScratchDir dir;
    const std::vector<std::string> doc = hardlines();
    std::string file;
    for (const std::string& line : doc) file += line + "\r\n";
    dir.write("marlo.qz", file);
    Tmux pane(
        dir.path(),
        {"env", std::string("TERM=") + c.term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8", READER_BINARY},
        c.cols, c.rows);
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rows.size() > 4 && rows[4] == "Commands:"; }));
    pane.keys({"Enter"});

    View view;
    std::string why, history = "Enter";
    auto settled = [&] {
        return pane.waitfor([&](auto&) { return screenis(pane.cells(), view, doc, c, why); });
    };
    ASSERT_TRUE(settled()) << why;

    // Mostly single presses; now and then a burst in one write, as a held key gives.
    std::mt19937 random(7);
    const std::vector<std::pair<std::string, int>> keys = {
        {"Down", 30}, {"Up", 20}, {"NPage", 12}, {"PPage", 12}, {"Home", 4},
        {"End", 4},   {"F5", 8},  {"F6", 3},     {"F1", 3}};
    std::vector<int> weights;
    for (const auto& k : keys) weights.push_back(k.second);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    for (int step = 0; step < 70; ++step) {
        const int count = random() % 4 == 0 ? 2 + static_cast<int>(random() % 12) : 1;
        std::vector<std::string> burst;
        for (int i = 0; i < count; ++i) {
            const std::string& key = keys[pick(random)].first;
            burst.push_back(key);
            if (key == "F1") burst.push_back("Enter"); // the information screen and back
            view.press(key);
        }
        pane.keys(burst);
        for (const std::string& key : burst) history += " " + key;
        ASSERT_TRUE(settled()) << why << "\nafter: " << history;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PaintEndToEnd,
    ::testing::Values(Case{"xterm-256color", Colours::sixteen, 80, 25},  // scroll regions
                      Case{"tmux-256color", Colours::sixteen, 80, 25},   // plain erasing
                      Case{"ansi", Colours::eight, 80, 25},              // lines in and out
                      Case{"vt100", Colours::none, 80, 25},              // one line at a time
                      Case{"xterm-256color", Colours::sixteen, 100, 30}, // a larger screen
                      Case{"xterm-256color", Colours::sixteen, 60, 20}), // a smaller one
    testing_support::casename<Case>);

} // namespace

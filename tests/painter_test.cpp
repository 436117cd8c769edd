// The painter against a model of the terminal it writes to: whatever it sends for a run of
// images (scrolls, repeated characters, cells it skips), the model's screen must be the
// last image, every cell in its colours. The model does what the terminfo entry promises:
// it erases in the current background only where the entry says the terminal does (bce),
// and wraps at once at the right margin where the entry has no xenl. A model may also draw
// the characters of East Asian ambiguous width two columns wide, as terminals set up for
// Chinese, Japanese or Korean do, with its line-drawing set as wide or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <set>
#include <sstream>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include <curses.h>
#include <term.h>

#include "answer.h"
#include "eastasian.h"
#include "sgr.h"
#include "support.h"
#include "terminal/glyphs.h"
#include "terminal/painter.h"
#include "terminalentry.h"

namespace {

using testing_support::answer;

constexpr int gridcols = 80, gridrows = 25;

enum class Colours { sixteen, eight };

// A character drawn from the line-drawing set (ESC ( 0), as the model keeps it: the
// character sent, moved into the private use area.
constexpr char32_t linedrawn = 0xF000;
// The second column of a character two columns wide.
constexpr char32_t righthalf = 0xFFFF;

// A terminal of the ANSI/xterm kind: cursor addressing, a scroll region, line insertion and
// deletion, erasing (lines, the screen, characters), SGR colours, automatic margins with
// the xterm wrap, UTF-8 text, the line-drawing set.
class Model {
  public:
    struct Cell : testing_support::Pen {
        char32_t ch = ' ';
    };

    Model(int cols, int rows, bool bce, bool xenl) : cols(cols), rows(rows), bce(bce), xenl(xenl) {
        resize(cols, rows);
    }
    // One that draws the characters in `wide` two columns wide, and its line-drawing set too
    // where `widelines`.
    Model(int cols, int rows, const std::set<char32_t>& wide, bool widelines)
        : Model(cols, rows, true, true) {
        twocolumns = &wide;
        this->widelines = widelines;
    }

    // A new size, content kept where it fits; the scroll region is left as it was, as the
    // worst a terminal may do.
    void resize(int c, int r) {
        std::vector<std::vector<Cell>> grid(static_cast<std::size_t>(r),
                                            std::vector<Cell>(static_cast<std::size_t>(c)));
        for (int y = 0; y < r && y < rows && !cells.empty(); ++y)
            for (int x = 0; x < c && x < cols; ++x) grid[y][x] = cells[y][x];
        cells = grid;
        cols = c;
        rows = r;
        if (bottom < 0 || bottom >= rows) bottom = rows - 1;
        if (top > bottom) top = 0;
        cx = cx < cols ? cx : cols - 1;
        cy = cy < rows ? cy : rows - 1;
    }

    void feed(const std::string& bytes) {
        for (unsigned char b : bytes) byte(b);
    }

    const Cell& at(int row, int col) const { return cells[row][col]; }
    std::pair<int, int> cursor() const { return {cy, cx}; }

    int questions = 0; // device status questions not yet answered
    // What CSI n T brings in is in the default background, whatever is set (xterm.js).
    bool plainscrolldown = false;

  private:
    Cell erased() const {
        Cell c;
        if (bce) c.bg = pen.bg;
        return c;
    }

    void scrollup(int n) {
        for (int i = 0; i < n; ++i) {
            cells.erase(cells.begin() + top);
            cells.insert(cells.begin() + bottom, std::vector<Cell>(cols, erased()));
        }
    }
    void scrolldown(int n, const Cell& fill) {
        for (int i = 0; i < n; ++i) {
            cells.erase(cells.begin() + bottom);
            cells.insert(cells.begin() + top, std::vector<Cell>(cols, fill));
        }
    }
    void linefeed() {
        if (cy == bottom)
            scrollup(1);
        else if (cy < rows - 1)
            ++cy;
    }

    void print(char32_t ch) {
        if (graphics && ch >= 0x5F && ch <= 0x7E) ch += linedrawn;
        const bool wide = ch >= linedrawn ? widelines : twocolumns && twocolumns->count(ch) > 0;
        if (wrap && autowrap) {
            cx = 0;
            linefeed();
        }
        wrap = false;
        Cell c = pen;
        c.ch = ch;
        cells[cy][cx] = c;
        last = ch;
        if (wide && cx < cols - 1) {
            c.ch = righthalf;
            cells[cy][++cx] = c;
        }
        if (cx < cols - 1) {
            ++cx;
        } else if (autowrap && xenl) {
            wrap = true; // the wrap waits for the next character
        } else if (autowrap) {
            cx = 0;
            linefeed();
        }
    }

    void byte(unsigned char b) {
        if (state == State::escape) {
            state = State::ground;
            if (b == '[') {
                state = State::csi;
                params.clear();
                priv = false;
            } else if (b == 'M') {
                if (cy == top)
                    scrolldown(1, erased());
                else if (cy > 0)
                    --cy;
            } else if (b == '(') {
                state = State::charset;
            } else if (b == ')') {
                state = State::othercharset;
            }
            return;
        }
        if (state == State::charset || state == State::othercharset) {
            if (state == State::charset) graphics = b == '0';
            state = State::ground;
            return;
        }
        if (state == State::csi) {
            if (b == '?') {
                priv = true;
            } else if (b >= '0' && b <= '9') {
                if (params.empty()) params.push_back(0);
                params.back() = params.back() * 10 + (b - '0');
            } else if (b == ';') {
                if (params.empty()) params.push_back(0);
                params.push_back(0);
            } else {
                state = State::ground;
                csi(b);
            }
            return;
        }
        if (utf8left > 0) {
            code = code << 6 | (b & 0x3F);
            if (--utf8left == 0) print(code);
            return;
        }
        if (b == 0x1B) {
            state = State::escape;
        } else if (b == '\r') {
            cx = 0;
            wrap = false;
        } else if (b == '\n') {
            linefeed();
            wrap = false;
        } else if (b >= 0xF0) {
            code = b & 0x07;
            utf8left = 3;
        } else if (b >= 0xE0) {
            code = b & 0x0F;
            utf8left = 2;
        } else if (b >= 0xC0) {
            code = b & 0x1F;
            utf8left = 1;
        } else if (b >= 0x20 && b < 0x7F) {
            print(b);
        }
    }

    int param(std::size_t i, int otherwise) const {
        return i < params.size() && params[i] > 0 ? params[i] : otherwise;
    }

    void csi(unsigned char final) {
        const int n = param(0, 1);
        if (priv) {
            for (int p : params)
                if (p == 7) autowrap = final == 'h';
            return;
        }
        switch (final) {
        case 'H':
            cy = std::min(param(0, 1), rows) - 1;
            cx = std::min(param(1, 1), cols) - 1;
            wrap = false;
            break;
        case 'r': {
            const int t = param(0, 1) - 1, b = std::min(param(1, rows), rows) - 1;
            if (t < b) {
                top = t;
                bottom = b;
            }
            cx = cy = 0;
            wrap = false;
            break;
        }
        case 'S': scrollup(n); break;
        case 'T': scrolldown(n, plainscrolldown ? Cell{} : erased()); break;
        case 'L':
        case 'M':
            if (cy >= top && cy <= bottom) {
                const int keep = top;
                top = cy;
                if (final == 'L')
                    scrolldown(std::min(n, bottom - cy + 1), erased());
                else
                    scrollup(std::min(n, bottom - cy + 1));
                top = keep;
                cx = 0;
            }
            wrap = false;
            break;
        case 'K':
            for (int x = cx; x < cols; ++x) cells[cy][x] = erased();
            wrap = false;
            break;
        case 'X': // characters erased from the cursor on, which stays
            for (int x = cx; x < std::min(cols, cx + n); ++x) cells[cy][x] = erased();
            wrap = false;
            break;
        case 'J': {
            const int how = params.empty() ? 0 : params[0];
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    if (how == 2 || y > cy || (y == cy && x >= cx)) cells[y][x] = erased();
            break;
        }
        case 'A':
            cy = std::max(cy >= top ? top : 0, cy - n);
            wrap = false;
            break;
        case 'B':
            cy = std::min(cy <= bottom ? bottom : rows - 1, cy + n);
            wrap = false;
            break;
        case 'C':
            cx = std::min(cols - 1, cx + n);
            wrap = false;
            break;
        case 'D':
            cx = std::max(0, cx - n);
            wrap = false;
            break;
        case 'G':
            cx = std::min(n, cols) - 1;
            wrap = false;
            break;
        case 'm': sgr(); break;
        case 'n': // device status: answered, once all before it is done
            if (n == 5) ++questions;
            break;
        case 'b': // the last character again, n times
            for (int i = 0; i < n; ++i) print(last);
            break;
        default: break;
        }
    }

    void sgr() { testing_support::applysgr(params, pen); }

    enum class State { ground, escape, csi, charset, othercharset };
    int cols, rows;
    bool bce, xenl;
    std::vector<std::vector<Cell>> cells;
    int cx = 0, cy = 0, top = 0, bottom = -1;
    bool wrap = false, autowrap = true;
    Cell pen;
    State state = State::ground;
    std::vector<int> params;
    bool priv = false;
    char32_t code = 0, last = ' ';
    int utf8left = 0;
    bool graphics = false; // the line-drawing set is in use
    const std::set<char32_t>* twocolumns = nullptr;
    bool widelines = false;
};

// What `action` has the painter send: what its output recorded into `sent` meanwhile.
std::string written(std::string& sent, const std::function<void()>& action) {
    sent.clear();
    action();
    return std::exchange(sent, {});
}

// Feeds `model` what `action` makes `painter` send, and answers the painter's questions as
// the terminal would, once all before them is on its screen.
std::string deliver(Model& model, terminal::Painter& painter, std::string& sent,
                    const std::function<void()>& action) {
    const std::string bytes = written(sent, action);
    model.feed(bytes);
    for (; model.questions > 0; --model.questions) answer(painter);
    return bytes;
}

using testing_support::ansi;

// Where the model's screen does not look like `image`, or "" where it does.
// `glyphs` are the characters the model is to show for each byte.
std::string difference(const Model& model, const unsigned char* image, int cols, int rows,
                       Colours colours, const char32_t* glyphs = terminal::cp437) {
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const Model::Cell& cell = model.at(row, col);
            std::ostringstream where;
            where << "row " << row + 1 << " column " << col + 1 << ": ";
            if (row >= gridrows || col >= gridcols) {
                if (cell.ch != ' ' || cell.bg != -1 || cell.reverse)
                    return where.str() + "outside the grid, not the terminal's blank";
                continue;
            }
            // The terminal's last cell is not written where that would scroll the screen.
            if (row == rows - 1 && col == cols - 1) continue;
            const int g = testing_support::gridrowshown(row + 1, rows) - 1;
            const std::size_t at = static_cast<std::size_t>(g * gridcols + col) * 2;
            const char32_t ch = glyphs[image[at]];
            const int attr = image[at + 1], fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            const int wantfg = colours == Colours::eight ? ansi(fg & 7) : ansi(fg);
            const bool wantbold = colours == Colours::eight && (fg & 8);
            // A blank shows no text colour, and the no-break space is a blank.
            auto blank = [](char32_t c) { return c == U' ' || c == U'\u00A0'; };
            const bool blanks = blank(ch) && blank(cell.ch);
            if (cell.ch != ch && !blanks) {
                where << "U+" << std::hex << static_cast<int>(cell.ch) << " instead of U+"
                      << static_cast<int>(ch);
                return where.str();
            }
            if (cell.bg != ansi(bg) || cell.reverse ||
                (!blanks && (cell.fg != wantfg || cell.bold != wantbold))) {
                where << "fg " << cell.fg << " bg " << cell.bg << (cell.bold ? " bold" : "")
                      << " instead of fg " << wantfg << " bg " << ansi(bg)
                      << (wantbold ? " bold" : "");
                return where.str();
            }
        }
    return "";
}

struct Case {
    const char* term;
    Colours colours;
    bool bce, xenl;
    int cols, rows;
    bool rep = true; // the terminal has shown that it repeats characters (rep)
    // It fills what its scroll-down by a count brings in with its own background, and has
    // said so (as xterm.js does).
    bool plainscrolldown = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.term << " " << c.cols << "x" << c.rows << (c.rep ? "" : " without rep")
        << (c.plainscrolldown ? " filling what it scrolls down in its own background" : "");
}

// Images of a viewer-like screen that change the way the program's do (the window moved by
// one line or a page, jumps, colour changes, a different screen and back) and in ways it
// does not (cells and bars changed at random, rows moved within other bands).
class Images {
  public:
    explicit Images(unsigned seed) : random(seed) {
        const char* words[] = {"lock", "  ",   "water", "\xCD\xCD\xCD", "barge",
                               "    ", "\xB3", "gate",  "\xDB\xB1",     "the"};
        for (int i = 0; i < 300; ++i) {
            std::string line;
            const int length = static_cast<int>(random() % 80);
            if (i % 6 == 2) {
                line = ""; // blank lines: many rows alike
            } else if (i % 9 == 4) {
                line = "  the same line";
            } else {
                while (static_cast<int>(line.size()) < length) line += words[random() % 10];
            }
            text.push_back(line.substr(0, 80));
        }
        draw();
    }

    const unsigned char* image() const { return screen; }

    // One step; its name for the failure message.
    std::string next() {
        unsigned char previous[4000];
        std::memcpy(previous, screen, sizeof screen);
        const int what = static_cast<int>(random() % 100);
        const int last = static_cast<int>(text.size()) - 23;
        std::string step;
        if (what < 30) {
            head = std::min(head + 1, last);
            step = "down";
        } else if (what < 50) {
            head = std::max(head - 1, 0);
            step = "up";
        } else if (what < 60) {
            head = std::min(head + 22, last);
            step = "page down";
        } else if (what < 70) {
            head = std::max(head - 22, 0);
            step = "page up";
        } else if (what < 74) {
            head = static_cast<int>(random() % (last + 1));
            step = "jump";
        } else if (what < 80) {
            attr = static_cast<unsigned char>((attr & 0x70) | ((attr + 1) & 0x0F));
            step = "foreground";
        } else if (what < 84) {
            attr = static_cast<unsigned char>((attr & 0x0F) | ((attr + 0x10) & 0x70));
            step = "background";
        } else if (what < 88) {
            other = !other;
            step = "other screen";
        }
        draw();
        if (what >= 88 && what < 95) {
            for (int i = 0; i < 5; ++i) {
                const std::size_t at = (random() % 2000) * 2;
                screen[at] = static_cast<unsigned char>(random() % 256);
                screen[at + 1] = static_cast<unsigned char>(random() % 128);
            }
            step = "cells";
        } else if (what >= 95) {
            // Rows moved within a band of their own, the rest left.
            const int top = static_cast<int>(random() % 20),
                      height = 2 + static_cast<int>(random() % (24 - top));
            const int by = 1 + static_cast<int>(random() % (height - 1));
            unsigned char band[4000];
            std::memcpy(band, previous + top * 160, static_cast<std::size_t>(height) * 160);
            std::memcpy(screen, previous, sizeof screen);
            if (random() % 2)
                std::memmove(screen + top * 160, band + by * 160,
                             static_cast<std::size_t>(height - by) * 160);
            else
                std::memmove(screen + (top + by) * 160, band,
                             static_cast<std::size_t>(height - by) * 160);
            step = "band";
        }
        return step;
    }

  private:
    void row(int r, const std::string& text, unsigned char a) {
        for (int col = 0; col < gridcols; ++col) {
            const std::size_t at = static_cast<std::size_t>(r * gridcols + col) * 2;
            screen[at] = col < static_cast<int>(text.size()) ? text[col] : ' ';
            screen[at + 1] = a;
        }
    }
    void draw() {
        row(0, "          a bar at the top", 0x1F);
        row(24, other ? "  a bar at the bottom, for now" : "  a bar at the bottom", 0x1F);
        for (int r = 1; r < 24; ++r)
            if (other)
                row(r, r % 3 ? "" : "  another screen", r % 2 ? 0x0E : 0x00);
            else
                row(r, text[static_cast<std::size_t>(head + r - 1)], attr);
    }

    std::mt19937 random;
    std::vector<std::string> text; // the document the window moves over
    int head = 0;
    unsigned char attr = 0x0A;
    bool other = false;
    unsigned char screen[4000]{};
};

class PainterModel : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::takeentry(GetParam().term)) << GetParam().term;
    }
    void TearDown() override { testing_support::dropentry(); }
};

TEST_P(PainterModel, TheScreenLooksLikeEveryImage) {
    const Case& c = GetParam();
    std::string sent;
    terminal::Painter painter{terminal::Output(sent)};
    terminal::Profile profile = terminal::readprofile();
    ASSERT_TRUE(profile.utf8);
    profile.confirmed.rep = c.rep;
    profile.confirmed.narrow = true; // the model draws every glyph one column wide
    profile.confirmed.plainscrolldown = c.plainscrolldown;
    painter.setup(profile);
    painter.resize(c.rows, c.cols);
    Model model(c.cols, c.rows, c.bce, c.xenl);
    model.plainscrolldown = c.plainscrolldown;
    Images images(11);
    std::string history = "first";
    deliver(model, painter, sent, [&] { painter.show(images.image()); });
    ASSERT_EQ(difference(model, images.image(), c.cols, c.rows, c.colours), "");
    for (int step = 0; step < 400; ++step) {
        history += ", " + images.next();
        if (step % 5 == 4) {
            // Shown later, as when keys are queued.
            deliver(model, painter, sent, [&] {
                painter.defer(images.image());
                history += " (deferred)";
                painter.catchup();
            });
        } else {
            deliver(model, painter, sent, [&] { painter.show(images.image()); });
        }
        ASSERT_EQ(difference(model, images.image(), c.cols, c.rows, c.colours), "")
            << "after: " << history;
    }
    // A new size: everything again, whatever scroll region is left behind.
    painter.resize(c.rows - 1, c.cols);
    model.resize(c.cols, c.rows - 1);
    deliver(model, painter, sent, [&] { painter.show(images.image()); });
    EXPECT_EQ(difference(model, images.image(), c.cols, c.rows - 1, c.colours), "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PainterModel,
    ::testing::Values(Case{"xterm-256color", Colours::sixteen, true, true, 80, 25},
                      Case{"xterm-256color", Colours::sixteen, true, true, 100, 30},
                      Case{"xterm-256color", Colours::sixteen, true, true, 60, 20},
                      Case{"tmux-256color", Colours::sixteen, false, true, 80, 25},
                      Case{"linux", Colours::eight, true, true, 80, 25},
                      Case{"ansi", Colours::eight, false, false, 80, 25},
                      Case{"xterm-256color", Colours::sixteen, true, true, 80, 25, false},
                      Case{"xterm-256color", Colours::sixteen, true, true, 80, 25, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return testing_support::casename<Case>(info) + (info.param.rep ? "" : "_without_rep") +
               (info.param.plainscrolldown ? "_plain_scroll_down" : "");
    });

// Terminals that draw the characters of ambiguous width two columns wide: with their
// line-drawing set as wide (xterm -cjk_width, VTE) or one column (mlterm -a 2), and one that
// never says how wide it draws them.
struct Wide {
    const char* name;
    bool widelines; // the line-drawing set is two columns wide too
    bool answers;   // it answers the question of the width
};

void PrintTo(const Wide& w, std::ostream* os) { *os << w.name; }

class PainterWide : public ::testing::TestWithParam<Wide> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::takeentry("xterm-256color"));
        ASSERT_FALSE(wide.empty()) << "no /usr/share/unicode/EastAsianWidth.txt (unicode-data)";
        profile = terminal::readprofile();
        ASSERT_TRUE(profile.utf8);
        profile.confirmed.rep = true;
        painter.setup(profile);
        painter.resize(25, 80);
    }
    void TearDown() override { testing_support::dropentry(); }

    // What the model is to show for each byte: its glyph where that is one column wide,
    // otherwise the glyph the terminal gets without UTF-8, in the line-drawing set only
    // where `drawing`.
    std::array<char32_t, 256> glyphs(bool drawing) const {
        std::array<char32_t, 256> g{};
        const auto plain = terminal::plainglyphs(drawing ? profile.acsc : nullptr);
        for (int b = 0; b < 256; ++b) {
            const char32_t u = terminal::cp437[b];
            const auto p = static_cast<unsigned char>(plain[b].glyph);
            g[b] = wide.count(u) == 0 ? u : plain[b].alternate ? linedrawn + p : p;
        }
        return g;
    }

    const std::set<char32_t> wide = testing_support::ambiguouswidth();
    std::string sent;
    terminal::Painter painter{terminal::Output(sent)};
    terminal::Profile profile;
};

TEST_P(PainterWide, EveryCellIsOneColumnAfterEveryImage) {
    const Wide& w = GetParam();
    Model model(80, 25, wide, w.widelines);
    Images images(7);
    deliver(model, painter, sent, [&] { painter.begin(); });
    deliver(model, painter, sent, [&] { painter.show(images.image()); });
    std::array<char32_t, 256> want = glyphs(false);
    ASSERT_EQ(difference(model, images.image(), 80, 25, Colours::sixteen, want.data()), "")
        << "before the answers";
    if (w.answers) {
        profile.confirmed.narrowlines = !w.widelines;
        painter.confirm();
        deliver(model, painter, sent, [&] { painter.catchup(); });
        want = glyphs(!w.widelines);
        ASSERT_EQ(difference(model, images.image(), 80, 25, Colours::sixteen, want.data()), "")
            << "once answered";
    }
    for (int step = 0; step < 300; ++step) {
        const std::string what = images.next();
        deliver(model, painter, sent, [&] { painter.show(images.image()); });
        ASSERT_EQ(difference(model, images.image(), 80, 25, Colours::sixteen, want.data()), "")
            << "step " << step << ": " << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, PainterWide,
                         ::testing::Values(Wide{"lines_wide_too", true, true},
                                           Wide{"lines_one_column", false, true},
                                           Wide{"never_answers", true, false}),
                         [](const ::testing::TestParamInfo<Wide>& info) {
                             return std::string(info.param.name);
                         });

// A terminal that said it draws them one column wide but draws them two: drawn on it, each
// image is right in every row up to the row's first such glyph, in every row without one
// in full; nothing wraps into the next row, and the last row does not scroll the screen.
TEST_F(PainterWide, AGlyphWiderThanExpectedDamagesOnlyItsOwnRow) {
    profile.confirmed.narrow = true;
    painter.confirm();
    Images images(3);
    for (int step = 0; step < 100; ++step) {
        const std::string what = images.next();
        Model model(80, 25, wide, true);
        painter.resize(25, 80); // drawn in full
        deliver(model, painter, sent, [&] { painter.begin(); });
        deliver(model, painter, sent, [&] { painter.show(images.image()); });
        const unsigned char* image = images.image();
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                const char32_t u = terminal::cp437[image[(row * 80 + col) * 2]];
                if (wide.count(u) != 0) break;
                if (row == 24 && col == 79) continue; // the last cell, which may be skipped
                ASSERT_EQ(model.at(row, col).ch, u) << "step " << step << " (" << what << "), row "
                                                    << row + 1 << " column " << col + 1;
            }
    }
}

// The program's own screens, as a recorder keeps them, on terminals shorter than the grid:
// the window's first rows, and on the last row the bar that says which key to press.
struct Short {
    int cols, rows;
};

void PrintTo(const Short& c, std::ostream* os) { *os << c.cols << "x" << c.rows; }

class PainterShort : public ::testing::TestWithParam<Short> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::takeentry("xterm-256color"));
        // Lines unlike each other, so that moving rows is cheaper than writing them again.
        std::string doc;
        for (int i = 0; i < 574; ++i)
            doc +=
                "line " + std::to_string(i) + " " + std::string(20 + i % 50, 'a' + i % 26) + "\r\n";
        dir.write("marlo.qz", doc);
    }
    void TearDown() override { testing_support::dropentry(); }
    testing_support::ScratchDir dir;
};

// The text of the model's row `row` (0-based), trailing blanks dropped.
std::string modelrow(const Model& model, int row, int cols) {
    std::string text;
    for (int col = 0; col < cols; ++col) {
        char bytes[4];
        text.append(bytes, terminal::utf8(model.at(row, col).ch, bytes));
    }
    return testing_support::trimmed(text);
}

TEST_P(PainterShort, ShowsTheWindowsTopAndTheBarThatSaysWhichKey) {
    using testing_support::ext;
    namespace scan = pc::scan;
    const Short c = GetParam();
    // The screen at each key wait: the information screen, the first page, then each key's.
    const std::vector<std::string> steps = {"start-up", "a key", "PgDn", "Down",
                                            "End",      "F1",    "a key"};
    const testing_support::Outcome run = testing_support::runreader(
        {'x', ext(scan::pgdn), ext(scan::down), ext(scan::end), ext(scan::f1), 'x'});
    ASSERT_EQ(run.recorder.screens.size(), steps.size());

    std::string sent;
    terminal::Painter painter{terminal::Output(sent)};
    terminal::Profile profile = terminal::readprofile();
    profile.confirmed.narrow = true; // the model draws every glyph one column wide
    painter.setup(profile);
    painter.resize(c.rows, c.cols);
    Model model(c.cols, c.rows, true, true);
    const int width = std::min(c.cols, gridcols);
    auto bar = [&](const std::string& text) {
        return testing_support::trimmed(text.substr(0, static_cast<std::size_t>(width)));
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const unsigned char* image = run.recorder.screens[i].data();
        const std::string bytes = deliver(model, painter, sent, [&] { painter.show(image); });
        ASSERT_EQ(difference(model, image, c.cols, c.rows, Colours::sixteen), "")
            << "after " << steps[i];
        if (c.rows >= 3) {
            const bool prompt = steps[i] == "start-up" || steps[i] == "F1";
            EXPECT_EQ(modelrow(model, c.rows - 1, c.cols),
                      bar(prompt ? testing_support::presskeybar : testing_support::bottombar))
                << "after " << steps[i];
            EXPECT_EQ(modelrow(model, 0, c.cols), bar(testing_support::topbar));
        }
        if (steps[i] == "Down" && c.rows >= 4) {
            // One scroll of the window's rows on the terminal, the bars left where they are.
            const std::string region = tiparm(tigetstr("csr"), 1, c.rows - 2);
            EXPECT_NE(bytes.find(region), std::string::npos)
                << "no region over rows 2 to " << c.rows - 1 << " in: " << bytes;
            EXPECT_LT(bytes.size(), 200u) << "Down redrew rows";
        }
    }

    // From 25 rows and back: exact after each.
    const unsigned char* last = run.recorder.screens.back().data();
    for (const int rows : {25, c.rows}) {
        painter.resize(rows, c.cols);
        model.resize(c.cols, rows);
        deliver(model, painter, sent, [&] { painter.show(last); });
        EXPECT_EQ(difference(model, last, c.cols, rows, Colours::sixteen), "")
            << "resized to " << rows << " rows";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PainterShort,
                         ::testing::Values(Short{80, 24}, Short{80, 20}, Short{100, 24},
                                           Short{60, 22}, Short{80, 3}, Short{80, 2}),
                         [](const ::testing::TestParamInfo<Short>& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows);
                         });

} // namespace

namespace {

// The painter on an xterm-like terminal of 80 columns, from a model's point of view.
class PainterState : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::takeentry("xterm-256color"));
        profile = terminal::readprofile();
        profile.confirmed.narrow = true; // the model draws every glyph one column wide
        painter.setup(profile);
    }
    void TearDown() override { testing_support::dropentry(); }

    // Shows the next `steps` images; "" or where the model first differs from one.
    std::string walk(Model& model, int rows, int steps) {
        for (int i = 0; i < steps; ++i) {
            const std::string step = images.next();
            deliver(model, painter, sent, [&] { painter.show(images.image()); });
            const std::string d = difference(model, images.image(), 80, rows, Colours::sixteen);
            if (!d.empty()) return step + ": " + d;
        }
        return "";
    }

    std::string sent;
    terminal::Painter painter{terminal::Output(sent)};
    terminal::Profile profile;
    Images images{5};
};

} // namespace

TEST_F(PainterState, StateLeftByAnotherProgramIsResetBeforeTheFirstImage) {
    painter.resize(25, 80);
    Model model(80, 25, true, true);
    model.feed("\x1b[5;10r\x1b[1;7m\x1b[?7l"); // a scroll region, bold reverse, no wrapping
    painter.begin();
    deliver(model, painter, sent, [&] { painter.show(images.image()); });
    EXPECT_EQ(difference(model, images.image(), 80, 25, Colours::sixteen), "");
    EXPECT_EQ(walk(model, 25, 40), "");
}

TEST_F(PainterState, ResizesInQuickSuccessionEndExact) {
    // The terminal keeps a scroll region across a resize, as the worst do. The painter's
    // view of a terminal of fewer than 25 rows is another matter: only the sizes of 25 rows
    // and more are compared.
    const struct {
        const char* what;
        std::vector<int> sizes;
    } cases[] = {
        {"24, 25", {24, 25}},
        {"25, 30, 25", {30, 25}},
        {"ten alternations", {24, 25, 24, 25, 24, 25, 24, 25, 24, 25}},
        {"30, 26, 25, 24, 25", {30, 26, 25, 24, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        painter.resize(25, 80);
        Model model(80, 25, true, true);
        painter.begin();
        ASSERT_EQ(walk(model, 25, 10), "");
        for (int rows : c.sizes) {
            painter.resize(rows, 80);
            model.resize(80, rows);
            const std::string d = walk(model, rows, 6);
            if (rows >= 25) {
                ASSERT_EQ(d, "") << "at " << rows << " rows";
            }
        }
    }
}

// Rows the new image has from elsewhere in the last one, in any order, and rows it has
// afresh: the terminal ends with the new image, on a terminal of 25 rows and on a taller one;
// the same image again sends nothing.
TEST_F(PainterState, RowsMovedSwappedRepeatedOrNewEndExact) {
    // Where each row of the new image comes from in the last one; -1: a row of its own.
    auto moved = [](std::initializer_list<std::pair<int, int>> rows) {
        std::array<int, gridrows> from{};
        for (int row = 0; row < gridrows; ++row) from[static_cast<std::size_t>(row)] = row;
        for (const auto& [row, was] : rows) from[static_cast<std::size_t>(row)] = was;
        return from;
    };
    auto band = [](int first, int last, int by) {
        std::array<int, gridrows> from{};
        for (int row = 0; row < gridrows; ++row)
            from[static_cast<std::size_t>(row)] = row >= first && row <= last ? row + by : row;
        return from;
    };
    const struct {
        const char* what;
        std::array<int, gridrows> from;
    } cases[] = {
        {"nothing changed", moved({})},
        {"two rows change places", moved({{5, 6}, {6, 5}})},
        {"every pair of rows changes places",
         moved({{0, 1}, {1, 0}, {2, 3}, {3, 2}, {10, 11}, {11, 10}, {23, 24}, {24, 23}})},
        {"up by one, then down by one", moved({{3, 4}, {4, 5}, {5, 4}, {6, 5}, {7, 6}})},
        {"down by one, then up by one", moved({{3, 2}, {4, 3}, {5, 6}, {6, 7}})},
        {"three rows rotate", moved({{8, 9}, {9, 10}, {10, 8}})},
        {"a row repeated below itself", moved({{12, 11}})},
        {"a row repeated above itself", moved({{12, 13}})},
        {"rows up by one, the last new", band(1, 23, 1)},
        {"rows down by one, the first new", band(1, 23, -1)},
        {"rows up by one, with a new row among them", moved({{2, 3}, {3, 4}, {4, -1}, {5, 6}})},
        {"every row new", band(0, 24, 30)},
    };
    for (int rows : {25, 30}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(rows) + " rows");
            painter.resize(rows, 80);
            Model model(80, rows, true, true);
            unsigned char last[4000], next[4000];
            for (int row = 0; row < gridrows; ++row) {
                const std::string text = "row " + std::to_string(row) + " of the last image";
                for (int col = 0; col < gridcols; ++col) {
                    const std::size_t at = static_cast<std::size_t>(row * gridcols + col) * 2;
                    last[at] = col < static_cast<int>(text.size()) ? text[col] : ' ';
                    last[at + 1] = static_cast<unsigned char>(0x10 * (row % 7) + 0x07);
                }
            }
            deliver(model, painter, sent, [&] { painter.show(last); });
            for (int row = 0; row < gridrows; ++row) {
                const int was = c.from[static_cast<std::size_t>(row)];
                unsigned char* into = next + row * 160;
                if (was >= 0 && was < gridrows) {
                    std::memcpy(into, last + was * 160, 160);
                } else {
                    const std::string text = "a new row " + std::to_string(row);
                    for (int col = 0; col < gridcols; ++col) {
                        into[2 * col] = col < static_cast<int>(text.size()) ? text[col] : ' ';
                        into[2 * col + 1] = 0x4E;
                    }
                }
            }
            deliver(model, painter, sent, [&] { painter.show(next); });
            ASSERT_EQ(difference(model, next, 80, rows, Colours::sixteen), "");
            EXPECT_EQ(written(sent, [&] { painter.show(next); }), "");
        }
    }
}

TEST_F(PainterState, AfterAClearTheNextImageIsDrawnInFull) {
    // The terminal clears to its own blank, not to the PC's light grey on black.
    painter.resize(25, 80);
    Model model(80, 25, true, true);
    deliver(model, painter, sent, [&] { painter.show(images.image()); });
    deliver(model, painter, sent, [&] { painter.clear(); });
    unsigned char blank[4000];
    for (std::size_t i = 0; i < sizeof blank; i += 2) {
        blank[i] = ' ';
        blank[i + 1] = 0x07;
    }
    std::memcpy(blank + 160, "h\x07i\x07", 4);
    deliver(model, painter, sent, [&] { painter.show(blank); });
    EXPECT_EQ(difference(model, blank, 80, 25, Colours::sixteen), "");
}

// In UTF-8 automatic margins are off while the viewer draws (a glyph wider than expected
// stays in its row), and on again once it hands the terminal back, with or without a clear.
TEST_F(PainterState, AutomaticMarginsOffWhileDrawingAndOnAfter) {
    const std::string rmam = profile.rmam, smam = profile.smam;
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "after a clear" : "without a clear");
        painter.resize(25, 80);
        painter.begin();
        const std::string drawn = written(sent, [&] { painter.show(images.image()); });
        EXPECT_NE(drawn.find(rmam), std::string::npos) << "margins off for the first image";
        if (clear) painter.clear();
        const std::string left = written(sent, [&] { painter.release(); });
        const std::size_t on = left.rfind(smam);
        ASSERT_NE(on, std::string::npos);
        const std::size_t off = left.rfind(rmam);
        EXPECT_TRUE(off == std::string::npos || off < on) << "on again last";
    }
}

TEST_F(PainterState, TheAlternateScreenTakenAndLeft) {
    const std::string smcup = profile.smcup, rmcup = profile.rmcup;
    for (bool scroll : {false, true}) {
        SCOPED_TRACE(scroll ? "alternate scroll mode known" : "alternate scroll mode unknown");
        profile.confirmed.alternatescroll = scroll;
        painter.setup(profile);
        painter.resize(30, 80);
        const std::string begun = written(sent, [&] { painter.begin(); });
        EXPECT_EQ(begun.rfind(smcup, 0), 0u) << "the alternate screen first";
        EXPECT_EQ(begun.find("\x1b[?1007h") != std::string::npos, scroll);
        painter.show(images.image());

        // Ended without a clear: the last image again on the terminal's own screen but for
        // the bar's prompt for a key, and the cursor at the start of the bar's row.
        std::string left = written(sent, [&] { painter.release(); });
        EXPECT_EQ(left.find("\x1b[?1007l") != std::string::npos, scroll);
        std::size_t at = left.find(rmcup);
        ASSERT_NE(at, std::string::npos);
        Model own(80, 30, true, true);
        own.feed(left.substr(at + rmcup.size()));
        // The first 24 rows as the image has them: the first difference is in row 25, the
        // bar's, which is blank in the terminal's own colours.
        EXPECT_EQ(difference(own, images.image(), 80, 30, Colours::sixteen).rfind("row 25 ", 0),
                  0u);
        for (int col = 0; col < 80; ++col)
            ASSERT_TRUE(own.at(24, col).ch == ' ' && own.at(24, col).bg == -1)
                << "column " << col + 1;
        EXPECT_EQ(own.cursor(), std::make_pair(24, 0));

        // Ended after a clear: cleared on the terminal's own screen too, cursor home.
        painter.begin();
        painter.show(images.image());
        painter.clear();
        left = written(sent, [&] { painter.release(); });
        at = left.find(rmcup);
        ASSERT_NE(at, std::string::npos);
        const std::string clear = profile.clear;
        EXPECT_EQ(left.substr(left.size() - clear.size()), clear) << "the last thing sent";
    }
}

TEST_F(PainterState, WhileTheTerminalIsBusyOnlyTheLatestImageGoesOutAsOneChange) {
    // Four images, each unlike the one before in every cell, each cell in another colour
    // than the one before it: every frame is more than a terminal that keeps up is sent
    // unasked (`quickbytes`), so every frame is asked about.
    std::vector<testing_support::Image> shots(4);
    for (std::size_t i = 0; i < shots.size(); ++i)
        for (std::size_t cell = 0; cell < 2000; ++cell) {
            const std::size_t fg = (i + cell) % 15;
            shots[i][cell * 2] = static_cast<unsigned char>('a' + (i + cell % 80 + cell / 80) % 26);
            shots[i][cell * 2 + 1] = static_cast<unsigned char>(0x10 + fg + (fg >= 1));
        }
    painter.resize(25, 80);
    Model model(80, 25, true, true);
    deliver(model, painter, sent, [&] { painter.begin(); });
    deliver(model, painter, sent, [&] { painter.show(shots[0].data()); }); // answered
    model.feed(written(sent, [&] { painter.show(shots[1].data()); }));     // not yet answered
    ASSERT_EQ(model.questions, 1);
    EXPECT_EQ(written(sent, [&] { painter.show(shots[2].data()); }), "") << "sent while busy";
    EXPECT_EQ(written(sent, [&] { painter.show(shots[3].data()); }), "") << "sent while busy";
    EXPECT_TRUE(painter.behind());
    EXPECT_GT(painter.timeleft(), 0);
    answer(painter);
    model.questions = 0;
    const std::string caught = written(sent, [&] { painter.catchup(); });
    model.feed(caught);
    EXPECT_EQ(difference(model, shots[3].data(), 80, 25, Colours::sixteen), "");
    EXPECT_FALSE(painter.behind());

    // The same bytes as from the second image straight to the last.
    std::string direct;
    terminal::Painter other{terminal::Output(direct)};
    other.setup(profile);
    other.resize(25, 80);
    other.begin();
    for (int i : {0, 1}) {
        other.show(shots[static_cast<std::size_t>(i)].data());
        answer(other);
    }
    direct.clear();
    other.show(shots[3].data());
    EXPECT_EQ(caught, direct);
}

namespace {

// The painter on a pseudo-terminal that declares 9600 baud (960 bytes a second), in raw
// mode as the viewer keeps it; what it writes is read at the other end as soon as it is
// there and fed to the model, with its questions answered at once or never.
class PainterPaced : public ::testing::Test {
  protected:
    using Clock = terminal::Flow::Clock;
    static constexpr std::chrono::seconds deadline{30};
    void SetUp() override {
        ASSERT_TRUE(testing_support::takeentry("xterm-256color"));
        profile = terminal::readprofile();
        profile.confirmed.narrow = true;         // the model draws every glyph one column wide
        profile.smcup = profile.rmcup = nullptr; // the hand-back leaves the last image in view
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        cfsetospeed(&t, B9600);
        cfsetispeed(&t, B9600);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        painter.emplace(terminal::Output(slave));
        painter->setup(profile);
        painter->resize(rows, 80);
    }
    void TearDown() override {
        painter.reset();
        close(master);
        close(slave);
        testing_support::dropentry();
    }

    // What the painter has written and the test not yet read, fed to the model.
    std::string read() {
        std::string got;
        char buf[4096];
        for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        model.feed(got);
        for (; answering && model.questions > 0; --model.questions) answer(*painter);
        all += got;
        return got;
    }
    // Carries on as the key loop does while no key comes: waits as long as the painter
    // says, then lets it catch up; false where it is still behind by the deadline.
    bool caughtup() {
        for (const auto until = Clock::now() + deadline; painter->behind();) {
            if (Clock::now() > until) return false;
            poll(nullptr, 0, std::max(painter->timeleft(), 1));
            painter->catchup();
            read();
        }
        return true;
    }
    std::string differs() const {
        return difference(model, images.image(), 80, rows, Colours::sixteen);
    }

    static constexpr int rows = 30; // the hand-back's fresh line below the grid scrolls nothing
    int master = -1, slave = -1;
    terminal::Profile profile;
    std::optional<terminal::Painter> painter;
    Model model{80, rows, true, true};
    bool answering = false;
    std::string all; // everything read
    Images images{5};
};

} // namespace

// Images in quick succession with no answer: each frame goes out only as fast as the line
// drains, the next in place of the rows of the one before not yet sent; the last ends
// exact, and far fewer bytes went out than the frames whole.
TEST_F(PainterPaced, ImagesInQuickSuccessionEndExactWithTheRestOfEachGivingWayToTheNext) {
    std::string whole;
    terminal::Painter other{terminal::Output(whole)};
    other.setup(profile);
    other.resize(rows, 80);
    painter->begin();
    other.begin();
    read();
    for (int i = 0; i < 10; ++i) {
        images.next();
        painter->show(images.image());
        other.show(images.image());
        read();
    }
    EXPECT_TRUE(painter->behind()) << "the last frame still in progress";
    ASSERT_TRUE(caughtup());
    EXPECT_EQ(differs(), "");
    EXPECT_LT(all.size() * 2, whole.size());
}

// Where the answers show the line faster than it declares, it is taken to be that fast:
// once the first frame has been answered at once, every frame goes out whole at once.
TEST_F(PainterPaced, ALineTheAnswersShowFasterThanDeclaredGetsEachFrameWhole) {
    answering = true;
    painter->begin();
    images.next();
    painter->show(images.image());
    read();
    ASSERT_TRUE(caughtup());
    EXPECT_EQ(differs(), "");
    for (int i = 0; i < 5; ++i) {
        const std::string step = images.next();
        painter->show(images.image());
        EXPECT_FALSE(painter->behind()) << step << " " << i << " went out in part";
        read();
        EXPECT_EQ(differs(), "") << step << " " << i;
    }
}

// The hand-back sends the rest of the frame in progress before its own bytes: the last
// image stays whole on the terminal's screen. After a stop the rest of a frame from before
// it never goes out: taking the terminal again sends only what that takes, and the repaint
// after it ends exact.
TEST_F(PainterPaced, TheHandBackSendsTheLastImageWholeAndAfterAStopNothingFromBefore) {
    painter->begin();
    images.next();
    painter->show(images.image());
    read();
    ASSERT_TRUE(painter->behind()) << "the frame in progress";
    painter->release();
    const auto until = Clock::now() + deadline;
    while (all.find(profile.cnorm) == std::string::npos) {
        ASSERT_LT(Clock::now(), until) << "the hand-back never came";
        read();
    }
    EXPECT_EQ(differs(), "");

    std::string begun;
    terminal::Painter other{terminal::Output(begun)};
    other.setup(profile);
    other.begin();
    painter->begin();
    images.next();
    painter->show(images.image());
    ASSERT_TRUE(painter->behind()) << "the frame in progress";
    read();
    painter->begin(); // after a stop: the handlers have handed the terminal back
    EXPECT_EQ(read(), begun);
    painter->repaint(); // and all of it drawn again
    ASSERT_TRUE(caughtup());
    EXPECT_EQ(differs(), "");
}

namespace {

// A document like the shipped one: boxes of double and single lines, text in columns with
// wide gaps, lines of every length.
std::string boxeddocument() {
    std::string doc;
    for (int i = 0; i < 574; ++i) {
        std::string line;
        if (i % 12 == 0)
            line = "  \xC9" + std::string(70, '\xCD') + "\xBB";
        else if (i % 12 == 11)
            line = "  \xC8" + std::string(70, '\xCD') + "\xBC";
        else if (i % 12 == 6)
            line = "    " + std::string(12 + i % 40, '\xC4');
        else if (i % 5 == 0)
            line = "";
        else
            line = "  \xBA  line " + std::to_string(i) + std::string(10 + i % 30, ' ') + "page " +
                   std::to_string(i / 22) + std::string(40 - i % 30, ' ') + "\xBA";
        doc += line.substr(0, 79) + "\r\n";
    }
    return doc;
}

// The terminals of the byte table: what the entry has and what the terminal has shown.
struct Sender {
    const char* name;
    const char* term;
    bool rep, repglyphs;
    bool utf8 = true; // without, box drawing goes out in the line-drawing set
};

} // namespace

// What each key costs in bytes on the program's own screens, from a terminal that repeats
// any glyph to one that repeats nothing and one whose entry says it does not erase in the
// background set (tmux's), and from two without UTF-8 that draw the boxes in their
// line-drawing set; the model's screen is right after each.
TEST(PainterBytes, EachKeyOnTerminalsThatRepeatOrNot) {
    using testing_support::ext;
    namespace scan = pc::scan;
    const Sender senders[] = {
        {"repeats any glyph", "xterm-256color", true, true},
        {"repeats ASCII only", "xterm-256color", true, false},
        {"repeats nothing", "xterm-256color", false, false},
        {"erases in its own colours (tmux)", "tmux-256color", false, false},
        {"draws lines in its line-drawing set", "xterm-256color", true, false, false},
        {"line-drawing set, repeats nothing", "xterm-256color", false, false, false},
    };
    const struct {
        const char* key;
        std::size_t bytes[std::size(senders)];
    } table[] = {
        {"start-up", {559, 559, 563, 2121, 554, 558}},
        {"a key", {690, 1424, 1464, 1551, 1020, 1060}},
        {"Down", {41, 243, 243, 249, 102, 102}},
        {"Up", {24, 226, 226, 232, 88, 88}},
        {"PgDn", {534, 834, 858, 991, 679, 703}},
        {"PgUp", {497, 579, 630, 828, 577, 624}},
        {"End", {671, 1275, 1319, 1448, 946, 990}},
        {"Home", {627, 957, 1033, 1256, 820, 896}},
        {"F5", {581, 1315, 1315, 1315, 896, 896}},
    };
    testing_support::ScratchDir dir;
    dir.write("marlo.qz", boxeddocument());
    const testing_support::Outcome run = testing_support::runreader(
        {'x', ext(scan::down), ext(scan::up), ext(scan::pgdn), ext(scan::pgup), ext(scan::end),
         ext(scan::home), ext(scan::f5)});
    ASSERT_EQ(run.recorder.screens.size(), std::size(table));
    for (std::size_t t = 0; t < std::size(senders); ++t) {
        const Sender& s = senders[t];
        ASSERT_TRUE(testing_support::takeentry(s.term));
        terminal::Profile profile = terminal::readprofile();
        profile.utf8 = s.utf8;
        profile.confirmed.narrow = true; // box drawing one column wide, so in UTF-8
        profile.confirmed.rep = s.rep;
        profile.confirmed.repglyphs = s.repglyphs;
        std::string sent;
        terminal::Painter painter{terminal::Output(sent)};
        painter.setup(profile);
        painter.resize(25, 80);
        Model model(80, 25, profile.bce, true);
        // What the model shows for each byte: without UTF-8, the glyph the terminal gets.
        std::array<char32_t, 256> shows{};
        const auto plain = terminal::plainglyphs(profile.acsc);
        for (std::size_t b = 0; b < shows.size(); ++b) {
            const auto glyph = static_cast<unsigned char>(plain[b].glyph);
            shows[b] = s.utf8 ? terminal::cp437[b] : plain[b].alternate ? linedrawn + glyph : glyph;
        }
        for (std::size_t i = 0; i < std::size(table); ++i) {
            const unsigned char* image = run.recorder.screens[i].data();
            std::string bytes = deliver(model, painter, sent, [&] { painter.show(image); });
            EXPECT_EQ(difference(model, image, 80, 25, Colours::sixteen, shows.data()), "")
                << s.name << ", " << table[i].key;
            const std::string question = terminal::Flow::question;
            if (bytes.ends_with(question)) bytes.resize(bytes.size() - question.size());
            EXPECT_EQ(bytes.size(), table[i].bytes[t]) << s.name << ", " << table[i].key;
        }
        testing_support::dropentry();
    }
}

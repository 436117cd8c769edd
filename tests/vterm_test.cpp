// The viewer headless in a terminal model of its own (libvterm), fed from a pseudo-terminal:
// after every key of a walk that uses them all, every cell of the model holds the glyph and
// the colours of the screen the program means, as the viewer puts them on that terminal.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <vterm.h>

// After vterm.h, whose structures have members that term.h defines as macros.
#include <curses.h>
#include <term.h>

#include "ptyharness.h"
#include "support.h"
#include "terminal/colours.h"
#include "terminal/glyphs.h"
#include "walk.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

enum class Pens { sixteen, eight, rgb };

struct Case {
    const char* term;
    const char* locale;
    const char* colorterm; // empty: unset
    Pens pens;             // how the viewer puts the PC's colours on this terminal
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "TERM=" << c.term << " LC_ALL=" << c.locale << " COLORTERM=" << c.colorterm;
}

int ansi(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// What the VT100 line-drawing set shows for each of its characters (as libvterm has it).
char32_t decgraphic(char c) {
    static const char32_t table[32] = {
        0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
        0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
        0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7, 0x0020};
    return c >= 0x60 && c <= 0x7E ? table[c - 0x60] : static_cast<char32_t>(c);
}

struct Pen {
    char32_t glyph;
    int fg, bg; // palette index, or 0xRRGGBB for Pens::rgb
    bool bold;
    bool operator==(const Pen&) const = default;
};

std::string describe(const Pen& p) {
    std::ostringstream s;
    s << "U+" << std::hex << static_cast<unsigned>(p.glyph) << " fg " << p.fg << " bg " << p.bg
      << (p.bold ? " bold" : "");
    return s.str();
}

// The environment of a case: only what it names.
std::vector<std::string> environment(const Case& c) {
    std::vector<std::string> env = {std::string("TERM=") + c.term, std::string("LANG=") + c.locale,
                                    std::string("LC_ALL=") + c.locale, "PATH=/usr/bin:/bin"};
    if (*c.colorterm) env.push_back(std::string("COLORTERM=") + c.colorterm);
    return env;
}

// The viewer in an 80x25 pseudo-terminal whose other end is a libvterm terminal.
class Headless {
  public:
    Headless(const std::filesystem::path& dir, const Case& c)
        : pty({.argv = {READER_BINARY}, .dir = dir, .env = environment(c), .inherit = false}) {
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, answer, this);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Headless() {
        if (vt) vterm_free(vt);
    }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    bool started() const { return pty.started() && vt; }

    void type(const std::string& bytes) const {
        if (!pty.write(bytes)) ADD_FAILURE() << "the key did not go in";
    }

    // Takes in what the viewer sends within `wait`: how many bytes, -1 once the terminal
    // is closed.
    ssize_t take(std::chrono::milliseconds wait) {
        const std::string got = pty.read(wait);
        if (got.empty()) return pty.closed() ? -1 : 0;
        vterm_input_write(vt, got.data(), got.size());
        return static_cast<ssize_t>(got.size());
    }

    Pen cell(int row, int col, Pens pens) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        auto colour = [&](const VTermColor& v) {
            if (VTERM_COLOR_IS_DEFAULT_FG(&v) || VTERM_COLOR_IS_DEFAULT_BG(&v)) return -1;
            if (VTERM_COLOR_IS_RGB(&v))
                return pens == Pens::rgb ? v.rgb.red << 16 | v.rgb.green << 8 | v.rgb.blue : -2;
            return pens == Pens::rgb ? -2 : v.indexed.idx;
        };
        return {c.chars[0] ? c.chars[0] : U' ', colour(c.fg), colour(c.bg), c.attrs.bold != 0};
    }

    // Waits for the viewer to end; its exit status, or -1.
    int end(std::chrono::milliseconds deadline) {
        const auto until = Clock::now() + deadline;
        std::optional<int> status;
        // The terminal model goes on taking the viewer's output, and answering, to the end.
        while (!(status = pty.wait(0ms)) && !pty.closed() && Clock::now() < until) take(20ms);
        if (!status) status = pty.wait(until - Clock::now());
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

  private:
    // The terminal's answers to the viewer's queries go back to it.
    static void answer(const char* s, std::size_t len, void* user) {
        static_cast<Headless*>(user)->pty.write(std::string_view(s, len));
    }

    harness::Pty pty;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
};

class VtermTest : public ::testing::TestWithParam<Case> {
  protected:
    // What a cell of `image` must hold on this case's terminal.
    Pen expected(const Image& image, int row, int col) const {
        const unsigned char ch = image[(row * 80 + col) * 2],
                            attr = image[(row * 80 + col) * 2 + 1];
        const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        Pen p{};
        if (std::strcmp(GetParam().locale, "C.UTF-8") == 0) {
            p.glyph = terminal::cp437[ch];
        } else {
            const terminal::PlainGlyph g = plain[ch];
            p.glyph = g.alternate ? decgraphic(g.glyph) : static_cast<char32_t>(g.glyph);
        }
        switch (GetParam().pens) {
        case Pens::sixteen: p = {p.glyph, ansi(fg), ansi(bg), false}; break;
        case Pens::eight: p = {p.glyph, ansi(fg & 7), ansi(bg), (fg & 8) != 0}; break;
        case Pens::rgb:
            p = {p.glyph, static_cast<int>(terminal::cgargb(fg)),
                 static_cast<int>(terminal::cgargb(bg)), false};
            break;
        }
        return p;
    }

    // The cells where the terminal differs from `image`, described; empty when none does.
    std::string differences(const Headless& h, const Image& image) const {
        std::ostringstream s;
        int n = 0;
        for (int row = 0; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                const Pen want = expected(image, row, col), got = h.cell(row, col, GetParam().pens);
                if (want == got) continue;
                if (n++ < 10)
                    s << "\n  column " << col + 1 << " row " << row + 1 << ": " << describe(got)
                      << ", not " << describe(want);
            }
        }
        if (n > 10) s << "\n  ... " << n << " cells in all";
        return s.str();
    }

    std::array<terminal::PlainGlyph, 256> plain{};
};

TEST_P(VtermTest, HoldsEveryScreenOfTheWalk) {
    ScratchDir dir;
    dir.write("marlo.qz", walkdocument());
    std::vector<int> keys;
    for (const WalkKey& s : walk) keys.push_back(s.key);
    const Outcome run = runreader(keys);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.recorder.screens.size(), std::size(walk));

    int err = 0;
    ASSERT_EQ(setupterm(GetParam().term, STDOUT_FILENO, &err), OK);
    auto cap = [](const char* name) -> std::string {
        const char* s = tigetstr(name);
        return s && s != reinterpret_cast<char*>(-1) ? s : "";
    };
    const std::string acsc = cap("acsc");
    plain = terminal::plainglyphs(cap("smacs").empty() || acsc.empty() ? nullptr : acsc.c_str());
    std::vector<std::string> typed;
    for (const WalkKey& s : walk) typed.push_back(s.cap ? cap(s.cap) : " ");
    del_curterm(cur_term);

    Headless h(dir.path(), GetParam());
    ASSERT_TRUE(h.started());
    for (std::size_t step = 0; step < std::size(walk); ++step) {
        ASSERT_FALSE(typed[step].empty()) << walk[step].cap;
        const Image& want = run.recorder.screens[step];
        // Until the screen is right, or nothing more has come for a while.
        std::string why = differences(h, want);
        auto quiet = Clock::now();
        const auto until = quiet + 10s;
        while (!why.empty() && Clock::now() < until && Clock::now() - quiet < 2s) {
            const ssize_t n = h.take(50ms);
            if (n < 0) break;
            if (n > 0) quiet = Clock::now();
            why = differences(h, want);
        }
        EXPECT_EQ(why, "") << "before key " << step << " ("
                           << (walk[step].cap ? walk[step].cap : "blank") << ")";
        h.type(typed[step]);
    }
    EXPECT_EQ(h.end(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, VtermTest,
                         ::testing::Values(Case{"xterm-256color", "C.UTF-8", "", Pens::sixteen},
                                           Case{"xterm", "C.UTF-8", "", Pens::eight},
                                           Case{"xterm-256color", "C.UTF-8", "truecolor",
                                                Pens::rgb},
                                           Case{"xterm-256color", "C", "", Pens::sixteen},
                                           Case{"xterm", "C", "", Pens::eight}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = std::string(info.param.term) + "_" + info.param.locale;
                             if (*info.param.colorterm)
                                 n += std::string("_") + info.param.colorterm;
                             for (char& c : n)
                                 if (c == '-' || c == '.') c = '_';
                             return n;
                         });

} // namespace

// The terminal as the viewer leaves it and finds it, in tmux: its own screen and history
// left alone, the state another program left reset, and resizes in quick succession.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "sgr.h"
#include "support.h"
#include "terminal/glyphs.h"
#include "tmux.h"

using namespace testing_support;

namespace {

constexpr int lines = 574, window = 23, last = lines - window;

// The program's screen over a `numbered` document from line `head`.
Image screen(int head) {
    Image image{};
    auto row = [&](int y, const std::string& text, unsigned char attr) {
        for (int x = 0; x < 80; ++x) {
            const std::size_t at = static_cast<std::size_t>((y - 1) * 80 + x) * 2;
            image[at] = x < static_cast<int>(text.size()) ? text[x] : ' ';
            image[at + 1] = attr;
        }
    };
    row(1, topbar, 0x1F);
    for (int y = 2; y <= 24; ++y) {
        char text[32];
        std::snprintf(text, sizeof text, "line %03d", head + y - 2);
        row(y, text, 0x0A);
    }
    row(25, bottombar, 0x1F);
    return image;
}

// The first line of the view after `key`.
int press(int head, const std::string& key) {
    if (key == "Down") return head < last ? head + 1 : head;
    if (key == "Up") return head > 0 ? head - 1 : head;
    if (key == "NPage") return head + window + 22 <= lines ? head + 22 : last;
    if (key == "PPage") return head >= 22 ? head - 22 : 0;
    if (key == "Home") return 0;
    if (key == "End") return last;
    return head;
}

std::string utf8(unsigned char ch) {
    char bytes[4];
    return std::string(bytes, terminal::utf8(terminal::cp437[ch], bytes));
}

// Where the pane, of `rows` x `cols`, first differs from what it should show of `image`;
// "" where it does not.
std::string mismatch(const std::vector<std::vector<PaneCell>>& pane, const Image& image, int rows,
                     int cols) {
    if (static_cast<int>(pane.size()) != rows) return std::to_string(pane.size()) + " rows";
    const auto view = expectedview(image, rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const ViewCell& want = view[r][c];
            const PaneCell& got = pane[r][c];
            std::ostringstream where;
            where << "row " << r + 1 << " column " << c + 1 << ": '" << got.glyph << "' fg "
                  << got.fg << " bg " << got.bg;
            if (want.attr < 0) {
                if (got.glyph != " " || got.bg != -1 || got.reverse)
                    return where.str() + ", not the terminal's blank";
                continue;
            }
            const int fg = ansi(want.attr & 0x0F), bg = ansi((want.attr >> 4) & 0x07);
            const bool blank = blankglyph(got.glyph) && blankglyph(utf8(want.ch));
            if (blank && !got.reported) continue; // its colours are not known
            if ((got.glyph != utf8(want.ch) && !blank) || (!blank && (got.fg != fg || got.bold)) ||
                got.bg != bg || got.reverse || got.linedrawing)
                return where.str() + " instead of '" + utf8(want.ch) + "' fg " +
                       std::to_string(fg) + " bg " + std::to_string(bg);
        }
    return "";
}

class TerminalEndToEnd : public WithDocument {
  protected:
    // Starts the viewer after `prefix` and shows the document.
    void start(const std::string& prefix = "") {
        ViewerStart how;
        how.prefix = prefix;
        pane = std::make_unique<Tmux>(dir.path(), viewercommand(how));
        ASSERT_TRUE(pane->waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
        pane->keys({"Enter"});
    }

    // Waits until the pane of `rows` x `cols` shows the document from `head` exactly.
    ::testing::AssertionResult exact(int head, int rows = 25, int cols = 80) {
        std::string why;
        const Image want = screen(head);
        if (pane->waitfor(
                [&](auto&) { return (why = mismatch(pane->cells(), want, rows, cols)).empty(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "from line " << head << ": " << why;
    }

    std::unique_ptr<Tmux> pane;
};

} // namespace

TEST_F(TerminalEndToEnd, ResizeSequencesWithKeysBetweenEachEndExact) {
    const struct {
        const char* what;
        std::vector<int> rows; // the sizes in turn, 80 columns each
        bool quick;            // no waiting for the screen in between
    } cases[] = {
        {"24, 25", {24, 25}, false},
        {"25, 30, 25", {30, 25}, false},
        {"ten quick alternations", {24, 25, 24, 25, 24, 25, 24, 25, 24, 25}, true},
    };
    const char* keys[] = {"Down", "NPage", "Down", "Up"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        int head = 0;
        ASSERT_TRUE(exact(head));
        int k = 0;
        for (int rows : c.rows) {
            pane->resize(80, rows);
            const char* key = keys[k++ % 4];
            pane->keys({key});
            head = press(head, key);
            if (!c.quick) {
                ASSERT_TRUE(exact(head, rows)) << "after " << rows;
            }
        }
        ASSERT_TRUE(exact(head));
        pane->keys({"Down"});
        ASSERT_TRUE(exact(press(head, "Down")));
        pane->keys({"F10"});
        ASSERT_TRUE(pane->waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }));
        pane.reset();
    }
}

TEST_F(TerminalEndToEnd, AScrollRegionAndAttributesLeftBeforeStartAreResetFirst) {
    start("printf '\\033[5;10r\\033[1;7m\\033(0'; ");
    int head = 0;
    ASSERT_TRUE(exact(head));
    for (const char* key : {"Down", "Down", "NPage", "Up", "End", "PPage", "Home"}) {
        pane->keys({key});
        head = press(head, key);
        ASSERT_TRUE(exact(head)) << "after " << key;
    }
}

TEST_F(TerminalEndToEnd, TheShellsScreenAndHistoryAreLeftAlone) {
    start("echo shell line one; echo shell line two; ");
    ASSERT_TRUE(exact(0));
    EXPECT_EQ(pane->format("#{alternate_on}"), "1");
    int head = 0;
    for (const char* key : {"NPage", "NPage", "Down", "End", "Up", "Home", "NPage"}) {
        pane->keys({key});
        head = press(head, key);
    }
    ASSERT_TRUE(exact(head));
    pane->keys({"F10"});
    ASSERT_TRUE(pane->waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }));

    // The screen blank, the cursor at the top left.
    EXPECT_TRUE(pane->waitfor([](auto& rows) {
        for (const auto& r : rows)
            if (!r.empty()) return false;
        return true;
    }));
    EXPECT_EQ(pane->format("#{alternate_on} #{cursor_flag} #{cursor_x},#{cursor_y}"), "0 1 0,0");

    // The history (and screen) hold the shell's lines, and none of the viewer's.
    const std::string all = pane->tmux({"capture-pane", "-p", "-S", "-", "-E", "-", "-t", "e2e"});
    EXPECT_NE(all.find("shell line one\nshell line two\n"), std::string::npos) << all;
    for (const char* viewers : {"line 0", "line 1", "line 5", "-=QZ=-", "Commands:", "Press"})
        EXPECT_EQ(all.find(viewers), std::string::npos) << viewers << " in\n" << all;
}

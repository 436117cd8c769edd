#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"
#include "tmux.h"

using namespace testing_support;

namespace {

std::vector<std::string> viewer() { return viewercommand(); }

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string doc = numbered(574);
        doc.replace(0, 8, "\xC9\xCD\xBB box"); // line 0: a box corner in code page 437
        dir.write("marlo.qz", doc);
    }
    ScratchDir dir;
};

// The title bar as the pane's text has it.
std::string toptext() { return trimmed(topbar); }

} // namespace

TEST_F(EndToEnd, FirstScreenColourKeysAndExit) {
    Tmux pane(dir.path(), viewer());
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 2, "line 001"); }));

    const auto rows = pane.text();
    EXPECT_EQ(rows[0], toptext());
    EXPECT_EQ(rows[1], "\u2554\u2550\u2557 box");
    EXPECT_EQ(rows[23], "line 022");
    EXPECT_EQ(rows[24], trimmed(bottombar));
    EXPECT_EQ(pane.format("#{cursor_flag}"), "0");

    auto cells = pane.cells();
    ASSERT_EQ(cells.size(), 25u);
    // A blank shows no text colour, and capture-pane does not give the colours of the
    // blanks an erase left at the end of a row.
    auto colours = [](const PaneCell& c, int fg, int bg) {
        const bool blank = blankglyph(c.glyph);
        return (blank || c.fg == fg) && ((blank && !c.reported) || c.bg == bg);
    };
    for (int col : {0, 40, 79}) {
        EXPECT_TRUE(colours(cells[0][col], 15, 4)) << col; // white on blue (ANSI's 4)
        EXPECT_TRUE(colours(cells[24][col], 15, 4)) << col;
        EXPECT_TRUE(colours(cells[5][col], 10, 0)) << col; // light green on black
    }

    // Foreground 11 (light cyan, ANSI's 14) on background 1 (blue, ANSI's 4).
    pane.keys({"F5", "F6"});
    ASSERT_TRUE(pane.waitfor([&](auto&) {
        cells = pane.cells();
        return cells.size() == 25 && cells[5][0].fg == 14 && cells[5][0].bg == 4;
    }));
    EXPECT_TRUE(colours(cells[23][79], 14, 4));
    EXPECT_TRUE(colours(cells[0][26], 15, 4)) << "bars keep their colours";
    EXPECT_TRUE(colours(cells[24][2], 15, 4));

    pane.keys({"F10"});
    ASSERT_TRUE(pane.waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }));
    ASSERT_TRUE(pane.waitfor([](auto& rows) {
        for (const auto& r : rows)
            if (!r.empty()) return false;
        return true;
    })) << "the screen is cleared";
    EXPECT_EQ(pane.format("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 0,0");

    // Back in the shell's modes: what is typed is echoed, and read a line at a time.
    pane.literal("typed");
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.waitfor(
        [](auto& rows) { return rowis(rows, 0, "typed") && rowis(rows, 1, "typed"); }));
}

TEST(EndToEndLoad, MissingFileMessageStaysOnTheScreenAndOnStandardError) {
    const struct {
        const char* what;
        const char* prefix; // shell words before the viewer's
        int rows;
        int messagerow; // where the message is left, 0-based
    } cases[] = {
        // The screen as the viewer left it, the prompt for a key gone from its last row,
        // where the shell goes on.
        {"standard error to a file", "exec 2>err; ", 25, 1},
        // The line on standard error on the bar's row, and the shell's prompt below it: the
        // screen moved up a line, the message still in view.
        {"standard error on the terminal", "", 25, 0},
        {"standard error on the terminal, with the room", "", 27, 1},
        {"standard error on a terminal of 24 rows", "", 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string line = "reader: PROBLEM OPENING FILE: marlo.qz in " +
                                 std::filesystem::current_path().string() +
                                 ": No such file or directory";
        ViewerStart start;
        start.prefix = c.prefix;
        Tmux pane(dir.path(), viewercommand(start), 120, c.rows);
        ASSERT_TRUE(
            pane.waitfor([](auto& rows) { return rowis(rows, 1, "PROBLEM OPENING FILE"); }));
        EXPECT_TRUE(pane.waitfor([&](auto& rows) {
            return rowis(rows, std::min(c.rows, 25) - 1, trimmed(presskeybar));
        }));
        pane.keys({"x"});
        ASSERT_TRUE(pane.waitfor([&](auto&) { return !readfile(dir.path() / "status").empty(); }));
        EXPECT_NE(readfile(dir.path() / "status"), "0");
        EXPECT_EQ(pane.format("#{alternate_on}"), "0");
        const auto rows = pane.text();
        const auto message = static_cast<std::size_t>(c.messagerow);
        EXPECT_EQ(rows[message], "PROBLEM OPENING FILE") << "the message stays for the person";
        const std::size_t bar = static_cast<std::size_t>(std::min(c.rows, 25) - 1) - (1 - message);
        if (*c.prefix) {
            EXPECT_EQ(readfile(dir.path() / "err"), line);
            EXPECT_EQ(rows[bar], "") << "the prompt for a key gone";
            EXPECT_EQ(pane.format("#{cursor_x},#{cursor_y}"), "0," + std::to_string(bar));
        } else {
            EXPECT_EQ(rows[bar], line);
            EXPECT_EQ(pane.format("#{cursor_x},#{cursor_y}"), "0," + std::to_string(bar + 1));
        }
        EXPECT_EQ(pane.format("#{cursor_flag}"), "1");
    }
}

TEST(EndToEndStart, RefusesWhatItCannotDrive) {
    struct Case {
        const char* what;
        std::string run; // shell words that start the viewer, "$0" being its path
        std::string message;
    };
    const Case cases[] = {
        {"TERM unset", "env -u TERM \"$0\"", "reader: TERM is not set"},
        {"unknown TERM", "TERM=no-such-terminal \"$0\"",
         "reader: unknown terminal type 'no-such-terminal'"},
        {"no cursor addressing", "TERM=dumb \"$0\"",
         "reader: terminal type 'dumb' cannot address the cursor"},
        {"input not a terminal", "\"$0\" </dev/null", "reader: standard input is not a terminal"},
        {"output not a terminal", "\"$0\" >out", "reader: standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("marlo.qz", numbered(574));
        // The terminal's modes before and after, the message, the status.
        const std::string script =
            "stty -g >before; " + c.run + " 2>err; echo $? >status; stty -g >after; exec cat";
        Tmux pane(dir.path(),
                  {"env", "TERM=tmux-256color", "LANG=C.UTF-8", "sh", "-c", script, READER_BINARY});
        ASSERT_TRUE(pane.waitfor([&](auto&) { return !readfile(dir.path() / "after").empty(); }))
            << c.what;
        EXPECT_EQ(readfile(dir.path() / "err"), c.message) << c.what;
        EXPECT_NE(readfile(dir.path() / "status"), "0") << c.what;
        EXPECT_EQ(readfile(dir.path() / "after"), readfile(dir.path() / "before")) << c.what;
        for (const std::string& row : pane.text())
            EXPECT_EQ(row, "") << c.what << ": nothing drawn";
        EXPECT_EQ(pane.format("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 0,0") << c.what;
    }
}

TEST_F(EndToEnd, PagingToTheEndAndHome) {
    Tmux pane(dir.path(), viewer());
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 23, "line 022"); }));
    for (int i = 0; i < 26; ++i) pane.keys({"PageDown"});
    ASSERT_TRUE(pane.waitfor(
        [](auto& rows) { return rowis(rows, 1, "line 551") && rowis(rows, 23, "line 573"); }));
    auto rows = pane.text();
    for (int r = 1; r <= 23; ++r) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d", 550 + r);
        EXPECT_EQ(rows[static_cast<std::size_t>(r)], line) << "row " << r;
    }
    EXPECT_EQ(rows[0], toptext());
    EXPECT_EQ(rows[24], trimmed(bottombar));

    pane.keys({"Home"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) {
        return rowis(rows, 1, "\u2554\u2550\u2557 box") && rowis(rows, 23, "line 022");
    }));
    EXPECT_EQ(pane.text()[0], toptext());
}

TEST_F(EndToEnd, InformationScreenAtStartAndOnF1) {
    Tmux pane(dir.path(), viewer());
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    const auto info = pane.text();
    EXPECT_EQ(info[1], std::string(33, ' ') + "-=QZ=-  Reader");
    EXPECT_EQ(info[5], "(F1)          :  Information Screen");
    EXPECT_EQ(info[14], "(F10)         :  Exit");
    EXPECT_EQ(info[24], trimmed(presskeybar));
    auto cells = pane.cells();
    EXPECT_EQ(cells[5][0].fg, 11) << "yellow (ANSI's 11)";
    EXPECT_EQ(cells[1][40].fg, 14) << "light cyan (ANSI's 14)";

    pane.keys({"Down"}); // dismisses, and does not scroll
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 1, "\u2554\u2550\u2557 box"); }));
    pane.keys({"Down", "F1"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    EXPECT_EQ(pane.text(), info);
    pane.keys({"F10"}); // dismisses only
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 1, "line 001"); }));
    EXPECT_EQ(pane.text()[24], trimmed(bottombar));
}

// Where an emulator keeps a function key for itself, Escape and then a digit give it: 1 the
// information screen, 0 the end. A lone Escape, and Escape then a letter, change nothing.
TEST_F(EndToEnd, EscapeThenADigitIsTheFunctionKey) {
    Tmux pane(dir.path(), viewer());
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 23, "line 022"); }));
    const auto first = pane.text();
    // The Down that follows is the first change: nothing before it scrolled or recoloured.
    pane.keys({"Escape"});
    pane.keys({"Escape", "x"});
    pane.keys({"Down"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 23, "line 023"); }));
    const auto down = pane.text();
    for (std::size_t r = 1; r + 1 < 24; ++r) EXPECT_EQ(down[r], first[r + 1]) << "row " << r;
    EXPECT_EQ(pane.cells()[5][0].fg, 10) << "the text's colour as it was";

    pane.keys({"Escape", "1"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 23, "line 023"); }));
    pane.keys({"Escape", "0"});
    ASSERT_TRUE(pane.waitfor([&](auto&) { return readfile(dir.path() / "status") == "0"; }));
}

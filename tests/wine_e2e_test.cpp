// The Windows build end to end: reader.exe in wine's console, in a tmux pane of 80x25, run
// from cmd.exe as a user would. Every screen is read back twice: through the console's own
// buffer (consolecheck.exe, which attaches to the viewer's console), exactly; and as the
// pane shows it, where wine's own faults are allowed for, each named where it is.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "consolestate.h"
#include "pc/codepage.h"
#include "support.h"
#include "terminal/glyphs.h"
#include "tmux.h"
#include "walk.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A console of wine's in a pane, running
//   cmd /c "pause & reader.exe & echo status <its exit status> & pause"
// in `dir`: the pauses hold the console before and after the viewer, for the checker to
// read the shell's buffer then.
class WineConsole {
  public:
    explicit WineConsole(const ScratchDir& dir)
        : here(dir.path()), pane(here, command(dir.path())) {}

    // The console as the checker reads it while `process` is in it.
    std::optional<ConsoleState> look(const std::string& process) {
        const fs::path file = here / "console.txt";
        fs::remove(file);
        std::vector<std::string> argv = wine();
        argv.insert(argv.end(), {"wine", READER_CONSOLECHECK, windowspath(file), process});
        runprogram(argv, false);
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return parseconsole(text);
    }

    // Waits until what the checker reads while `process` runs satisfies `done`; gives the
    // last state read.
    template <class Done>
    std::optional<ConsoleState> waitfor(const std::string& process, Done done,
                                        std::chrono::milliseconds deadline = 15s) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        std::optional<ConsoleState> s;
        for (;;) {
            s = look(process);
            if (s && done(*s)) return s;
            if (std::chrono::steady_clock::now() > until) return s;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Waits for one of the pauses; the first start of a prefix sets it up (wineboot), which
    // takes a while.
    std::optional<ConsoleState> paused(std::chrono::milliseconds deadline = 15s) {
        return waitfor(
            "cmd.exe",
            [](const ConsoleState& s) {
                for (int y = 0; y < s.height; ++y)
                    if (s.text(y) == "Press any key to continue...") return true;
                return false;
            },
            deadline);
    }

    Tmux& tmux() { return pane; }

  private:
    // wine quiet, in the tests' own prefix, with no display (only its console is used) and
    // without the installers of Mono and Gecko that a new prefix would offer.
    static std::vector<std::string> wine() {
        return {"env",
                "-u",
                "DISPLAY",
                "-u",
                "WAYLAND_DISPLAY",
                "WINEPREFIX=" READER_WINE_PREFIX,
                "WINEDEBUG=-all",
                "WINEDLLOVERRIDES=mscoree,mshtml="};
    }

    static std::string windowspath(const fs::path& p) {
        std::string s = "Z:" + p.string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }

    static std::vector<std::string> command(const fs::path& dir) {
        fs::copy_file(READER_EXE, dir / "reader.exe");
        std::vector<std::string> argv = wine();
        argv.insert(argv.end(),
                    {"sh", "-c",
                     "wine cmd /v:on /c \"pause & reader.exe & echo status !errorlevel! "
                     "& pause\"; exec cat"});
        return argv;
    }

    fs::path here;
    Tmux pane;
};

// How tmux sends each key of the walk into wine's console. Allowance: wine's console on a
// terminal reads Home and End only as ESC [ H and ESC [ F, which no terminfo entry of
// tmux's sends; they go as those bytes.
void press(Tmux& pane, int key) {
    using namespace pc::scan;
    switch (key) {
    case ext(home): pane.bytes("\x1b[H"); return;
    case ext(end): pane.bytes("\x1b[F"); return;
    case ext(pgdn): pane.keys({"NPage"}); return;
    case ext(pgup): pane.keys({"PPage"}); return;
    case ext(up): pane.keys({"Up"}); return;
    case ext(down): pane.keys({"Down"}); return;
    case ext(f1): pane.keys({"F1"}); return;
    case ext(f5): pane.keys({"F5"}); return;
    case ext(f6): pane.keys({"F6"}); return;
    case ext(f10): pane.keys({"F10"}); return;
    default: pane.literal(std::string(1, static_cast<char>(key)));
    }
}

// Whether the pane shows `image`: each cell's glyph, and its colours as wine's console
// writes the PC's 16 (ANSI's 8, and the bright ones as 90-97). Where not, `why` names the
// first cells that differ.
bool paneshows(const std::vector<std::vector<PaneCell>>& cells, const Image& image,
               std::string& why) {
    std::string out;
    int wrong = 0;
    if (cells.size() != 25) {
        why = "the pane has " + std::to_string(cells.size()) + " rows";
        return false;
    }
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            const unsigned char b = image[static_cast<std::size_t>((y * 80 + x) * 2)];
            const int a = image[static_cast<std::size_t>((y * 80 + x) * 2 + 1)];
            const PaneCell& c = cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            char bytes[4];
            const std::string glyph(bytes, terminal::utf8(pc::cp437[b], bytes));
            const bool blank = blankglyph(glyph);
            const bool fgok = blank || c.fg == ansi(a & 15);
            const bool bgok = c.bg == ansi((a >> 4) & 7) || (!c.reported && (a >> 4) == 0);
            if (c.glyph == glyph && fgok && bgok) continue;
            if (++wrong <= 5) {
                char s[160];
                std::snprintf(s, sizeof s,
                              "row %d column %d: '%s' in %d on %d, not '%s' in %02Xh; ", y, x,
                              c.glyph.c_str(), c.fg, c.bg, glyph.c_str(), a);
                out += s;
            }
        }
    if (wrong > 0) out += std::to_string(wrong) + " cells differ";
    why = out;
    return wrong == 0;
}

class WineConsoleTest : public ::testing::Test {
  protected:
    ScratchDir dir;
};

} // namespace

TEST_F(WineConsoleTest, WalksEveryScreenExactlyAndHandsTheConsoleBack) {
    dir.write("marlo.qz", walkdocument());
    std::vector<int> keys;
    for (const WalkKey& s : walk) keys.push_back(s.key);
    const Outcome run = runreader(keys);
    ASSERT_EQ(run.status, 0);
    const std::vector<Image>& screens = run.recorder.screens;
    ASSERT_EQ(screens.size(), std::size(walk));

    WineConsole console(dir);
    const std::optional<ConsoleState> before = console.paused(180s);
    ASSERT_TRUE(before) << "no cmd.exe in wine's console";
    console.tmux().keys({"Space"}); // past the first pause

    for (std::size_t step = 0; step < std::size(walk); ++step) {
        std::string why;
        const auto shown = console.waitfor(
            "reader.exe", [&](const ConsoleState& s) { return showsimage(s, screens[step], why); });
        ASSERT_TRUE(shown) << "no reader.exe before key " << walk[step].name;
        EXPECT_TRUE(showsimage(*shown, screens[step], why))
            << "the buffer before key " << walk[step].name << ": " << why;
        EXPECT_FALSE(shown->cursorvisible) << "before key " << walk[step].name;
        std::string panewhy;
        const bool onpane = console.tmux().waitfor(
            [&](auto&) { return paneshows(console.tmux().cells(), screens[step], panewhy); }, 5s);
        EXPECT_TRUE(onpane) << "the pane before key " << walk[step].name << ": " << panewhy;
        press(console.tmux(), walk[step].key);
    }

    // After F10 the shell's buffer is cleared in its own colours, the cursor at the top
    // left, where the status line then begins.
    const std::optional<ConsoleState> after = console.paused();
    ASSERT_TRUE(after) << "cmd.exe did not pause after the viewer";
    EXPECT_EQ(after->text(0), "status 0");
    EXPECT_EQ(after->text(1), "Press any key to continue...");
    for (int y = 0; y < after->height; ++y) {
        for (const ConsoleCell& c : after->cells[static_cast<std::size_t>(y)])
            EXPECT_EQ(c.attr, before->attribute) << "row " << y;
        if (y >= 2) {
            EXPECT_EQ(after->text(y), "") << "row " << y;
        }
    }
    // Everything the viewer changed is back as it was.
    EXPECT_EQ(after->width, before->width);
    EXPECT_EQ(after->height, before->height);
    EXPECT_EQ(after->inmode, before->inmode);
    EXPECT_EQ(after->outmode, before->outmode);
    EXPECT_EQ(after->inputcp, before->inputcp);
    EXPECT_EQ(after->outputcp, before->outputcp);
    EXPECT_EQ(after->cursorvisible, before->cursorvisible);
    EXPECT_EQ(after->cursorsize, before->cursorsize);
    EXPECT_EQ(after->attribute, before->attribute);
    // Allowance: wine's console on a terminal does not draw the shell's buffer again when
    // it is made active, so the pane's text is not compared; what the clear and the lines
    // after it write are drawn.
    EXPECT_TRUE(console.tmux().waitfor([](auto& rows) { return rowis(rows, 0, "status 0"); }, 5s));
}

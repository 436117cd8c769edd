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

// A console of wine's in a pane, running in `dir`
//   cmd /c "consolecheck before.txt & pause & reader.exe 2>err.txt &
//           echo <its exit status> >status.txt & consolecheck after.txt & pause"
// The checker reads the shell's console just before and just after the viewer, as a
// program run there finds it; the pauses hold the console meanwhile. What the viewer writes
// on standard error and its exit status go to files, so that the shell's buffer holds only
// what the viewer left there.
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

    // Makes the viewer's buffer and window `cols` x `rows`, as a user's resize would: the
    // pane's own size does not reach wine's console on a terminal.
    bool resize(int cols, int rows) {
        std::vector<std::string> argv = wine();
        argv.insert(argv.end(), {"wine", READER_CONSOLECHECK, windowspath(here / "resized.txt"),
                                 "reader.exe", std::to_string(cols), std::to_string(rows)});
        runprogram(argv, false);
        return fs::exists(here / "resized.txt");
    }

    // Puts a key press into the viewer's console input: its virtual key code, the
    // character it types, the Ctrl, Shift and Alt keys held, and how many presses it stands
    // for (a held key's).
    bool type(int vk, int ch, int held, int repeat = 1) {
        const fs::path file = here / "typed.txt";
        fs::remove(file);
        std::vector<std::string> argv = wine();
        argv.insert(argv.end(), {"wine", READER_CONSOLECHECK, windowspath(file), "reader.exe",
                                 "key", std::to_string(vk), std::to_string(ch),
                                 std::to_string(held), std::to_string(repeat)});
        runprogram(argv, false);
        return fs::exists(file);
    }

    // The shell's console as the checker found it before the viewer started (`name`
    // "before") or after it ended ("after"), once it has.
    std::optional<ConsoleState> shell(const std::string& name,
                                      std::chrono::milliseconds deadline = 15s) const {
        const fs::path file = here / (name + ".txt");
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!fs::exists(file) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        std::ifstream in(file);
        return parseconsole(std::string((std::istreambuf_iterator<char>(in)), {}));
    }

    // The viewer's exit status, and its line on standard error, once it has ended.
    std::string status() const { return firstline(here / "status.txt"); }
    std::string errors() const { return firstline(here / "err.txt"); }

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

    // A file's first line, without the line end and trailing blanks.
    static std::string firstline(const fs::path& p) {
        std::string line = readfile(p);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        return line;
    }

  public:
    static std::string windowspath(const fs::path& p) {
        std::string s = "Z:" + p.string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }

  private:
    static std::vector<std::string> command(const fs::path& dir) {
        fs::copy_file(READER_EXE, dir / "reader.exe");
        fs::copy_file(READER_CONSOLECHECK, dir / "consolecheck.exe");
        std::vector<std::string> argv = wine();
        argv.insert(argv.end(), {"sh", "-c",
                                 "wine cmd /v:on /c \"consolecheck.exe before.txt & pause & "
                                 "reader.exe 2>err.txt & echo !errorlevel! >status.txt & "
                                 "consolecheck.exe after.txt & pause\"; exec cat"});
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

// Whether the image has light grey text (foreground 7) anywhere.
bool hasgrey(const Image& image) {
    for (std::size_t i = 1; i < image.size(); i += 2)
        if ((image[i] & 15) == 7) return true;
    return false;
}

// Whether the pane shows `image`: each cell's glyph, and its colours as wine's console
// writes the PC's 16 (ANSI's 8, and the bright ones as 90-97). Where not, `why` names the
// first cells that differ. Two allowances for wine's renderer on a terminal, where the
// buffer (compared exactly) says what each cell really holds:
// - it writes light grey text in the terminal's default colours, background included;
// - after that (`lostbackground`) it may leave the background at the terminal's default
//   in the screens that follow, until it next writes one.
bool paneshows(const std::vector<std::vector<PaneCell>>& cells, const Image& image,
               bool lostbackground, std::string& why) {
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
            const bool grey = (a & 15) == 7;
            const bool fgok = blank || c.fg == (grey ? -1 : ansi(a & 15));
            const bool bgok = grey ? c.bg == -1
                                   : c.bg == ansi((a >> 4) & 7) || (!c.reported && (a >> 4) == 0) ||
                                         (lostbackground && c.bg == -1);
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
    // The viewer's screens in the recorder for these keys, on the current directory's
    // document: the screen before each key.
    std::vector<Image> screensfor(const std::vector<int>& keys, int status) {
        const Outcome run = runreader(keys);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.recorder.screens.size(), keys.size());
        return run.recorder.screens;
    }

    // Starts the console and takes it past the first pause into the viewer, the shell's
    // state at that pause kept in `before`.
    void startviewer() {
        console.emplace(dir);
        // The first start of the prefix sets it up (wineboot), which takes a while.
        ASSERT_TRUE(console->paused(180s)) << "no cmd.exe in wine's console";
        before = console->shell("before");
        ASSERT_TRUE(before) << "the checker did not read the console before the viewer";
        console->tmux().keys({"Space"});
    }

    // Waits until the viewer's buffer shows `image` exactly, its cursor hidden, and the pane
    // shows it too (allowing for wine's renderer, see `paneshows`).
    void expectshown(const Image& image, const std::string& when, int cols = 80, int rows = 25) {
        std::string why;
        const auto shown = console->waitfor("reader.exe", [&](const ConsoleState& s) {
            return showsview(s, image, cols, rows, why);
        });
        ASSERT_TRUE(shown) << "no reader.exe " << when;
        EXPECT_TRUE(showsview(*shown, image, cols, rows, why))
            << "the buffer " << when << ": " << why;
        EXPECT_FALSE(shown->cursorvisible) << when;
        // Allowance: the size given to wine's console does not reach the pane, which keeps
        // its own; the pane is compared at 80x25 only.
        if (cols != 80 || rows != 25) return;
        std::string panewhy;
        std::vector<std::vector<PaneCell>> cells;
        const bool onpane = console->tmux().waitfor(
            [&](auto&) {
                cells = console->tmux().cells();
                return paneshows(cells, image, lostbackground, panewhy);
            },
            5s);
        EXPECT_TRUE(onpane) << "the pane " << when << ": " << panewhy;
        // The background is back once a screen shows without the second allowance.
        std::string strict;
        if (lostbackground && paneshows(cells, image, false, strict)) lostbackground = false;
        if (hasgrey(image)) lostbackground = true;
    }

    // The shell's console just after the viewer has ended.
    std::optional<ConsoleState> ended() {
        std::optional<ConsoleState> after = console->shell("after");
        EXPECT_TRUE(after) << "the checker did not read the console after the viewer";
        return after;
    }

    // Everything the viewer changed is back as it was at the first pause.
    void expectrestored(const ConsoleState& after) {
        EXPECT_EQ(after.width, before->width);
        EXPECT_EQ(after.height, before->height);
        EXPECT_EQ(after.inmode, before->inmode);
        EXPECT_EQ(after.outmode, before->outmode);
        EXPECT_EQ(after.inputcp, before->inputcp);
        EXPECT_EQ(after.outputcp, before->outputcp);
        EXPECT_EQ(after.cursorvisible, before->cursorvisible);
        EXPECT_EQ(after.cursorsize, before->cursorsize);
        EXPECT_EQ(after.attribute, before->attribute);
    }

    ScratchDir dir;
    std::optional<WineConsole> console;
    std::optional<ConsoleState> before;
    bool lostbackground = false; // see `paneshows`
};

} // namespace

TEST_F(WineConsoleTest, WalksEveryScreenExactlyAndHandsTheConsoleBack) {
    dir.write("marlo.qz", walkdocument());
    std::vector<int> keys;
    for (const WalkKey& s : walk) keys.push_back(s.key);
    const std::vector<Image> screens = screensfor(keys, 0);
    ASSERT_FALSE(HasFailure());
    startviewer();
    ASSERT_FALSE(HasFailure());
    for (std::size_t step = 0; step < std::size(walk); ++step) {
        expectshown(screens[step], std::string("before key ") + walk[step].name);
        ASSERT_FALSE(HasFatalFailure());
        press(console->tmux(), walk[step].key);
    }

    // After F10 the shell's buffer is cleared in its own colours, the cursor at the top
    // left, where the pause's prompt then begins.
    const std::optional<ConsoleState> after = ended();
    ASSERT_TRUE(after);
    EXPECT_EQ(console->status(), "0");
    EXPECT_EQ(console->errors(), "");
    for (int y = 0; y < after->height; ++y) {
        for (const ConsoleCell& c : after->cells[static_cast<std::size_t>(y)])
            EXPECT_EQ(c.attr, before->attribute) << "row " << y;
        EXPECT_EQ(after->text(y), "") << "row " << y;
    }
    EXPECT_EQ(after->cursorx, 0);
    EXPECT_EQ(after->cursory, 0);
    expectrestored(*after);
    // Allowance: wine's console on a terminal does not draw the shell's buffer again when
    // it is made active, so the pane's text is not compared; what the clear and the pause
    // after it write are drawn.
    EXPECT_TRUE(console->tmux().waitfor(
        [](auto& rows) { return rowis(rows, 0, "Press any key to continue..."); }, 5s));
}

TEST_F(WineConsoleTest, ADocumentThatCannotBeReadLeavesItsMessageInView) {
    const std::vector<Image> screens = screensfor({' '}, 1);
    ASSERT_FALSE(HasFailure());
    startviewer();
    ASSERT_FALSE(HasFailure());
    expectshown(screens[0], "with no marlo.qz");
    console->tmux().keys({"Space"});
    const std::optional<ConsoleState> after = ended();
    ASSERT_TRUE(after);
    EXPECT_EQ(console->status(), "1");
    const std::string line =
        "reader: PROBLEM OPENING FILE: marlo.qz in " + WineConsole::windowspath(dir.path()) + ": ";
    EXPECT_EQ(console->errors().rfind(line, 0), 0u) << console->errors();
    // The last screen stays in the shell's buffer but for its bottom bar, whose row takes
    // the cursor: what the shell writes next goes there. (Allowance: wine's console on a
    // terminal draws what is written to the shell's buffer after the viewer, but not the
    // buffer itself when it is made active; the buffer is compared, not the pane.)
    ASSERT_EQ(after->height, 25);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * 80 + x) * 2);
            const ConsoleCell& c =
                after->cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            EXPECT_EQ(c.ch, pc::cp437[screens[0][at]]) << "row " << y << " column " << x;
            EXPECT_EQ(c.attr, screens[0][at + 1]) << "row " << y << " column " << x;
        }
    EXPECT_EQ(after->text(1), "PROBLEM OPENING FILE");
    EXPECT_EQ(after->text(24), "");
    for (const ConsoleCell& c : after->cells[24]) EXPECT_EQ(c.attr, before->attribute);
    EXPECT_EQ(after->cursorx, 0);
    EXPECT_EQ(after->cursory, 24);
    expectrestored(*after);
}

TEST_F(WineConsoleTest, AResizeDrawsEverythingAgainWithBothBarsAndTheCursorHidden) {
    dir.write("marlo.qz", walkdocument());
    const std::vector<Image> screens =
        screensfor({' ', ext(pc::scan::pgdn), ext(pc::scan::f10)}, 0);
    ASSERT_FALSE(HasFailure());
    startviewer();
    ASSERT_FALSE(HasFailure());
    expectshown(screens[0], "at the start");
    press(console->tmux(), ' ');
    expectshown(screens[1], "on the first page");
    ASSERT_TRUE(console->resize(80, 20));
    expectshown(screens[1], "in a window of 80x20", 80, 20);
    press(console->tmux(), ext(pc::scan::pgdn));
    expectshown(screens[2], "after PgDn in a window of 80x20", 80, 20);
    ASSERT_TRUE(console->resize(80, 25));
    expectshown(screens[2], "back in 80x25");
    press(console->tmux(), ext(pc::scan::f10));
    ASSERT_TRUE(ended());
    EXPECT_EQ(console->status(), "0");
}

// Allowance: wine's console on a terminal leaves the terminal's interrupt character to the
// terminal (ISIG stays on), so a Ctrl-C typed in the pane is a SIGINT to every process in
// it rather than a key. The key press goes into the console's input instead, as a console
// that reads the keyboard itself delivers it.
TEST_F(WineConsoleTest, CtrlCDoesNothing) {
    dir.write("marlo.qz", walkdocument());
    const std::vector<Image> screens =
        screensfor({' ', 0x03, ext(pc::scan::pgdn), ext(pc::scan::f10)}, 0);
    ASSERT_FALSE(HasFailure());
    startviewer();
    ASSERT_FALSE(HasFailure());
    expectshown(screens[0], "at the start");
    press(console->tmux(), ' ');
    expectshown(screens[1], "on the first page");
    ASSERT_TRUE(console->type('C', 0x03, 8)); // LEFT_CTRL_PRESSED
    press(console->tmux(), ext(pc::scan::pgdn));
    expectshown(screens[3], "after Ctrl-C and PgDn");
    press(console->tmux(), ext(pc::scan::f10));
    ASSERT_TRUE(ended());
    EXPECT_EQ(console->status(), "0");
}

TEST_F(WineConsoleTest, EveryTextColourOnEveryBackground) {
    dir.write("marlo.qz", walkdocument());
    std::vector<int> keys = {' '};
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) keys.push_back(ext(pc::scan::f5));
        keys.push_back(ext(pc::scan::f6));
    }
    keys.push_back(ext(pc::scan::f10));
    const std::vector<Image> screens = screensfor(keys, 0);
    ASSERT_FALSE(HasFailure());
    startviewer();
    ASSERT_FALSE(HasFailure());
    for (std::size_t step = 0; step < keys.size(); ++step) {
        char when[48];
        std::snprintf(when, sizeof when, "before key %zu, text in %02Xh", step,
                      screens[step][2 * 160 + 1]);
        expectshown(screens[step], when);
        ASSERT_FALSE(HasFatalFailure());
        press(console->tmux(), keys[step]);
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(console->status(), "0");
}

// A held key's presses come as one key event with a repeat count: each is a press, and
// the screen after the last of them is shown.
TEST_F(WineConsoleTest, AHeldKeyMovesAsManyLinesAsItsRepeatCount) {
    dir.write("marlo.qz", walkdocument());
    std::vector<int> keys = {' '};
    for (int i = 0; i < 7; ++i) keys.push_back(ext(pc::scan::down));
    keys.push_back(ext(pc::scan::f10));
    const std::vector<Image> screens = screensfor(keys, 0);
    ASSERT_FALSE(HasFailure());
    startviewer();
    ASSERT_FALSE(HasFailure());
    expectshown(screens[0], "at the start");
    press(console->tmux(), ' ');
    expectshown(screens[1], "on the first page");
    ASSERT_TRUE(console->type(0x28, 0, 0x100, 7)); // VK_DOWN, ENHANCED_KEY
    expectshown(screens[8], "after Down held for 7 presses");
    press(console->tmux(), ext(pc::scan::f10));
    ASSERT_TRUE(ended());
    EXPECT_EQ(console->status(), "0");
}

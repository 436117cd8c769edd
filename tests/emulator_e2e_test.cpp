// The viewer in real terminal emulators (xterm, rxvt-unicode, st, pterm, VTE) on a private X
// server, under each one's own TERM and under the TERM that most of them claim. Keys go in
// as real key events; the oracle is a picture of the window, which must be the same, pixel
// for pixel, as the same emulator showing a plain rendering of the screen the program means.
// In xterm and VTE the mouse wheel over the window scrolls the text as cursor keys do.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support.h"
#include "walk.h"
#include "xsession.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* title = "reader-matrix";
constexpr const char* font = "DejaVu Sans Mono";
constexpr int pixels = 15; // the font's size

// An emulator's command line for an 80x25 window titled `title`, up to the command it runs:
// "{term}" stands for the TERM of the case, "{xft}", "{pango}" and "{fontconfig}" with
// "{size}" for the font. Where it takes no option for its default colours, `prelude` sets
// them with a control sequence before the command runs.
struct Emulator {
    const char* name;
    std::vector<std::string> options;
    // The keys (xdotool's names) that leave the viewer: F10, or where the emulator keeps
    // F10 for itself, Escape and then 0.
    std::vector<std::string> leave = {"F10"};
    const char* prelude = nullptr;
};

// The emulators' own background is light, unlike any of the PC's: what a terminal leaves
// in its own colours where the PC's black was meant (an erase in the wrong background)
// shows as light.
constexpr const char* ownbackground = "#ffffe0";

// Every option that could come from resources is given, so that none of the machine's own
// settings count: no scroll bar, no cursor blink, no bell, the colours. st takes its default
// background as colour 259 of its palette (OSC 4).
// clang-format off
const Emulator xterm{"xterm", {"xterm", "-fa", "{xft}", "-geometry", "80x25", "-T", title,
    "-bg", ownbackground, "-fg", "black",
    "-tn", "{term}", "+sb", "-b", "2", "+bc", "+vb", "-xrm", "XTerm*cursorBlink: false",
    "-xrm", "XTerm*bellIsUrgent: false", "-xrm", "XTerm*allowTitleOps: false", "-e"}};
const Emulator urxvt{"urxvt", {"urxvt", "-fn", "xft:{xft}", "-geometry", "80x25", "-title", title,
    "-bg", ownbackground, "-fg", "black",
    "-tn", "{term}", "+sb", "-b", "2", "-w", "0", "+bc", "-pe", "",
    "-xrm", "URxvt.urgentOnBell: false", "-xrm", "URxvt.visualBell: false", "-e"}};
const Emulator st{"st", {"st", "-f", "{xft}", "-g", "80x25", "-t", title, "-e"}, {"F10"},
    "\\033]4;259;#ffffe0\\007"};
const Emulator pterm{"pterm", {"pterm", "-fn", "client:{pango}", "-geometry", "80x25",
    "-bg", ownbackground, "-fg", "black",
    "-title", title, "+sb", "-xrm", "BlinkCur: 0", "-xrm", "BellType: 0",
    "-xrm", "WarnOnClose: 0", "-e"}};
const Emulator vte{"vte", {"/usr/bin/python3", READER_VTE_HOST, title, "{pango}", ownbackground}};
const Emulator mlterm{"mlterm", {"mlterm", "--type=xft", "--deffont={fontconfig}", "-w", "{size}",
    "-g", "80x25", "-T", title, "-O", "none", "--blink=false", "-7", "none",
    std::string("--bg=") + ownbackground, "--fg=black", "-e"}};
// lxterminal takes its settings, its colours among them, from its file only (see
// lxterminalsettings); it keeps F10 for its menu.
const Emulator lxterminal{"lxterminal", {"lxterminal", "--no-remote", "--geometry=80x25",
    "--title", title, "-e"}, {"Escape", "0"}};
// clang-format on

// `e` named `name`, with the options `extra` at `at` among its words.
Emulator variant(const Emulator& e, const char* name, std::size_t at,
                 const std::vector<std::string>& extra) {
    Emulator v = e;
    v.name = name;
    v.options.insert(v.options.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(),
                     extra.end());
    return v;
}

// Set up to draw characters of ambiguous width two columns wide, as many are in China,
// Japan and Korea; and xterm drawing bold text in the normal colours.
const Emulator xtermcjk = variant(xterm, "xterm_cjk", 1, {"-cjk_width"});
const Emulator vtecjk = variant(vte, "vte_cjk", 2, {"--cjk"});
const Emulator mltermcjk = variant(mlterm, "mlterm_cjk", 1, {"-a", "2"});
const Emulator xtermdim = variant(xterm, "xterm_dimbold", 1, {"-xrm", "XTerm*boldColors: false"});

// The emulator's command line running `command` under TERM `term`.
std::vector<std::string> commandline(const Emulator& e, const std::string& term,
                                     const std::vector<std::string>& command) {
    const std::string size = std::to_string(pixels);
    const std::pair<std::string, std::string> words[] = {
        {"{term}", term},
        {"{xft}", std::string(font) + ":pixelsize=" + size},
        {"{pango}", std::string(font) + " " + size + "px"},
        {"{fontconfig}", font},
        {"{size}", size}};
    std::vector<std::string> argv;
    for (std::string option : e.options) {
        for (const auto& [word, value] : words)
            if (const auto at = option.find(word); at != std::string::npos)
                option.replace(at, word.size(), value);
        argv.push_back(option);
    }
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

struct Case {
    const Emulator* emulator;
    const char* term;
    const char* locale = "C.UTF-8"; // the viewer's and the emulator's
    // What the viewer is to find out from the terminal's answers, for the plain rendering
    // (plainscreen's options): the glyphs of ambiguous width without UTF-8 ("lines", with
    // the line-drawing set; "ascii"), and colours beyond the entry's ("sixteen", "rgb").
    const char* ambiguous = nullptr;
    const char* colours = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.emulator->name << " TERM=" << c.term << " LC_ALL=" << c.locale;
    if (c.ambiguous) *os << ", ambiguous width as " << c.ambiguous;
    if (c.colours) *os << ", colours " << c.colours;
}

std::string matrixname(const Case& c) {
    std::string n = std::string(c.emulator->name) + "_" + c.term;
    if (std::string(c.locale) != "C.UTF-8") n += std::string("_") + c.locale;
    for (char& ch : n)
        if (ch == '-' || ch == '.') ch = '_';
    return n;
}

// lxterminal's settings file, under the XDG_CONFIG_HOME the X server gives its programs:
// the font, no cursor blink, no scroll bar, no menu bar, no tabs.
void lxterminalsettings(const std::filesystem::path& config) {
    std::filesystem::create_directories(config / "lxterminal");
    std::ofstream(config / "lxterminal" / "lxterminal.conf")
        << "[general]\nfontname=" << font << " " << pixels << "px\n"
        << "cursorblinks=false\ncursorunderline=false\naudiblebell=false\nhidescrollbar=true\n"
        << "hidemenubar=true\nhideclosebutton=true\nhidepointer=false\ndisallowbold=false\n"
        << "scrollback=0\nbgcolor=" << ownbackground << "\nfgcolor=#000000\n";
}

std::string firstline(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::string imagefile(const std::filesystem::path& dir, std::size_t i) {
    return (dir / ("image-" + std::to_string(i))).string();
}

// A private X server for one case, the emulator of the case started on it, and what it
// shows. Its pictures and logs go in a directory named for the test.
class OnEmulator : public ::testing::Test {
  protected:
    virtual const Case& thecase() const = 0;

    // Starts the server; `name` names the directory of the pictures.
    void openserver(const std::string& name) {
        out = std::filesystem::path(READER_EMULATOR_OUTPUT) / name;
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // The server's and the emulators' logs stay with the pictures.
        x = std::make_unique<XServer>(out);
        ASSERT_TRUE(x->running()) << "Xvfb did not start; see " << out / "xvfb.log";
        lxterminalsettings(out / "config");
    }

    // The environment of the emulator: the X server's, in the locale of the case.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (const std::string& e : x->environment())
            if (e.rfind("LANG=", 0) != 0 && e.rfind("LC_ALL=", 0) != 0) env.push_back(e);
        env.push_back(std::string("LANG=") + thecase().locale);
        env.push_back(std::string("LC_ALL=") + thecase().locale);
        return env;
    }

    // The emulator of this case running `command` under this case's TERM.
    Process start(const std::vector<std::string>& command) {
        std::vector<std::string> cmd = {"env", std::string("TERM=") + thecase().term,
                                        std::string("LANG=") + thecase().locale,
                                        std::string("LC_ALL=") + thecase().locale};
        if (const char* prelude = thecase().emulator->prelude)
            cmd.insert(cmd.end(), {"sh", "-c", "printf \"$0\"; exec \"$@\"", prelude});
        cmd.insert(cmd.end(), command.begin(), command.end());
        return Process(commandline(*thecase().emulator, thecase().term, cmd), environment(),
                       out / "emulator.log");
    }

    // What the emulator shows for each distinct one of the screen images, drawn plainly.
    std::map<Image, Picture> references(const std::vector<Image>& screens) {
        std::map<Image, Picture> pictures;
        std::vector<Image> distinct;
        for (const Image& s : screens)
            if (std::find(distinct.begin(), distinct.end(), s) == distinct.end())
                distinct.push_back(s);
        const std::filesystem::path fifos = dir.path() / "plain";
        std::filesystem::create_directories(fifos);
        mkfifo((fifos / "ack").c_str(), 0600);
        mkfifo((fifos / "next").c_str(), 0600);
        std::vector<std::string> command = {READER_PLAINSCREEN};
        if (thecase().ambiguous)
            command.push_back(std::string("--ambiguous=") + thecase().ambiguous);
        if (thecase().colours) command.push_back(std::string("--colours=") + thecase().colours);
        command.push_back(fifos.string());
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            std::ofstream(imagefile(fifos, i), std::ios::binary)
                .write(reinterpret_cast<const char*>(distinct[i].data()), distinct[i].size());
            command.push_back(imagefile(fifos, i));
        }
        Process emulator = start(command);
        const unsigned long window = x->window(title, 20s);
        if (window == 0) {
            ADD_FAILURE() << "no window for the plain rendering; see " << out / "emulator.log";
            return pictures;
        }
        // Opened for reading and writing, neither open waits for the other side.
        const int ack = open((fifos / "ack").c_str(), O_RDWR);
        const int next = open((fifos / "next").c_str(), O_RDWR);
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            std::string line;
            const auto end = Clock::now() + 20s;
            while (line.find('\n') == std::string::npos && Clock::now() < end) {
                pollfd p{ack, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[32];
                const ssize_t n = read(ack, buf, sizeof buf);
                if (n > 0) line.append(buf, static_cast<std::size_t>(n));
            }
            if (line.find('\n') == std::string::npos) {
                ADD_FAILURE() << "the plain rendering of image " << i << " did not come";
                break;
            }
            pictures[distinct[i]] = settled(window);
            if (write(next, "n", 1) != 1) break;
        }
        close(ack);
        close(next);
        emulator.wait(10s);
        return pictures;
    }

    // The window's picture, drawn afresh from what the emulator holds (unmapped and mapped
    // again), once it has not changed for a while. An emulator draws text as it comes, and
    // glyphs that reach past their cells (box drawing, antialiased) come out differently by
    // how the text came in pieces; drawn afresh they depend on the cells alone.
    Picture steady(unsigned long window) {
        x->redraw(window);
        Picture last = x->picture(window);
        auto since = Clock::now();
        const auto end = since + 10s;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(30ms);
            Picture now = x->picture(window);
            if (now == last && Clock::now() - since >= 300ms) return now;
            if (now != last) {
                last = std::move(now);
                since = Clock::now();
            }
        }
        return last;
    }

    // The window's picture once two fresh drawings in a row agree: a busy machine may take a
    // while to draw it afresh.
    Picture settled(unsigned long window) {
        Picture last = steady(window);
        for (int i = 0; i < 10; ++i) {
            Picture now = steady(window);
            if (now == last) break;
            last = std::move(now);
        }
        return last;
    }

    // Waits until the window shows `want`; gives up once it has shown another picture for
    // five seconds (a loaded machine of two processors may take a while to draw), and then
    // keeps the pictures and names the cells.
    // `what` says when, for the message; `step` numbers the pictures kept.
    ::testing::AssertionResult shows(unsigned long window, const Picture& want, std::size_t step,
                                     const std::string& what) {
        Picture last = steady(window);
        auto since = Clock::now();
        const auto end = since + 30s;
        int changes = 0; // pictures seen after the first: a window that never settles
        while (!(last == want) && Clock::now() < end && Clock::now() - since < 5s) {
            Picture now = steady(window);
            if (now != last) {
                last = std::move(now);
                since = Clock::now();
                ++changes;
            }
        }
        if (last == want) return ::testing::AssertionSuccess();
        const std::string stem = "step-" + std::to_string(step) + "-";
        writeppm(out / (stem + "viewer.ppm"), last);
        writeppm(out / (stem + "expected.ppm"), want);
        writeppm(out / (stem + "diff.ppm"), difference(last, want));
        const std::vector<std::string> cells = differingcells(last, want);
        std::ostringstream why;
        why << what << " (step " << step << "), " << cells.size() << " cells differ";
        if (changes > 0) why << " in the last of " << changes + 1 << " pictures";
        why << ":";
        for (std::size_t i = 0; i < cells.size() && i < 20; ++i) why << " " << cells[i];
        if (cells.size() > 20) why << " ...";
        why << "\npictures in " << out;
        return ::testing::AssertionFailure() << why.str();
    }

    ScratchDir dir;
    std::filesystem::path out;
    std::unique_ptr<XServer> x;
};

// The walk: every screen of it, key after key.
class EmulatorTest : public OnEmulator, public ::testing::WithParamInterface<Case> {
  protected:
    const Case& thecase() const override { return GetParam(); }

    void SetUp() override {
        dir.write("marlo.qz", walkdocument());
        std::vector<int> keys;
        for (const WalkKey& s : walk) keys.push_back(s.key);
        const Outcome run = runreader(keys);
        ASSERT_EQ(run.status, 0);
        screens = run.recorder.screens;
        ASSERT_EQ(screens.size(), std::size(walk));
        openserver(matrixname(GetParam()));
    }

    std::vector<Image> screens;
};

TEST_P(EmulatorTest, ShowsEveryScreenOfTheWalkExactly) {
    const std::map<Image, Picture> pictures = references(screens);
    ASSERT_FALSE(HasFailure());
    Process emulator = start({"sh", "-c", "\"$0\"; echo $? > status", READER_BINARY});
    const unsigned long window = x->window(title, 20s);
    ASSERT_NE(window, 0u) << "no window; see " << out / "emulator.log";
    for (std::size_t step = 0; step < std::size(walk); ++step) {
        EXPECT_TRUE(shows(window, pictures.at(screens[step]), step,
                          std::string("before key ") + walk[step].name));
        if (walk[step].key == ext(pc::scan::f10))
            for (const std::string& key : thecase().emulator->leave) x->press(window, key);
        else
            x->press(window, walk[step].name);
    }
    EXPECT_TRUE(emulator.wait(10s)) << "the emulator is still open after F10";
    EXPECT_EQ(firstline(dir.path() / "status"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, EmulatorTest,
    ::testing::Values(Case{&xterm, "xterm", "C.UTF-8", nullptr, "sixteen"},
                      Case{&xterm, "xterm-256color"}, Case{&urxvt, "rxvt-unicode-256color"},
                      Case{&urxvt, "xterm-256color"}, Case{&st, "st-256color"},
                      Case{&st, "xterm-256color"}, Case{&pterm, "xterm"},
                      Case{&pterm, "xterm-256color"}, Case{&pterm, "putty"},
                      Case{&pterm, "putty-256color"}, Case{&vte, "xterm-256color"},
                      Case{&vte, "vte-256color"},
                      // line drawing through the alternate set
                      Case{&xterm, "xterm", "C", nullptr, "sixteen"},
                      Case{&urxvt, "rxvt-unicode-256color", "C"}, Case{&st, "st-256color", "C"},
                      Case{&pterm, "putty-256color", "C"}, Case{&vte, "xterm-256color", "C"},
                      // characters of ambiguous width two columns wide: xterm and VTE draw
                      // the line-drawing set as wide, mlterm does not
                      Case{&xtermcjk, "xterm-256color", "ja_JP.UTF-8", "ascii"},
                      Case{&xtermcjk, "xterm-256color", "C.UTF-8", "ascii"},
                      Case{&vtecjk, "xterm-256color", "C.UTF-8", "ascii"},
                      Case{&mltermcjk, "xterm", "ja_JP.UTF-8", "lines", "sixteen"},
                      Case{&mlterm, "xterm", "C.UTF-8", nullptr, "sixteen"},
                      // terminals that say they have more colours than an entry of eight
                      Case{&vte, "xterm", "C.UTF-8", nullptr, "rgb"},
                      Case{&xtermdim, "xterm", "C.UTF-8", nullptr, "sixteen"},
                      // a VTE that keeps F10 for its menu
                      Case{&lxterminal, "xterm-256color"}),
    [](const ::testing::TestParamInfo<Case>& info) { return matrixname(info.param); });

// An emulator that turns the mouse wheel into cursor keys on the alternate screen, and how
// many it sends for a notch.
struct WheelCase {
    Case on;
    int lines;
};

void PrintTo(const WheelCase& c, std::ostream* os) {
    PrintTo(c.on, os);
    *os << ", " << c.lines << " lines a notch";
}

// The wheel over the viewer's window: the document's first page, a notch down, a notch up,
// then five quick notches down and up again. The screens the program means are those the
// recorder holds after as many Down keys as the notches send.
class WheelTest : public OnEmulator, public ::testing::WithParamInterface<WheelCase> {
  protected:
    const Case& thecase() const override { return GetParam().on; }

    void SetUp() override {
        dir.write("marlo.qz", walkdocument());
        const int n = GetParam().lines;
        std::vector<int> keys = {' '}; // dismisses the information screen
        keys.insert(keys.end(), static_cast<std::size_t>(5 * n), ext(pc::scan::down));
        keys.push_back(ext(pc::scan::f10));
        const Outcome run = runreader(keys);
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.recorder.screens.size(), keys.size());
        const std::vector<Image>& s = run.recorder.screens;
        information = s[0];
        first = s[1];
        down = s[static_cast<std::size_t>(1 + n)];
        fivedown = s[static_cast<std::size_t>(1 + 5 * n)];
        ASSERT_NE(first, down);
        ASSERT_NE(down, fivedown);
        openserver("wheel_" + matrixname(GetParam().on));
    }

    Image information{}, first{}, down{}, fivedown{};
};

TEST_P(WheelTest, ScrollsTheTextByTheLinesOfEachNotch) {
    const std::map<Image, Picture> pictures = references({information, first, down, fivedown});
    ASSERT_FALSE(HasFailure());
    Process emulator = start({"sh", "-c", "\"$0\"; echo $? > status", READER_BINARY});
    const unsigned long window = x->window(title, 20s);
    ASSERT_NE(window, 0u) << "no window; see " << out / "emulator.log";
    ASSERT_TRUE(shows(window, pictures.at(information), 0, "at the start"));
    x->press(window, "space");
    ASSERT_TRUE(shows(window, pictures.at(first), 1, "on the first page"));
    x->wheel(window, 5, 1);
    ASSERT_TRUE(shows(window, pictures.at(down), 2, "after a notch down"));
    x->wheel(window, 4, 1);
    ASSERT_TRUE(shows(window, pictures.at(first), 3, "after a notch up"));
    x->wheel(window, 5, 5);
    ASSERT_TRUE(shows(window, pictures.at(fivedown), 4, "after five quick notches down"));
    x->wheel(window, 4, 5);
    ASSERT_TRUE(shows(window, pictures.at(first), 5, "after five quick notches up"));
    x->press(window, "F10");
    EXPECT_TRUE(emulator.wait(10s)) << "the emulator is still open after F10";
    EXPECT_EQ(firstline(dir.path() / "status"), "0");
}

// The cursor keys a notch sends on an 80x25 terminal, as measured (a program that logs its
// input on the alternate screen): xterm 379 in alternate scroll mode (DECSET 1007, which
// the viewer turns on) sends 5, the amount of its default wheel translations,
// scroll-forw(5,line) and scroll-back(5,line); VTE 0.70 sends 3, by default. Without
// alternate scroll mode xterm sends nothing and shows its own history over the screen.
INSTANTIATE_TEST_SUITE_P(
    Wheel, WheelTest,
    ::testing::Values(WheelCase{{&xterm, "xterm", "C.UTF-8", nullptr, "sixteen"}, 5},
                      WheelCase{{&vte, "vte-256color"}, 3}),
    [](const ::testing::TestParamInfo<WheelCase>& info) { return matrixname(info.param.on); });

} // namespace

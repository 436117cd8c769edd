// The terminal's pieces that read a terminfo entry, tried on the entries of the common
// terminal types without a terminal: setupterm accepts any file descriptor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <curses.h>
#include <term.h>

#include "keybytes.h"
#include "keysupport.h"
#include "pc/pc.h"
#include "support.h"
#include "terminal/colours.h"
#include "terminal/form.h"
#include "terminal/params.h"
#include "terminal/probe.h"
#include "terminal/profile.h"
#include "terminal/signals.h"
#include "terminal/terminfokeys.h"
#include "terminalentry.h"

namespace keys = terminal::keys;
namespace key = pc::key;
namespace scan = terminal::keys::scan;

using testing_support::decodeall;
using testing_support::KeyBytes;
using testing_support::keybytes;
using testing_support::printable;

namespace {

// The terminfo entry `name` as the current terminal for the object's lifetime.
class TerminalType {
  public:
    explicit TerminalType(const char* name) : fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
        int err = 0;
        found = setupterm(name, fd, &err) == OK;
    }
    ~TerminalType() {
        if (found) del_curterm(cur_term);
        ::close(fd);
    }
    TerminalType(const TerminalType&) = delete;
    TerminalType& operator=(const TerminalType&) = delete;
    bool found = false;

  private:
    int fd;
};

int x(unsigned char s) { return key::extended | s; }

const char* const terminals[] = {"xterm-256color", "xterm",        "tmux-256color", "screen",
                                 "linux",          "rxvt-unicode", "putty",         "vt220"};

} // namespace

TEST(TerminfoKeys, EveryTerminalTypesKeysInBothCursorModes) {
    for (const KeyBytes& t : keybytes) {
        TerminalType type(t.term);
        ASSERT_TRUE(type.found) << t.term << ": no terminfo entry (Debian's ncurses-term)";
        for (bool utf8 : {false, true}) {
            terminal::Profile profile = terminal::readprofile();
            profile.utf8 = utf8;
            const keys::KeyMap map = terminal::terminalkeys(profile);
            const struct {
                const char* name;
                const char* bytes;
                unsigned char scan;
            } presses[] = {
                {"F1", t.f1, scan::f1},
                {"F5", t.f5, scan::f5},
                {"F6", t.f6, scan::f6},
                {"F10", t.f10, scan::f10},
                {"PgUp", t.pgup, scan::pgup},
                {"PgDn", t.pgdn, scan::pgdn},
                {"Home", t.home[0], scan::home},
                {"End", t.end[0], scan::end},
                {"Up", t.up[0], scan::up},
                {"Down", t.down[0], scan::down},
                {"app Home", t.home[1], scan::home},
                {"app End", t.end[1], scan::end},
                {"app Up", t.up[1], scan::up},
                {"app Down", t.down[1], scan::down},
            };
            for (const auto& p : presses) {
                // Each alone, and followed by an ordinary key.
                EXPECT_EQ(decodeall(map, p.bytes), std::vector<int>{x(p.scan)})
                    << t.term << " " << p.name << " " << printable(p.bytes);
                EXPECT_EQ(decodeall(map, std::string(p.bytes) + "q"),
                          (std::vector<int>{x(p.scan), 'q'}))
                    << t.term << " " << p.name << " " << printable(p.bytes);
            }
        }
    }
}

TEST(TerminfoKeys, EachEntrysOwnKeysDecode) {
    const struct {
        const char* name;
        unsigned char scan;
    } caps[] = {{"kf1", scan::f1},   {"kf5", scan::f5},     {"kf6", scan::f6},
                {"kf10", scan::f10}, {"khome", scan::home}, {"kend", scan::end},
                {"kcuu1", scan::up}, {"kcud1", scan::down}, {"kpp", scan::pgup},
                {"knp", scan::pgdn}};
    for (const char* term : terminals) {
        TerminalType type(term);
        ASSERT_TRUE(type.found) << term;
        terminal::Profile profile = terminal::readprofile();
        profile.utf8 = true;
        const keys::KeyMap map = terminal::terminalkeys(profile);
        for (const auto& c : caps) {
            const char* bytes = terminal::capability(c.name);
            if (!bytes) continue;
            EXPECT_EQ(decodeall(map, bytes), std::vector<int>{x(c.scan)})
                << term << " " << c.name << " " << printable(bytes);
        }
    }
}

TEST(TerminfoKeys, ModifiedKeysGiveNoKeyOnAnyTerminalType) {
    const char* const modified[] = {
        // xterm and the terminals that follow it (tmux, and screen passing them on)
        "\x1b[1;5D",  // Ctrl-Left
        "\x1b[1;2A",  // Shift-Up
        "\x1b[1;5B",  // Ctrl-Down
        "\x1b[1;3H",  // Alt-Home
        "\x1b[1;5F",  // Ctrl-End
        "\x1b[5;5~",  // Ctrl-PgUp
        "\x1b[6;2~",  // Shift-PgDn
        "\x1b[1;2P",  // Shift-F1
        "\x1bO2P",    // Shift-F1, older xterm
        "\x1b[15;2~", // Shift-F5
        "\x1b[17;5~", // Ctrl-F6
        "\x1b[21;3~", // Alt-F10
        "\x1b[27;5;9~",
        "\x1b[97;5u", // modifyOtherKeys and CSI u forms
        // Alt as a leading Escape
        "\x1bx",
        "\x1b\x1b[A",
        "\x1b\x1b[21~",
        "\x1b\x1bOP",
        "\x1b\xc3\xa9",
        // rxvt: Shift-Up, Ctrl-Up, Shift-Home, Ctrl-Home, Ctrl-Shift-Home, Shift-F5, Ctrl-F10
        "\x1b[a",
        "\x1bOa",
        "\x1b[7$",
        "\x1b[7^",
        "\x1b[7@",
        "\x1b[28~",
        "\x1b[21^",
        // the linux console: Shift-F5, Shift-F10
        "\x1b[28~",
        "\x1b[34~",
    };
    for (const char* term : terminals) {
        TerminalType type(term);
        ASSERT_TRUE(type.found) << term;
        terminal::Profile profile = terminal::readprofile();
        profile.utf8 = true;
        const keys::KeyMap map = terminal::terminalkeys(profile);
        for (const char* m : modified)
            EXPECT_EQ(decodeall(map, std::string(m) + "q"), std::vector<int>{'q'})
                << term << " " << printable(m);
    }
}

TEST(TerminfoColours, ModeOfEachTerminalType) {
    using terminal::Colours;
    const struct {
        const char* term;
        Colours mode;
    } cases[] = {
        {"xterm-256color", Colours::sixteen},
        {"xterm", Colours::eight},
        {"tmux-256color", Colours::sixteen},
        {"screen", Colours::eight},
        {"linux", Colours::eight},
        {"rxvt-unicode", Colours::sixteen},
        {"putty", Colours::eight},
        {"vt220", Colours::none},
        {"xterm-direct", Colours::direct},
        {"tmux-direct", Colours::direct},
    };
    for (const auto& c : cases) {
        TerminalType type(c.term);
        ASSERT_TRUE(type.found) << c.term;
        const bool setcolours = terminal::capability("setaf") && terminal::capability("setab");
        EXPECT_EQ(terminal::colourmode(tigetnum("colors"), setcolours, c.term, nullptr), c.mode)
            << c.term;
    }
}

TEST(TerminfoColours, DirectEntriesGetRgbForEveryPcColour) {
    // Each of these takes some low numbers as palette colours: below 8, 16 or 256.
    for (const char* term : {"xterm-direct", "xterm-direct16", "xterm-direct256", "tmux-direct"}) {
        TerminalType type(term);
        ASSERT_TRUE(type.found) << term;
        for (const char* cap : {"setaf", "setab"}) {
            const char* set = terminal::capability(cap);
            ASSERT_NE(set, nullptr) << term << " " << cap;
            for (int pc = 0; pc < 16; ++pc) {
                const int value = terminal::colourvalue(terminal::Colours::direct, pc);
                const std::string sent = tiparm(set, value);
                const std::string rgb = std::to_string((value >> 16) & 0xFF) + ":" +
                                        std::to_string((value >> 8) & 0xFF) + ":" +
                                        std::to_string(value & 0xFF) + "m";
                EXPECT_NE(sent.find(":2:"), std::string::npos) << term << " " << cap << " " << pc;
                EXPECT_EQ(sent.substr(sent.size() - rgb.size()), rgb)
                    << term << " " << cap << " " << pc << " " << printable(sent);
            }
        }
    }
}

// What a string's parameters are is read from the string itself, as ncurses reads it: one
// formatted as a string (%s, %l), or one beyond those the viewer gives, does not fit.
TEST(TerminfoParameters, OnlyNumbersAsManyAsGiven) {
    const struct {
        const char* cap;
        int count;
        bool fits;
    } cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", 2, true},    // xterm's cup
        {"%p1%c\x1b[%p2%{1}%-%db", 2, true}, // xterm's rep
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 1, true},
        {"\x1b[%i%d;%dH", 2, true},          // popped, as termcap has them
        {"\x1b[%p1%:-3d;%p2%02dH", 2, true}, // flags and widths
        {"%p1%'s'%+%c", 1, true},            // a character constant
        {"%p1%Ps%gs%d", 1, true},            // a variable named s
        {"100%%s%p1%d", 1, true},            // a percent sign, then an s
        {"\x1b[%p1%s;%p2%dH", 2, false},
        {"\x1b[%p1%d;%p2%10sH", 2, false},
        {"\x1b[%p1%:-3s", 2, false},
        {"%p1%l%d", 2, false},
        {"\x1b[%p1%d;%p3%dH", 2, false}, // a third parameter
        {"\x1b[%d;%d;%dH", 2, false},    // three popped
        {"\x1b[%p0%dH", 1, false},
        {"\x1b[%p", 1, false},
        {"\x1b[%", 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal::takesnumbers(c.cap, c.count), c.fits)
            << printable(c.cap) << " with " << c.count;
}

// A private entry whose repeat, cursor move or scroll region takes a string: the string is
// left out as if the entry had none, and the questions and the hand-back are made without
// it. The common entries keep all theirs.
TEST(TerminfoParameters, AStringThatTakesAStringIsMissing) {
    using P = terminal::Profile;
    const std::pair<const char*, const char * P::*> numeric[] = {
        {"cup", &P::cup},     {"csr", &P::csr},   {"rep", &P::rep}, {"setaf", &P::setaf},
        {"setab", &P::setab}, {"indn", &P::indn}, {"rin", &P::rin}, {"il", &P::il},
        {"dl", &P::dl},       {"cuf", &P::cuf},   {"hpa", &P::hpa}, {"ech", &P::ech},
    };
    for (const char* name : terminals) {
        TerminalType type(name);
        ASSERT_TRUE(type.found) << name;
        const P p = terminal::readprofile();
        for (const auto& [cap, field] : numeric)
            EXPECT_EQ(p.*field, terminal::capability(cap)) << name << " " << cap;
    }
    const testing_support::ScratchDir dir;
    ASSERT_EQ(testing_support::compilestringentries(dir.path()), "");
    setenv("TERMINFO", dir.path().c_str(), 1);
    const struct {
        const char* term;
        const char* missing;
        const char* P::*field;
    } cases[] = {
        {testing_support::stringrep, "rep", &P::rep},
        {testing_support::stringcup, "cup", &P::cup},
        {testing_support::stringcsr, "csr", &P::csr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        TerminalType type(c.term);
        ASSERT_TRUE(type.found);
        ASSERT_NE(terminal::capability(c.missing), nullptr) << "the entry has it";
        const P p = terminal::readprofile();
        EXPECT_EQ(p.*c.field, nullptr);
        EXPECT_NE(p.setaf, nullptr) << "the rest is kept";
        EXPECT_EQ(p.cup != nullptr, c.field != &P::cup);
        std::vector<terminal::Question> asked;
        const std::string questions = terminal::probe::ask(p, 25, asked);
        EXPECT_EQ(questions.empty(), p.cup == nullptr);
        EXPECT_FALSE(terminal::signals::handbackbytes(p, 25).empty());
    }
    unsetenv("TERMINFO");
}

namespace {

// What Form sends for `cap` with `a` and `b`.
std::string formed(const terminal::Form& form, int a, int b) {
    std::string sent;
    terminal::Output out(sent);
    form.put(out, a, b);
    out.flush();
    return sent;
}

// What tputs would send of `cap` formatted with `a` and `b`.
std::string formatted(const char* cap, int a, int b) {
    std::string sent;
    terminal::expand(sent, tiparm(cap, a, b));
    return sent;
}

} // namespace

// A string formatted once per set-up sends for every number of the grid, and for numbers
// beyond it, what tiparm formats and tputs sends: the moves, repeats and erases of each
// common entry, and strings that do not come apart into fixed bytes and numbers (the
// numbers the other way round, one number's bytes depending on the other's, %c, padding).
TEST(TerminfoParameters, FormedOnceAsFormattedEachTime) {
    struct Case {
        const char* cap;
        int from, to, seconds = 1;
    };
    const auto check = [](const Case& c, const std::string& where) {
        terminal::Params params;
        terminal::Form form;
        form.setup(c.cap, params, c.from, c.to, c.seconds);
        for (int a = c.from - 1; a <= c.to; ++a) {
            for (int b = -1; b <= c.seconds; ++b) {
                const std::string want = formatted(c.cap, a, b);
                ASSERT_EQ(printable(formed(form, a, b)), printable(want))
                    << where << " " << printable(c.cap) << " with " << a << ", " << b;
                ASSERT_EQ(form.size(a, b),
                          tiparm(c.cap, a, b) ? std::strlen(tiparm(c.cap, a, b)) : 0)
                    << where << " " << printable(c.cap) << " with " << a << ", " << b;
            }
        }
        // The fewest bytes it says it takes (where it says) are those of the shortest.
        std::size_t fewest = SIZE_MAX;
        for (int a = c.from; a < c.to; ++a)
            for (int b = 0; b < c.seconds; ++b) fewest = std::min(fewest, form.size(a, b));
        if (form.least() != 0) {
            EXPECT_EQ(form.least(), fewest) << where << " " << printable(c.cap);
        }
    };
    for (const char* name : terminals) {
        TerminalType type(name);
        ASSERT_TRUE(type.found) << name;
        const terminal::Profile p = terminal::readprofile();
        const char* const rest = terminal::repeatlast(p);
        for (const Case& c :
             {Case{p.cup, 0, 25, 80}, Case{p.cuf, 0, 81}, Case{p.hpa, 0, 81}, Case{p.ech, 0, 81},
              Case{p.rep, 0x20, 0x7F, 81}, Case{rest, 0, 1, 81}, Case{p.csr, 0, 25, 25}})
            if (c.cap) check(c, name);
    }
    TerminalType type("xterm-256color");
    for (const Case& c : {
             Case{"\x1b[%p2%d;%p1%dH", 0, 25, 80},           // the column first
             Case{"\x1b[%p1%{10}%*%p2%+%dH", 0, 25, 80},     // one number of both
             Case{"\x1b[%?%p2%{9}%>%t%p1%d%;H", 0, 25, 80},  // the row only after 9
             Case{"\x1b=%p1%' '%+%c%p2%' '%+%c", 0, 25, 80}, // a byte each
             Case{"\x1b[%p1%dC$<5>", 0, 81, 1},              // padding
             Case{"%p1%c%p2%c", 0x20, 0x7F, 81},             // "$<" put together
             Case{"\x1b[%p1%d;%p2%d;%p1%d;%p2%d;%p1%dxxxxxxxxxxxxH", 0, 25, 80}, // long
         })
        check(c, "made up");
    // Strings kept apart say it: xterm's move to a place, "\e[1;1H" at the least.
    terminal::Params params;
    terminal::Form cup;
    cup.setup(terminal::readprofile().cup, params, 0, 25, 80);
    EXPECT_EQ(cup.least(), 6u);
}

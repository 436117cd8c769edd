// End to end in tmux: documents that are no documents, documents full of terminal control
// sequences, a file the user may not read, and a stop and `fg` in a job-control shell.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"
#include "terminal/glyphs.h"
#include "tmux.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The bars as the pane's text has them, without trailing blanks.
std::string bottomtext() { return trimmed(bottombar); }
std::string presskey() { return trimmed(presskeybar); }

// Builds the command line a pane runs. The default arguments serve the ordinary cases; the
// permission test passes its own binary and prefix so that the viewer can run as another user.
std::vector<std::string> viewer(const std::string& lang = "C.UTF-8",
                                const std::string& binary = READER_BINARY,
                                const std::string& prefix = "") {
    ViewerStart start;
    start.locale = lang;
    start.prefix = prefix;
    start.binary = binary;
    return viewercommand(start);
}

// Waits on the `status` file, not on the screen: the lambda ignores the rows it is given, and
// `waitfor` serves as the polling loop. The text must match in full.
bool exited(Tmux& pane, const fs::path& dir, const std::string& status) {
    return pane.waitfor([&](auto&) { return readfile(dir / "status") == status; });
}

// The glyphs that stand for these bytes on the PC's screen.
std::string glyphs(const std::string& bytes) {
    std::string out;
    // The loop variable has to be unsigned: where `char` is signed, a byte such as 9Bh would
    // become a negative index into `cp437`.
    for (unsigned char b : bytes) {
        char u[4];
        // `u` has no terminating NUL, so the length that `utf8` returns decides how much is
        // appended.
        out.append(u, terminal::utf8(terminal::cp437[b], u));
    }
    return out;
}

// The `numbered` document of 574 lines from line `first` on.
std::string numberedfrom(int first) { return numbered(574).substr(first * 10u); }

void writefile(const fs::path& p, const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before a viewer can open it.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Pseudo-random bytes from a linear congruential generator with a fixed seed, so a failure repeats
// with the same document.
std::string junk(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods. The first step gives x = 3554416254; shifted right by 23 that is 423 (1A7h),
        // and the cast keeps A7h.
        c = static_cast<char>(x >> 23);
    }
    return s;
}

} // namespace

TEST(HostileEndToEnd, EachGivesAClearResultInTime) {
    // Creates the file and then extends it without writing data, so where the file system supports
    // holes even the 16 GiB case takes hardly any disk space. The file must exist before
    // `resize_file` can act on it.
    const auto sparse = [](std::uint64_t size) {
        return [size](const fs::path& f) {
            std::ofstream(f).close();
            fs::resize_file(f, size);
        };
    };
    // The inner lambda captures `bytes` by copy because it outlives this call: it is stored in the
    // case table and run later.
    const auto contents = [](std::string bytes) {
        return [bytes](const fs::path& f) { writefile(f, bytes); };
    };
    const std::string blank;
    // A case with a `message` must fail to load and end with status 1; one without must open, show
    // `top` and end with status 0. An empty `top`, as for the binary junk, leaves the text
    // unchecked but still requires the page and its bars.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string message;          // the load failure shown in row 2, or empty
        std::vector<std::string> top; // otherwise rows 2, 3, ... of the first page
    } cases[] = {
        {"missing", [](const fs::path&) {}, "PROBLEM OPENING FILE", {}},
        {"directory",
         [](const fs::path& f) { fs::create_directory(f); },
         "PROBLEM OPENING FILE",
         {}},
        {"FIFO with no writer",
         [](const fs::path& f) { mkfifo(f.c_str(), 0600); },
         "PROBLEM OPENING FILE",
         {}},
        {"link to /dev/zero",
         [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         "PROBLEM OPENING FILE",
         {}},
        {"link loop",
         [](const fs::path& f) {
             // Two relative links that name each other, marlo.qz to other and other back to
             // marlo.qz, so resolving either one never reaches a file.
             fs::create_symlink("other", f);
             fs::create_symlink(f.filename(), f.parent_path() / "other");
         },
         "PROBLEM OPENING FILE",
         {}},
        {"empty", sparse(0), "NEED MORE MEMORY", {}},
        {"sparse, 16 GiB", sparse(16ull << 30), "NEED MORE MEMORY", {}},
        {"sparse, 16 MiB of NUL bytes", sparse(16u << 20), "", {blank, blank, blank}},
        {"NUL bytes in a line",
         contents(std::string("ab\0cd\r\n", 7) + numberedfrom(1)),
         "",
         {"ab", "line 001"}},
        {"one line of a megabyte",
         contents(std::string(1 << 20, 'x') + "\r\n" + numberedfrom(1)),
         "",
         {std::string(79, 'x'), "line 001"}},
        {"no line feed at all",
         contents("one line without an end"),
         "",
         {"one line without an end", blank}},
        {"binary junk", contents(junk(100000)), "", {}},
    };
    // Each case gets its own directory and pane, so no document or `status` file carries over from
    // the case before. The document is made before the pane starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        c.make(dir.path() / "marlo.qz");
        Tmux pane(dir.path(), viewer());
        if (!c.message.empty()) {
            // `rowis` counts rows from 0, so index 1 is the row the table calls row 2, and index
            // 24 is the last of the 25 rows.
            ASSERT_TRUE(pane.waitfor([&](auto& rows) {
                return rowis(rows, 1, c.message) && rowis(rows, 24, presskey());
            }));
            // The failure screen waits for a key, so the exit status can be expected only after
            // one is sent.
            pane.keys({"x"});
            EXPECT_TRUE(exited(pane, dir.path(), "1"));
            continue;
        }
        ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.waitfor([&](auto& rows) {
            for (std::size_t i = 0; i < c.top.size(); ++i)
                if (!rowis(rows, i + 1, c.top[i])) return false;
            // The information screen may still be up just after Enter. Requiring the bottom bar
            // and no "Commands:" keeps a case with an empty `top` from matching too early.
            return rowis(rows, 24, bottomtext()) && !rowis(rows, 4, "Commands:");
        }));
        // Every key still answers, and the bars stay where they are.
        pane.keys({"End", "PageUp", "Down", "F5", "Home", "F10"});
        // F10 was the last key sent, so status 0 also shows that the viewer got through the five
        // keys before it.
        EXPECT_TRUE(exited(pane, dir.path(), "0"));
    }
}

TEST(HostileEndToEnd, FileTheUserMayNotRead) {
    ScratchDir dir;
    const fs::path doc = dir.path() / "marlo.qz";
    writefile(doc, numbered(574));
    // Mode 000 stops an ordinary owner, but root passes over the permission bits, hence the two
    // ways below.
    fs::permissions(doc, fs::perms::none);
    std::string prefix;
    fs::path binary = READER_BINARY;
    if (geteuid() == 0) {
        // Root reads every file: run the viewer as an unprivileged user, from a copy of it
        // in a directory that user can enter.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::copy_file(binary, dir.path() / "reader");
        binary = dir.path() / "reader";
        fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        // Changing the user and group is not enough: `--clear-groups` also drops the supplementary
        // groups inherited from root.
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    } else if (access(doc.c_str(), R_OK) == 0) {
        // A user other than root can still hold a capability that overrides file modes. The file
        // would then open, and the expected failure could not occur.
        GTEST_SKIP() << "this user reads even a file of mode 000";
    }
    Tmux pane(dir.path(), viewer("C.UTF-8", binary.string(), prefix));
    ASSERT_TRUE(pane.waitfor([](auto& rows) {
        return rowis(rows, 1, "PROBLEM OPENING FILE") && rowis(rows, 24, presskey());
    }));
    pane.keys({"x"});
    EXPECT_TRUE(exited(pane, dir.path(), "1"));
}

namespace {

// A document whose first lines are terminal controls of every kind; the rest numbered.
const std::vector<std::string> controls = {
    "\x1b"
    "c",                                          // full reset
    "\x1b]0;pwned\x07\x1b]2;pwned\x1b\\",         // window and pane title
    "\x1b]52;c;cHduZWQ=\x07",                     // clipboard
    "\x1b[?1049h\x1b[?1h\x1b=\x1b[?1000h\x1b[4h", // alternate screen, keypad, mouse, insert
    "\x1b[?7l\x1b[?6h\x1b[5;10r\x1b[?25h",        // no wrap, origin mode, scroll region
    "\x1b[31;44m\x1b[2J\x1b[H",                   // colours, clear, home
    "\x1bP+q544e\x1b\\\x1bPtmux;x\x1b\\",         // DCS: a query, tmux passthrough
    "\x9b"
    "31m\x9d"
    "0;pwned\x9c\x90x\x9c",             // the same as C1 bytes
    "\x07\x08\x08\x0b\x0c\x0e\x0f\x7f", // BEL, BS, VT, FF, SO, SI, DEL
    std::string("\x01\x02\x03\x04\x05\x06\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1b\x1c"
                "\x1d\x1e\x1f"),
    std::string("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91"
                "\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"),
};

std::string controldocument() {
    std::string doc;
    for (const std::string& line : controls) doc += line + "\r\n";
    return doc + numberedfrom(static_cast<int>(controls.size()));
}

// The pane's modes, title and what it would paste: all that a document could change.
const std::string paneflags =
    "title=#{pane_title} alt=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} "
    "keypad=#{keypad_cursor_flag},#{keypad_flag} mouse=#{mouse_any_flag},#{mouse_button_flag},"
    "#{mouse_standard_flag} origin=#{origin_flag} wrap=#{wrap_flag} "
    "region=#{scroll_region_upper},#{scroll_region_lower} mode=#{pane_in_mode}";

// Puts modes, title and paste buffers into one string, so that a single comparison finds a change
// in any of them.
std::string panestate(Tmux& pane) {
    return pane.format(paneflags) + " buffers=[" + pane.tmux({"list-buffers"}) + "]";
}

// The state without the scroll region, which the viewer sets for its own scrolling.
std::string withoutregion(std::string state) {
    // Cuts from "region=" through the space after it: in "region=1,23 mode=0" that is 12
    // characters, leaving "mode=0". This relies on another field following the region, as `mode`
    // does in `paneflags`.
    const std::size_t at = state.find("region=");
    if (at != std::string::npos) state.erase(at, state.find(' ', at) + 1 - at);
    return state;
}

} // namespace

TEST(HostileEndToEnd, ControlSequencesAreShownNotObeyed) {
    for (const std::string lang : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        ScratchDir dir;
        dir.write("marlo.qz", controldocument());
        Tmux pane(dir.path(), viewer(lang));
        pane.tmux({"set", "-g", "set-clipboard", "on"}); // let OSC 52 make a buffer
        ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
        const std::string title = pane.format("#{pane_title}");
        // Taken while the information screen is up, so the modes the viewer sets for itself are
        // already in it and a later difference points to the document.
        const std::string before = panestate(pane);

        pane.keys({"Enter"});
        ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 12, "line 011"); }));
        // The exact glyphs can be compared only in UTF-8; in the C locale plain characters stand
        // in for them. The colour check below runs in both.
        if (lang == "C.UTF-8") {
            const auto rows = pane.text();
            for (std::size_t i = 0; i < controls.size(); ++i)
                EXPECT_EQ(rows[i + 1], glyphs(controls[i])) << "line " << i;
        }
        const auto cells = pane.cells();
        // Checks the first and last column of each control line. A blank last cell shows no
        // foreground, so there only its background has to match.
        for (std::size_t i = 0; i < controls.size(); ++i)
            EXPECT_TRUE(cells[i + 1][0].fg == 10 && cells[i + 1][0].bg == 0 &&
                        (blankglyph(cells[i + 1][79].glyph) || cells[i + 1][79].fg == 10) &&
                        cells[i + 1][79].bg == 0)
                << "line " << i << " in the window's colours";

        // Scrolls the control lines out of view and back and changes the colours, so they are
        // drawn again by other paths than the first page.
        pane.keys({"Down", "Down", "PageDown", "PageUp", "F5", "F6", "End"});
        ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 23, "line 573"); }));
        pane.keys({"Up", "Home"});
        ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 12, "line 011"); }));
        EXPECT_EQ(withoutregion(panestate(pane)), withoutregion(before)) << "while viewing";

        pane.keys({"F10"});
        ASSERT_TRUE(exited(pane, dir.path(), "0"));
        const std::string after = panestate(pane);
        EXPECT_EQ(pane.format("#{pane_title}"), title);
        // The space after the value belongs to the search, so that a longer number beginning with
        // the same digits does not match.
        EXPECT_NE(after.find("alt=0 "), std::string::npos) << after;
        EXPECT_NE(after.find("region=0,24 "), std::string::npos) << after;
        EXPECT_NE(after.find("buffers=[]"), std::string::npos) << after;
        // The shell's `cat` echoes in the terminal's own colours.
        pane.literal("typed");
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 1, "typed"); }));
        const auto typed = pane.cells();
        EXPECT_TRUE(typed[0][0].fg == -1 && typed[0][0].bg == -1) << "attributes reset";
    }
}

TEST(HostileEndToEnd, TheSameDocumentSentRawDoesChangeThePane) {
    // The check above must be able to fail: `cat` sends the same bytes straight through.
    ScratchDir dir;
    dir.write("marlo.qz", controldocument());
    // `read go` holds the document back until Enter, so that `set-clipboard` is on before the
    // clipboard sequence arrives. The final `cat` keeps the pane alive for the checks.
    Tmux pane(dir.path(), {"sh", "-c", "read go; cat marlo.qz; exec cat"});
    pane.tmux({"set", "-g", "set-clipboard", "on"});
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.waitforformat("#{pane_title}", "pwned"));
    EXPECT_TRUE(pane.waitfor([&](auto&) { return !pane.tmux({"list-buffers"}).empty(); }));
    EXPECT_TRUE(pane.waitforformat("#{alternate_on}", "1"));
}

TEST(HostileEndToEndJobControl, StopAndFgGiveTheScreenBackExactly) {
    ScratchDir dir;
    dir.write("marlo.qz", numbered(574));
    Tmux pane(dir.path(), {"env", "TERM=tmux-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PS1=$ ",
                           "HISTFILE=/dev/null", "bash", "--norc", "--noprofile", "-i"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 0, "$"); }));
    // `sh` writes its own process id and then replaces itself with the viewer, which keeps that
    // id. The single quotes stop the interactive bash from expanding `$$` to its own.
    pane.literal("sh -c 'echo $$ > pid; exec \"$0\"' '" + std::string(READER_BINARY) + "'");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 4, "Commands:"); }));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 2, "line 001"); }));
    // F6 changes the background, so the colours compared after `fg` are not those the viewer
    // starts with.
    pane.keys({"Down", "Down", "F6"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 2, "line 003"); }));
    ASSERT_TRUE(pane.waitforformat("#{cursor_flag}", "0"));
    const auto screen = pane.text();
    const auto colours = pane.cells();
    const pid_t pid = std::stoi(readfile(dir.path() / "pid"));

    kill(pid, SIGTSTP);
    ASSERT_TRUE(pane.waitfor([](auto& rows) {
        // The row of bash's "Stopped" notice is not fixed, so all rows are searched.
        for (const auto& r : rows)
            if (r.find("Stopped") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(pane.format("#{cursor_flag} #{keypad_cursor_flag}"), "1 0");
    EXPECT_EQ(pane.format("#{scroll_region_upper},#{scroll_region_lower}"), "0,24")
        << "the whole screen scrolls again";
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    // `rfind` with position 0 tests only the start of the row.
    EXPECT_EQ(pane.text()[0].rfind("$ sh -c", 0), 0u) << "the shell's own screen is back";
    pane.literal("echo typed");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) {
        // The whole row must be equal, so the typed command "$ echo typed" does not count as its
        // output.
        for (const auto& r : rows)
            if (r == "typed") return true;
        return false;
    })) << "the shell works in the terminal handed back";

    pane.literal("fg");
    pane.keys({"Enter"});
    // Compares the entire text with the copy taken before the stop, so lost rows or leftovers of
    // the shell's output would show.
    EXPECT_TRUE(pane.waitfor([&](auto& rows) { return rows == screen; }));
    EXPECT_TRUE(pane.waitforformat("#{cursor_flag}", "0"));
    EXPECT_EQ(pane.format("#{alternate_on}"), "1");
    const auto again = pane.cells();
    EXPECT_TRUE(again[2][0].bg == colours[2][0].bg && again[2][0].fg == colours[2][0].fg);

    pane.keys({"Down"});
    EXPECT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 2, "line 004"); })) << "keys work";
    pane.keys({"F10"});
    ASSERT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 0, "$"); }));
    pane.literal("echo \"status $?\""); // what `fg` gives: the viewer's own status
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.waitfor([](auto& rows) { return rowis(rows, 1, "status 0"); }));
}

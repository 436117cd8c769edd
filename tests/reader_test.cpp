/*
 * Drives the viewer with scripted keys and checks what a recording display saw: the screens shown,
 * the keys read, the cursor's states and the clears. In a run that loads its document, screen 0 is
 * the information screen, the first key leaves it, and screen 1 is the document's first page. Each
 * later key that does not end the program adds one screen, so the key at index i of a list gives
 * screen i + 1. Most tests go through runreader; the last attaches a display of its own, to change
 * the document while the program is running.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "reader/reader.h"
#include "support.h"

using namespace testing_support;
namespace scan = reader::scan;

namespace {

using Reader = WithDocument;

} // namespace

TEST_F(Reader, FirstScreen) {
    const Outcome run = runreader({'x'});
    // ASSERT stops the test here, since the next line would index past the end if only one screen
    // had been shown.
    ASSERT_GE(run.recorder.screens.size(), 2u);
    EXPECT_TRUE(showspage(run.recorder.screens[1], 0, 10));
    EXPECT_EQ(run.recorder.cursorstates.front(), false) << "cursor hidden at start";
}

TEST_F(Reader, F5CyclesTheForeground) {
    std::vector<int> keys{'x'};
    for (int i = 0; i < 16; ++i) keys.push_back(ext(scan::f5));
    const Outcome run = runreader(keys);
    // 17 keys and the screen before the first of them make 18.
    ASSERT_EQ(run.recorder.screens.size(), 18u);
    // The page starts in colour 10, so the first F5 gives 11. After 15 comes 0, and the sixteenth
    // press is back at 10.
    const unsigned char expected[] = {11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(
            showspage(run.recorder.screens[static_cast<std::size_t>(i + 2)], 0, expected[i]));
}

TEST_F(Reader, F6CyclesTheBackground) {
    std::vector<int> keys{'x'};
    for (int i = 0; i < 8; ++i) keys.push_back(ext(scan::f6));
    const Outcome run = runreader(keys);
    ASSERT_EQ(run.recorder.screens.size(), 10u);
    // The background is the attribute's high four bits, so each F6 adds 16 and leaves the
    // foreground 10 alone: 10 + 16 = 26, up to 122 (0x7A), then back to 10.
    const unsigned char expected[] = {26, 42, 58, 74, 90, 106, 122, 10};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(
            showspage(run.recorder.screens[static_cast<std::size_t>(i + 2)], 0, expected[i]));
}

TEST_F(Reader, ColoursCombine) {
    // Foreground 15 and background 7 wrap independently of each other.
    std::vector<int> keys{'x'};
    // Seven presses of F6 take 0x0A to 0x7A, and five of F5 take that to 0x7F, both at their
    // highest.
    for (int i = 0; i < 7; ++i) keys.push_back(ext(scan::f6));
    for (int i = 0; i < 5; ++i) keys.push_back(ext(scan::f5));
    keys.push_back(ext(scan::f5));
    keys.push_back(ext(scan::f6));
    const Outcome run = runreader(keys);
    const auto& s = run.recorder.screens;
    // Counted from the end: the screen before the last two keys, then one for each. F5 turns 0x7F
    // into 0x70, with no carry into the background, and F6 turns 0x70 into 0x00.
    EXPECT_TRUE(showspage(s[s.size() - 3], 0, 0x7F));
    EXPECT_TRUE(showspage(s[s.size() - 2], 0, 0x70));
    EXPECT_TRUE(showspage(s[s.size() - 1], 0, 0x00));
}

TEST_F(Reader, KeysThatDoNothing) {
    struct Case {
        const char* what;
        int key;
    };
    const Case cases[] = {
        {"letter D, F10's scan code", 'D'},
        {"Ctrl-C", 0x03},
        {"Escape", 0x1B},
        {"a", 'a'},
        {"F2", ext(0x3C)},
        {"F3", ext(0x3D)},
        {"F4", ext(0x3E)},
        {"F7", ext(0x41)},
        {"F8", ext(0x42)},
        {"F9", ext(0x43)},
        {"Left", ext(0x4B)},
        {"Right", ext(0x4D)},
        {"Ins", ext(0x52)},
        {"Del", ext(0x53)},
        {"F11", ext(0x85)},
    };
    for (const Case& c : cases) {
        // F10 ends each run and adds no screen of its own. Three screens are therefore the
        // information screen, the page, and the page shown again after the key under test.
        const Outcome run = runreader({'x', c.key, ext(scan::f10)});
        ASSERT_EQ(run.recorder.screens.size(), 3u) << c.what << ": the program ended early";
        EXPECT_EQ(run.recorder.screens[2], run.recorder.screens[1]) << c.what;
        // A key that ended the program would leave F10 unread and the count at 2.
        EXPECT_EQ(run.recorder.keysread, 3u) << c.what;
    }
}

TEST_F(Reader, F10ShowsTheCursorAndClears) {
    // 'y' is there only to be left over: reading it would make the count 3.
    const Outcome run = runreader({'x', ext(scan::f10), 'y'});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.recorder.keysread, 2u) << "no key read after F10";
    EXPECT_EQ(run.recorder.clears, 1);
    ASSERT_FALSE(run.recorder.cursorstates.empty());
    EXPECT_EQ(run.recorder.cursorstates.back(), true);
}

TEST(ReaderLoad, FailureMessageStays) {
    struct Case {
        const char* what;
        bool create;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"missing", false, "", "PROBLEM OPENING FILE"},
        {"empty", true, "", "NEED MORE MEMORY"},
    };
    // Each case has a scratch directory of its own, so "missing" really finds no document, and
    // "empty" finds one of no bytes.
    for (const Case& c : cases) {
        ScratchDir dir;
        if (c.create) dir.write("marlo.qz", c.bytes);
        const Outcome run = runreader({'x', 'y'});
        EXPECT_NE(run.status, 0) << c.what;
        // 'x' answers the prompt under the message and 'y' stays unread: the program ends without
        // going on to a page.
        EXPECT_EQ(run.recorder.keysread, 1u) << c.what;
        EXPECT_EQ(run.recorder.clears, 0) << c.what << ": the message must stay";
        ASSERT_EQ(run.recorder.screens.size(), 1u) << c.what;
        const Image& s = run.recorder.screens[0];
        EXPECT_EQ(rowtext(s, 1), topbar) << c.what;
        EXPECT_EQ(rowtext(s, 2), padded(c.message)) << c.what;
        EXPECT_TRUE(rowattr(s, 2, 10)) << c.what;
        EXPECT_EQ(rowtext(s, 25), presskeybar) << c.what;
        EXPECT_TRUE(rowattr(s, 25, 31)) << c.what;
        // Only rows 1, 2 and 25 carry anything; the rows between have attribute 0.
        for (int row = 3; row <= 24; ++row) EXPECT_TRUE(rowattr(s, row, 0)) << c.what << row;
        EXPECT_EQ(run.final, s) << c.what;
        EXPECT_EQ(run.recorder.cursorstates.back(), true) << c.what;
    }
}

namespace {

// The recorder, with something done to the document while the start-up information screen
// waits for its key.
class Meddling final : public pc::Display {
  public:
    // `act` is a plain function pointer, so the lambdas given to it cannot capture; the document's
    // path reaches them as an argument.
    Meddling(std::vector<int> keys, void (*act)(const std::filesystem::path&),
             std::filesystem::path file)
        : recorder(std::move(keys)), act(act), file(std::move(file)) {}
    void show(const unsigned char* image) override { recorder.show(image); }
    void cursor(bool visible) override { recorder.cursor(visible); }
    int key() override {
        // The change is made before the first key is handed over, while the information screen is
        // up. Clearing `act` keeps it from running again at later keys, when the file may be gone.
        if (act) act(file);
        act = nullptr;
        return recorder.key();
    }
    void clear() override { recorder.clear(); }
    Recorder recorder;

  private:
    void (*act)(const std::filesystem::path&);
    std::filesystem::path file;
};

} // namespace

TEST_F(Reader, TheDocumentIsShownAsItWasAtTheStart) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        void (*act)(const fs::path&);
    } cases[] = {
        {"truncated", [](const fs::path& f) { fs::resize_file(f, 0); }},
        {"half truncated", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
        {"rewritten in place",
         [](const fs::path& f) {
             // Opening for both input and output does not truncate, so the same file is
             // overwritten at its old length. A plain ofstream, as in the next case, empties it
             // first.
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary)
                 << std::string(fs::file_size(f), 'X');
         }},
        {"rewritten longer", [](const fs::path& f) { std::ofstream(f) << numbered(900, "\n"); }},
        {"deleted", [](const fs::path& f) { fs::remove(f); }},
        {"renamed, another in its place",
         [](const fs::path& f) {
             // The old contents live on under another name, while the path now leads to a
             // different, much shorter file.
             fs::rename(f, f.parent_path() / "old.qz");
             std::ofstream(f) << "new\n";
         }},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, because the one before has changed, moved or removed it.
        dir.write("marlo.qz", numbered(574));
        Meddling display({'x', ext(scan::end)}, c.act, dir.path() / "marlo.qz");
        // The display lives for one pass of the loop, so it is detached before it goes out of
        // scope.
        pc::attach(&display);
        reader::main();
        pc::attach(nullptr);
        const auto& screens = display.recorder.screens;
        ASSERT_EQ(screens.size(), 3u) << c.what;
        EXPECT_TRUE(showspage(screens[1], 0, 10)) << c.what;
        // End shows the last 23 lines, as many as fit between the bars: 574 - 23 = 551 is the top
        // one, counted from 0. Reaching it shows that the whole original text was kept, not just
        // the first page.
        EXPECT_TRUE(showspage(screens[2], 574 - 23, 10)) << c.what;
    }
}

// The viewer end to end in xterm.js inside a real browser (Debian's Chromium, driven by
// puppeteer-core from node: tests/browser/run.mjs), in a pseudo-terminal of its own
// relayed to the page (tests/browser/ptybridge.py): keys pressed as real key events,
// the mouse wheel, pastes, and every screen compared cell for cell with the screen image
// the program means, as the recorder holds it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "process.h"
#include "sgr.h"
#include "support.h"
#include "terminal/glyphs.h"
#include "walk.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;
namespace scan = pc::scan;

// `s` as a JSON string.
std::string json(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", b);
            out += e;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The cells xterm.js is to hold for `image`, as run.mjs reads them: the glyph in UTF-8,
// then the foreground and the background as palette colours (the viewer's sixteen colours
// on xterm-256color).
std::string expectedcells(const Image& image) {
    std::string out = "[";
    const auto view = expectedview(image, 25, 80);
    for (std::size_t row = 0; row < view.size(); ++row) {
        out += row ? ",[" : "[";
        for (std::size_t col = 0; col < view[row].size(); ++col) {
            const ViewCell& c = view[row][col];
            char glyph[4];
            const std::size_t n = terminal::utf8(terminal::cp437[c.ch], glyph);
            out += (col ? "," : "") + std::string("[") + json(std::string(glyph, n)) + ",\"p" +
                   std::to_string(ansi(c.attr & 0x0F)) + "\",\"p" +
                   std::to_string(ansi((c.attr >> 4) & 0x07)) + "\"]";
        }
        out += "]";
    }
    return out + "]";
}

// A key as puppeteer names it.
const char* keyname(int key) {
    switch (key) {
    case ' ': return "Space";
    case ext(scan::pgdn): return "PageDown";
    case ext(scan::pgup): return "PageUp";
    case ext(scan::down): return "ArrowDown";
    case ext(scan::up): return "ArrowUp";
    case ext(scan::home): return "Home";
    case ext(scan::end): return "End";
    case ext(scan::f1): return "F1";
    case ext(scan::f5): return "F5";
    case ext(scan::f6): return "F6";
    case ext(scan::f10): return "F10";
    default: return nullptr;
    }
}

// A job for run.mjs, step by step: each step one JSON object.
struct Job {
    std::vector<std::string> steps;
    void expect(std::size_t screen, const std::string& what) {
        steps.push_back("{\"expect\":" + std::to_string(screen) + ",\"what\":" + json(what) + "}");
    }
    void press(int key) { steps.push_back("{\"key\":" + json(keyname(key)) + "}"); }
    void paste(const std::string& text) { steps.push_back("{\"paste\":" + json(text) + "}"); }
    // The wheel turned by `rows` rows (up where negative), which is to send `sends` in one
    // write.
    void wheel(int rows, const std::string& sends) {
        steps.push_back("{\"wheel\":" + std::to_string(rows) + ",\"sends\":" + json(sends) + "}");
    }
    void end() { steps.push_back("{\"end\":true}"); }
};

// The viewer in xterm.js on the walk's document, through a job's steps against the
// screens the recorder holds for `keys`. What the run kept (screenshots, the bytes both
// ways) goes in a folder of the build named for the test.
class InBrowser : public ::testing::Test {
  protected:
    void SetUp() override { dir.write("marlo.qz", walkdocument()); }

    // The screens the program shows at each key wait for `keys`.
    std::vector<Image> screens(const std::vector<int>& keys) {
        const Outcome run = runreader(keys);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.recorder.screens.size(), keys.size());
        return run.recorder.screens;
    }

    // Runs `job` against `images`; the failures run.mjs names, if any.
    void run(const Job& job, const std::vector<Image>& images) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path out = fs::path(READER_BROWSER_OUTPUT) / info->name();
        fs::remove_all(out);
        fs::create_directories(out);
        std::ofstream f(dir.path() / "job.json", std::ios::binary);
        f << "{\"chromium\":" << json(READER_CHROMIUM) << ",\"out\":" << json(out.string())
          << ",\"cwd\":" << json(dir.path().string()) << ",\"command\":[" << json(READER_PYTHON)
          << "," << json(READER_PTYBRIDGE) << "," << json(READER_BINARY)
          << "],\"env\":{\"TERM\":\"xterm-256color\",\"LANG\":\"C.UTF-8\",\"LC_ALL\":"
          << "\"C.UTF-8\",\"COLORTERM\":null},\"never\":[\"\\u001b[?1007h\"],\"steps\":[";
        for (std::size_t i = 0; i < job.steps.size(); ++i) f << (i ? "," : "") << job.steps[i];
        f << "],\"screens\":[";
        for (std::size_t i = 0; i < images.size(); ++i)
            f << (i ? "," : "") << expectedcells(images[i]);
        f << "]}";
        f.close();
        const Ran ran = testing_support::run({READER_NODE, READER_BROWSER_DIR "/run.mjs",
                                              (dir.path() / "job.json").string(),
                                              (out / "result.json").string()},
                                             dir.path());
        EXPECT_TRUE(ran.ok()) << ran.describe() << "\nwhat was kept: " << out;
    }

    ScratchDir dir;
};

// Every screen of the walk, key after key, then nothing left for the next program.
TEST_F(InBrowser, ShowsEveryScreenOfTheWalkExactly) {
    std::vector<int> keys;
    for (const WalkKey& k : walk) keys.push_back(k.key);
    const std::vector<Image> images = screens(keys);
    ASSERT_FALSE(HasFailure());
    Job job;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        job.expect(i, std::string("before key ") + walk[i].name);
        job.press(walk[i].key);
    }
    job.end();
    run(job, images);
}

// The wheel turned up after paging down: xterm.js sends cursor keys for it on the
// alternate screen, all of a turn in one write, which the viewer draws as one scroll;
// every cell is then in the viewer's colours, on black and after F6 on blue.
TEST_F(InBrowser, AWheelTurnUpLeavesEveryCellInTheViewersColours) {
    const int up = ext(scan::up), rows = 4;
    std::vector<int> keys = {' ', ext(scan::pgdn), ext(scan::pgdn)};
    keys.insert(keys.end(), rows, up);
    keys.push_back(ext(scan::f6));
    keys.insert(keys.end(), rows, up);
    keys.push_back(ext(scan::f10));
    const std::vector<Image> images = screens(keys);
    ASSERT_FALSE(HasFailure());
    std::string ups;
    for (int i = 0; i < rows; ++i) ups += "\x1bOA"; // the viewer turns on the cursor keys' mode
    Job job;
    job.expect(0, "the information screen");
    job.press(' ');
    job.expect(1, "the first page");
    job.press(ext(scan::pgdn));
    job.expect(2, "a page down");
    job.press(ext(scan::pgdn));
    job.expect(3, "two pages down");
    job.wheel(-rows, ups);
    job.expect(3 + rows, "a wheel turn up");
    job.press(ext(scan::f6));
    job.expect(4 + rows, "on blue");
    job.wheel(-rows, ups);
    job.expect(4 + 2 * rows, "a wheel turn up on blue");
    job.press(ext(scan::f10));
    job.end();
    run(job, images);
}

// What is pasted through xterm.js is neither keys (F10, PgDn, Escape 0) nor answers (a
// position, attributes, a status): the viewer goes on as before, on the first page.
TEST_F(InBrowser, WhatIsPastedIsNeitherKeysNorAnswers) {
    const std::vector<Image> images = screens({' ', ext(scan::pgdn), ext(scan::f10)});
    ASSERT_FALSE(HasFailure());
    Job job;
    job.expect(0, "the information screen");
    job.press(' ');
    job.expect(1, "the first page");
    for (const char* text : {"\x1b[21~", "\x1b[6~",
                             "\x1b"
                             "0",
                             "\x1b[2;4R\x1b[>41;379;0c\x1b[0n\x1b[?1;2c\x1bP>|XTerm(379)\x1b\\",
                             "plain text\x1b[21~\n"})
        job.paste(text);
    job.press(ext(scan::pgdn));
    job.expect(2, "a page down after the pastes");
    job.press(ext(scan::f10));
    job.end();
    run(job, images);
}

} // namespace

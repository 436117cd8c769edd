/*
 * Checks the information screen by feeding scripted keys to the viewer and comparing the screens
 * recorded on the way. The recorder holds the start-up screen first and then one screen for each
 * key, so the tests find a screen by its key's place in the list. One table describes the whole
 * screen, and each test holds the recorded images against it before checking the page that
 * follows.
 */
#include <gtest/gtest.h>

#include "reader/reader.h"
#include "support.h"

using namespace testing_support;
namespace scan = reader::scan;

namespace {

using InfoScreen = WithDocument;

// The information screen as it must look: row, attribute, text.
struct Row {
    // Rows count from 1 here. The attribute holds the background in the high four bits and the
    // foreground in the low four: 31 is 1Fh, foreground 15 on background 1.
    int y;
    unsigned char attr;
    std::string text;
};
// Lists all 25 rows, blank ones included, so that document text left behind would be noticed.
const Row inforows[] = {
    {1, 31, topbar},
    {2, 11, padded(std::string(33, ' ') + "-=QZ=-  Reader")},
    {3, 11, padded(std::string(32, ' ') + "by reader authors")},
    {4, 0, padded("")},
    {5, 10, padded("Commands:")},
    {6, 14, padded("(F1)          :  Information Screen")},
    {7, 14, padded("(UP ARROW)    :  Scroll Up")},
    {8, 14, padded("(DOWN ARROW)  :  Scroll Down")},
    {9, 14, padded("(PG UP)       :  Scroll Up One Page")},
    {10, 14, padded("(PG DOWN)     :  Scroll Down One Page")},
    {11, 14, padded("(HOME)        :  Go to Beginning of File")},
    {12, 14, padded("(END)         :  Go to End of File")},
    {13, 14, padded("(F5)          :  Cycle Text Foreground Color")},
    {14, 14, padded("(F6)          :  Cycle Text Background Color")},
    {15, 14, padded("(F10)         :  Exit")},
    {16, 0, padded("")},
    {17, 0, padded("")},
    {18, 0, padded("")},
    {19, 0, padded("")},
    {20, 0, padded("")},
    {21, 0, padded("")},
    {22, 0, padded("")},
    {23, 0, padded("")},
    {24, 0, padded("")},
    {25, 31, presskeybar},
};

void expectinfo(const Image& image, const char* when) {
    for (const Row& r : inforows) {
        EXPECT_EQ(rowtext(image, r.y), r.text) << when << ", row " << r.y;
        EXPECT_TRUE(rowattr(image, r.y, r.attr)) << when << ", row " << r.y;
    }
}

} // namespace

TEST_F(InfoScreen, AtStartUp) {
    const Outcome run = runreader({'x'});
    ASSERT_GE(run.recorder.screens.size(), 2u);
    expectinfo(run.recorder.screens[0], "start-up");
    EXPECT_TRUE(showspage(run.recorder.screens[1], 0, 10)) << "the first page after the key";
}

TEST_F(InfoScreen, F1AndBackRestoresTheView) {
    const Outcome run = runreader(
        {'x', ext(scan::pgdn), ext(scan::f5), ext(scan::f6), ext(scan::f1), 'y', ext(scan::down)});
    const auto& s = run.recorder.screens;
    // Seven keys and the start-up screen make eight.
    ASSERT_EQ(s.size(), 8u);
    // s[4] before F1, s[5] the information screen, s[6] after the key
    expectinfo(s[5], "F1 after F5 and F6");
    EXPECT_EQ(s[6], s[4]) << "the view comes back byte for byte";
    // PgDn moved the top line from 0 to 22, and this Down makes it 23. F5 and F6 each added one
    // step to the colour 0Ah, giving 1Bh.
    EXPECT_TRUE(showspage(s[7], 23, 0x1B)) << "and the keys go on from where they were";
}

TEST_F(InfoScreen, DismissingKeyDoesNothingElse) {
    struct Case {
        const char* what;
        int key;
    };
    const Case cases[] = {
        {"ordinary key", 'q'}, {"Down", ext(scan::down)}, {"F10", ext(scan::f10)},
        {"F1", ext(scan::f1)}, {"PgDn", ext(scan::pgdn)},
    };
    for (const Case& c : cases) {
        // At start-up: then one more key, F5, must still be read and act.
        const Outcome first = runreader({c.key, ext(scan::f5)});
        // If F10 left the viewer here instead of only dismissing the screen, fewer than three
        // screens would be recorded.
        ASSERT_EQ(first.recorder.screens.size(), 3u) << c.what << " at start-up";
        expectinfo(first.recorder.screens[0], c.what);
        EXPECT_TRUE(showspage(first.recorder.screens[1], 0, 10)) << c.what << " at start-up";
        EXPECT_TRUE(showspage(first.recorder.screens[2], 0, 11)) << c.what << " at start-up";

        // After F1 from line 1.
        const Outcome again =
            runreader({'x', ext(scan::down), ext(scan::f1), c.key, ext(scan::f5)});
        ASSERT_EQ(again.recorder.screens.size(), 6u) << c.what << " after F1";
        expectinfo(again.recorder.screens[3], c.what);
        EXPECT_EQ(again.recorder.screens[4], again.recorder.screens[2]) << c.what << " after F1";
        // The top line is still 1; a dismissing Down that also scrolled would make it 2.
        EXPECT_TRUE(showspage(again.recorder.screens[5], 1, 11)) << c.what << " after F1";
    }
}

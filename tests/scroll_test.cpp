#include <gtest/gtest.h>

#include <random>

#include "reader/reader.h"
#include "support.h"

using namespace testing_support;
namespace scan = reader::scan;

namespace {

class Scrolling : public WithDocument {
  protected:
    // The line in row 2 after each key of `keys` (after dismissing the start-up screen).
    std::vector<int> heads(const std::vector<int>& keys) {
        std::vector<int> script{'x'};
        script.insert(script.end(), keys.begin(), keys.end());
        const Outcome run = runreader(script);
        std::vector<int> out;
        // Screen 0 is the start-up screen and screen 1 follows 'x', so the first of `keys` shows
        // in screen 2. Attribute 10 is expected on each page, so `keys` must not change the
        // colours.
        for (std::size_t i = 2; i < run.recorder.screens.size(); ++i) {
            EXPECT_TRUE(showspage(run.recorder.screens[i], lineat(run.recorder.screens[i], 2), 10))
                << "after key " << i - 1;
            out.push_back(lineat(run.recorder.screens[i], 2));
        }
        return out;
    }
};

std::vector<int> repeat(int key, int times) {
    return std::vector<int>(static_cast<std::size_t>(times), key);
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(Scrolling, PagingWalks) {
    std::vector<int> down;
    // Twenty-four pages reach 24 * 22 = 528 and the next 550; a 26th would give 572, past the last
    // head, so it stops at 551.
    for (int h = 22; h <= 528; h += 22) down.push_back(h);
    down.push_back(550);
    down.push_back(551);

    std::vector<int> up;
    // These heads are not multiples of 22: 551 - 24 * 22 = 23, then 1, then 0 because less than a
    // page is left, and 0 again.
    for (int h = 529; h >= 23; h -= 22) up.push_back(h);
    up.insert(up.end(), {1, 0, 0});

    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<int> heads; // the line in row 2 after each of the last keys
    };
    const Case cases[] = {
        {"PgDn from the top", repeat(ext(scan::pgdn), 26), down},
        {"PgUp from the end", std::vector<int>{ext(scan::end)} + repeat(ext(scan::pgup), 27),
         std::vector<int>{551} + up},
        {"PgUp then Up from the end",
         {ext(scan::end), ext(scan::pgup), ext(scan::up)},
         {551, 529, 528}},
        {"PgDn near the end redraws the end",
         {ext(scan::end), ext(scan::up), ext(scan::pgdn), ext(scan::pgdn)},
         {551, 550, 551, 551}},
        {"PgUp near the top goes home",
         {ext(scan::down), ext(scan::down), ext(scan::pgup), ext(scan::pgup)},
         {1, 2, 0, 0}},
        {"Home and End",
         {ext(scan::end), ext(scan::home), ext(scan::home), ext(scan::end), ext(scan::end)},
         {551, 0, 0, 551, 551}},
        {"Down and Up",
         {ext(scan::down), ext(scan::down), ext(scan::up), ext(scan::up), ext(scan::up)},
         {1, 2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<int> got = heads(c.keys);
        // With fewer heads than expected, the subtraction below would start before got.begin().
        ASSERT_GE(got.size(), c.heads.size()) << c.what;
        const std::vector<int> last(got.end() - static_cast<long>(c.heads.size()), got.end());
        EXPECT_EQ(last, c.heads) << c.what;
    }
}

TEST_F(Scrolling, NoOpsAtTheEdgesChangeNothing) {
    const Outcome top = runreader({'x', ext(scan::up)});
    ASSERT_EQ(top.recorder.screens.size(), 3u);
    EXPECT_EQ(top.recorder.screens[2], top.recorder.screens[1]) << "Up at the top";

    const Outcome end = runreader({'x', ext(scan::end), ext(scan::down)});
    ASSERT_EQ(end.recorder.screens.size(), 4u);
    EXPECT_EQ(end.recorder.screens[3], end.recorder.screens[2]) << "Down at the end";
}

// Random walks of the navigation and colour keys against a plain model of the view.
TEST_F(Scrolling, RandomWalksKeepTheWindowWhole) {
    const int keys[] = {ext(scan::up),   ext(scan::down), ext(scan::pgup), ext(scan::pgdn),
                        ext(scan::home), ext(scan::end),  ext(scan::f5),   ext(scan::f6)};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<int> script{'x'};
        for (int i = 0; i < 300; ++i) script.push_back(keys[random() % 8]);
        const Outcome run = runreader(script);
        ASSERT_EQ(run.recorder.screens.size(), script.size() + 1) << "seed " << seed;

        int head = 0, textcol = 10;
        for (std::size_t i = 1; i < script.size(); ++i) {
            // The model compares scan codes, taken from the low byte of each key.
            const int k = script[i] & 0xFF;
            if (k == scan::up && head > 0) head -= 1;
            if (k == scan::down && head < 551) head += 1;
            if (k == scan::pgup) head = head >= 22 ? head - 22 : 0;
            if (k == scan::pgdn) head = head + 22 <= 551 ? head + 22 : 551;
            if (k == scan::home) head = 0;
            if (k == scan::end) head = 551;
            // Each colour key wraps its own digit and keeps the other: from 0x0A, F5 climbs to
            // 0x0F and then gives 0x00, while F6 climbs to 0x7A and then gives 0x0A.
            if (k == scan::f5) textcol = (textcol & 0x0F) == 0x0F ? textcol & ~0x0F : textcol + 1;
            if (k == scan::f6)
                textcol = (textcol & 0x70) == 0x70 ? textcol & ~0x70 : textcol + 0x10;
            ASSERT_TRUE(
                showspage(run.recorder.screens[i + 1], head, static_cast<unsigned char>(textcol)))
                << "seed " << seed << ", after key " << i;
        }
        // tail is one past the last line shown: with head 551 it is 574.
        EXPECT_EQ(reader::head, head) << "seed " << seed;
        EXPECT_EQ(reader::tail, head + 23) << "seed " << seed;
    }
}

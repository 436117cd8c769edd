/*
 * Drives the Escape-digit rule on an invented clock, so that waiting out a second costs the tests
 * no time. Keys go in through `press` with their time and come out through `next`, which gives
 * key::none once nothing is ready. A table of key sequences checks what comes out; a second test
 * follows one held Escape and the wait `timeleft` reports for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "pc/escapedigit.h"
#include "pc/pc.h"

namespace {

using namespace std::chrono_literals;
using pc::EscapeDigit;
namespace key = pc::key;
namespace scan = pc::scan;

constexpr int esc = 0x1B;
int x(unsigned char s) { return key::extended | s; }

// The keys pressed at their times (ms), each taken at once; then what stands at `end`.
struct Case {
    const char* what;
    std::vector<std::pair<int, int>> pressed;
    std::vector<int> keys;
};

// Each case gets a rule of its own, so an Escape still held at its end cannot join the next case's
// digit.
std::vector<int> run(const Case& c, int end) {
    EscapeDigit rule;
    const EscapeDigit::Clock::time_point t0{};
    std::vector<int> out;
    const auto drain = [&](EscapeDigit::Clock::time_point now) {
        // One press can release two keys: 'x' at 100 ms frees the Escape from 0 ms and then
        // itself, so a single `next` would not do.
        for (int k; (k = rule.next(now)) != key::none;) out.push_back(k);
    };
    for (const auto& [k, ms] : c.pressed) {
        const auto at = t0 + std::chrono::milliseconds(ms);
        rule.press(k, at);
        drain(at);
    }
    // With no further key to release it, a lone Escape comes out only here; `end` must lie a
    // second or more after the last press.
    drain(t0 + std::chrono::milliseconds(end));
    return out;
}

} // namespace

// Each digit with its function key, and everything else as itself, in the order pressed.
TEST(EscapeDigit, ADigitWithinASecondIsItsFunctionKey) {
    const Case cases[] = {
        {"Escape 1", {{esc, 0}, {'1', 200}}, {x(scan::f1)}},
        {"Escape 9", {{esc, 0}, {'9', 999}}, {x(scan::f9)}},
        {"Escape 0", {{esc, 0}, {'0', 500}}, {x(scan::f10)}},
        {"a second late", {{esc, 0}, {'1', 1000}}, {esc, '1'}},
        {"a letter between", {{esc, 0}, {'x', 100}, {'2', 200}}, {esc, 'x', '2'}},
        {"no key between", {{esc, 0}, {key::none, 100}, {'2', 200}}, {esc, '2'}},
        {"an extended key after", {{esc, 0}, {x(scan::down), 100}}, {esc, x(scan::down)}},
        {"Escape, Escape, digit", {{esc, 0}, {esc, 300}, {'3', 600}}, {esc, x(scan::f3)}},
        {"a digit alone", {{'4', 0}}, {'4'}},
        {"a digit after the function key", {{esc, 0}, {'5', 10}, {'5', 20}}, {x(scan::f5), '5'}},
        {"a lone Escape", {{esc, 0}}, {esc}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c, 5000), c.keys) << c.what;
}

// A lone Escape is held until its second has passed; poll is told how long that is.
TEST(EscapeDigit, ALoneEscapeIsHeldForASecond) {
    EscapeDigit rule;
    const EscapeDigit::Clock::time_point t0{};
    EXPECT_EQ(rule.timeleft(t0), -1) << "nothing held";
    rule.press(esc, t0);
    EXPECT_EQ(rule.next(t0 + 999ms), key::none);
    EXPECT_EQ(rule.timeleft(t0 + 250ms), 750);
    // Asking at 1500 ms takes nothing out: the Escape is still there for the `next` below.
    EXPECT_EQ(rule.timeleft(t0 + 1500ms), 0) << "due";
    EXPECT_EQ(rule.next(t0 + 1000ms), esc);
    EXPECT_EQ(rule.timeleft(t0 + 1000ms), -1);
    rule.press(esc, t0 + 2000ms);
    rule.press('x', t0 + 2100ms);
    EXPECT_EQ(rule.timeleft(t0 + 2100ms), 0) << "two keys ready";
    EXPECT_EQ(rule.next(t0 + 2100ms), esc);
    EXPECT_EQ(rule.next(t0 + 2100ms), 'x');
    EXPECT_EQ(rule.next(t0 + 2100ms), key::none);
}

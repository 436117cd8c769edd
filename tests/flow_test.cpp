// Frames kept back for a busy terminal (flow.h) and the start-up questions' answers
// (probe.h): each a table of events, on a clock of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <curses.h>
#include <term.h>

#include "terminal/flow.h"
#include "terminal/probe.h"
#include "terminal/profile.h"
#include "terminalentry.h"

namespace {

using namespace std::chrono_literals;
using terminal::Flow;
using Report = terminal::keys::Report;

// One step: at `ms`, a frame goes out (ask: of 1000 bytes, and the question is to follow
// it; small: of 100 bytes, and `busy` says whether the question follows), the terminal's
// answer comes (answer), the questions are forgotten, or the state is looked at: whether an
// image is kept back, and whether the terminal is asked at all.
struct Step {
    int ms;
    enum What { ask, small, answer, forget, look } what;
    bool busy = false, asking = true;
};

struct Story {
    const char* name;
    std::vector<Step> steps;
};

// clang-format off
const Story stories[] = {
    {"an answer in time ends the keeping back", {
        {0, Step::ask}, {1, Step::answer}, {10, Step::ask}, {11, Step::look, true},
        {12, Step::answer}, {12, Step::look, false}}},
    {"a terminal that never answers: nothing kept back, asked until 100 ms without answer", {
        {0, Step::ask}, {1, Step::look, false}, {60, Step::small, true},
        {100, Step::small, false}, {100, Step::look, false, false},
        {500, Step::look, false, false}}},
    {"a late answer starts the asking again, with a longer wait", {
        {0, Step::ask}, {150, Step::small, false}, {150, Step::look, false, false},
        {2000, Step::answer}, {2000, Step::look, false, true}, {3000, Step::ask},
        {3999, Step::look, true}, {3999 + 8000, Step::look, false}}},
    {"a terminal that stops answering: its wait, then asked 100 ms more, then no more", {
        {0, Step::ask}, {1, Step::answer}, {10, Step::ask}, {1009, Step::look, true},
        {1010, Step::look, false}, {1010, Step::ask}, {1011, Step::look, false},
        {1110, Step::small, false}, {1110, Step::look, false, false}}},
    {"two questions out: only the answer to the second ends the wait", {
        {0, Step::ask}, {1, Step::answer}, {10, Step::ask}, {2000, Step::look, false},
        {2000, Step::ask}, {2001, Step::answer}, {2001, Step::look, true},
        {2002, Step::answer}, {2002, Step::look, false}}},
    {"a quick terminal is asked after small frames once they add up", {
        {0, Step::ask}, {1, Step::answer}, {10, Step::small, false}, {20, Step::small, false},
        {30, Step::small, false}, {40, Step::small, false}, {50, Step::small, false},
        {60, Step::small, true}, {61, Step::look, true}, {62, Step::answer},
        {70, Step::small, false}}},
    {"a slow one after every frame", {
        {0, Step::ask}, {50, Step::answer}, {60, Step::small, true}, {61, Step::look, true}}},
    {"forgotten questions: nothing kept back, their answers harmless", {
        {0, Step::ask}, {1, Step::answer}, {10, Step::ask}, {20, Step::forget},
        {20, Step::look, false}, {30, Step::answer}, {30, Step::look, false},
        {40, Step::ask}, {41, Step::look, true}, {42, Step::answer}, {42, Step::look, false}}},
};
// clang-format on

TEST(Flow, KeepsImagesBackUntilTheAnswerOrItsWaitRunsOut) {
    for (const Story& story : stories) {
        Flow flow;
        const Flow::Clock::time_point zero{};
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& s = story.steps[i];
            const auto now = zero + std::chrono::milliseconds(s.ms);
            switch (s.what) {
            case Step::ask:
                EXPECT_TRUE(flow.frame(1000, now)) << story.name << ", step " << i;
                break;
            case Step::small:
                EXPECT_EQ(flow.frame(100, now), s.busy) << story.name << ", step " << i;
                break;
            case Step::answer: flow.answered(now); break;
            case Step::forget: flow.forget(); break;
            case Step::look: {
                const int left = flow.timeleft(now);
                EXPECT_EQ(flow.busy(now), s.busy) << story.name << ", step " << i;
                EXPECT_EQ(left > 0, s.busy) << story.name << ", step " << i;
                EXPECT_EQ(flow.asking(), s.asking) << story.name << ", step " << i;
                break;
            }
            }
        }
    }
}

class Probe : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing_support::takeentry("xterm-256color")); }
    void TearDown() override { testing_support::dropentry(); }
};

TEST_F(Probe, AsksForThePositionAfterARepeatOnRowTwoAndWhatTheTerminalIs) {
    terminal::Profile profile = terminal::readprofile();
    profile.utf8 = false;
    terminal::probe::Answers answers;
    const std::string q = answers.ask(profile, 25);
    std::string repeat = tiparm(tigetstr("cup"), 1, 0); // tiparm's buffer is used again
    repeat += tiparm(tigetstr("rep"), ' ', 3);
    repeat += "\x1b[6n";
    EXPECT_NE(q.find(repeat), std::string::npos) << q;
    EXPECT_TRUE(q.ends_with("\x1b[>c")) << q;
    // In UTF-8, a box-drawing glyph and the repeat of it on row 5, then the position again.
    terminal::Profile utf8 = profile;
    utf8.utf8 = true;
    std::string glyph = tiparm(tigetstr("cup"), 4, 0);
    glyph += "\xE2\x95\x90\x1b[2b\x1b[6n";
    EXPECT_NE(answers.ask(utf8, 25).find(glyph), std::string::npos);
    utf8.utf8 = false;
    EXPECT_EQ(answers.ask(utf8, 25).find("\xE2\x95\x90"), std::string::npos) << "not without UTF-8";
    // A terminal without rep is only asked what it is, and so is one of one row: a
    // position of row 1 could be taken for a key. Their positions then confirm nothing.
    terminal::Profile norep = profile;
    norep.rep = nullptr;
    for (const auto& [p, rows] : {std::pair{norep, 25}, std::pair{profile, 1}}) {
        EXPECT_EQ(answers.ask(p, rows), "\x1b[>c");
        terminal::Profile::Confirmed confirmed;
        EXPECT_FALSE(answers.take({Report::position, 2, 4}, confirmed));
        EXPECT_FALSE(confirmed.rep);
    }
    // A terminal that takes no control sequences is not asked at all.
    terminal::Profile other = profile;
    other.cup = "\x1bY%p1%' '%+%c%p2%' '%+%c";
    EXPECT_EQ(answers.ask(other, 25), "");
}

TEST_F(Probe, InUtf8AsksHowWideAGlyphOfAmbiguousWidthAndTheLineDrawingSetAre) {
    terminal::Profile profile = terminal::readprofile();
    profile.utf8 = true;
    terminal::probe::Answers answers;
    const std::string q = answers.ask(profile, 25);
    std::string glyph = tiparm(tigetstr("cup"), 2, 0);
    glyph += "\xe2\x95\x90\x1b[6n"; // U+2550
    EXPECT_NE(q.find(glyph), std::string::npos) << q;
    std::string line = tiparm(tigetstr("cup"), 3, 0);
    line += std::string(tigetstr("smacs")) + "q" + tigetstr("rmacs") + "\x1b[6n";
    EXPECT_NE(q.find(line), std::string::npos) << q;
    // Three rows leave room for the glyph only.
    const std::string three = answers.ask(profile, 3);
    EXPECT_NE(three.find(glyph), std::string::npos) << three;
    EXPECT_EQ(three.find(tigetstr("smacs")), std::string::npos) << three;
}

TEST_F(Probe, AnswersConfirmOnlyWhatTheyShow) {
    // What the answers confirm: the repeat, glyphs of ambiguous width drawn one column
    // wide, the line-drawing set one column wide, sixteen colours, direct colour, alternate
    // scroll mode, the repeat of a box-drawing glyph.
    struct Case {
        const char* name;
        std::vector<Report> answers;
        const char* confirmed;
    };
    // clang-format off
    const Case cases[] = {
        {"repeats: three cells filled",            {{Report::position, 2, 4}},                          "rep"},
        {"drops the repeat",                       {{Report::position, 2, 2}},                          ""},
        {"repeats one cell too many",              {{Report::position, 2, 5}},                          ""},
        {"xterm 379",                              {{Report::position, 2, 4}, {Report::secondary, 41, 379}}, "rep sixteen scroll"},
        {"VTE 0.70",                               {{Report::position, 2, 4}, {Report::secondary, 65, 7006}}, "rep sixteen rgb"},
        {"mlterm 3.9",                             {{Report::secondary, 24, 279}},                      "sixteen"},
        {"tmux: its own answer, no features",      {{Report::secondary, 84, 0}},                        ""},
        {"VT100's number, which many claim",       {{Report::secondary, 0, 136}},                       ""},
        {"primary attributes instead (st)",        {{Report::position, 2, 2}, {Report::attributes, 6, 0}}, ""},
        {"only the first position answers",        {{Report::position, 2, 2}, {Report::position, 2, 4}},  ""},
        {"ambiguous glyphs one column",            {{Report::position, 3, 2}, {Report::position, 4, 2}},  "narrow lines"},
        {"two columns, the set one (mlterm -a 2)", {{Report::position, 3, 3}, {Report::position, 4, 2}},  "lines"},
        {"two columns, the set too (xterm -cjk_width)", {{Report::position, 3, 3}, {Report::position, 4, 3}}, ""},
        {"a width of neither is no width",         {{Report::position, 3, 5}},                          ""},
        {"a position of another row is not ours",  {{Report::position, 6, 2}},                          ""},
        {"repeats a box-drawing glyph as well",    {{Report::position, 2, 4}, {Report::position, 5, 4}},  "rep glyphs"},
        {"repeats ASCII only",                     {{Report::position, 2, 4}, {Report::position, 5, 2}},  "rep"},
        {"takes the glyph for two cells",          {{Report::position, 2, 4}, {Report::position, 5, 7}},  "rep"},
        {"attributes before the identity",         {{Report::attributes, 62, 0}, {Report::secondary, 41, 1}}, ""},
        {"status answers confirm nothing",         {{Report::status, 0, 0}},                            ""},
    };
    // clang-format on
    terminal::Profile profile = terminal::readprofile();
    profile.utf8 = true;
    for (const Case& c : cases) {
        terminal::probe::Answers answers;
        answers.ask(profile, 25);
        terminal::Profile::Confirmed confirmed;
        for (const Report& r : c.answers) answers.take(r, confirmed);
        std::string got;
        const std::pair<bool, const char*> features[] = {
            {confirmed.rep, "rep"},           {confirmed.narrow, "narrow"},
            {confirmed.narrowlines, "lines"}, {confirmed.sixteen, "sixteen"},
            {confirmed.rgb, "rgb"},           {confirmed.alternatescroll, "scroll"},
            {confirmed.repglyphs, "glyphs"}};
        for (const auto& [on, name] : features)
            if (on) got += (got.empty() ? "" : " ") + std::string(name);
        EXPECT_EQ(got, c.confirmed) << c.name;
    }
}

} // namespace

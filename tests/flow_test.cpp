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
using terminal::Question;
using Report = terminal::keys::Report;

// One step: at `ms`, a frame goes out (frame: of `quickbytes`, as much as a terminal that
// keeps up is sent unasked; page: of 1000 bytes; small: of 100 bytes; `yes`: the question
// is to follow it), start-up questions go out (startup: a position and what
// the terminal is; statusfirst: the device status before them, as the probe asks), the terminal's
// answer comes (answer: the device status, position: a cursor position report, identity:
// the secondary device attributes; `yes`: it answers a question awaited), the questions are
// forgotten (forget: a stop whose answers may still come; settled: one whose answers all came), or
// the state is looked at: whether an image is kept back (`yes`), whether the terminal is asked at
// all, and how many answers a hand-back would wait for (0: it would not wait), with
// `positions`: cursor position reports, to a question of its own for the position.
struct Step {
    // Milliseconds after the clock's zero. Steps run in the order written and several may share a
    // time: in one story a status, a position and an identity answer all come at 1200 ms, one
    // after the other, and their order then decides which question each one meets.
    int ms;
    // startup, statusfirst, forget and settled check nothing themselves, so `yes` is not read for
    // them; what they did shows only in the steps after them.
    enum What {
        frame,
        page,
        small,
        startup,
        statusfirst,
        answer,
        position,
        identity,
        forget,
        settled,
        look
    } what;
    // A look compares `asking` even where the story leaves it out, so a bare look also claims that
    // the terminal is still being asked. Once a story's terminal has been given up, its looks must
    // say false.
    bool yes = false, asking = true;
    // Counts status answers, with one added for the question the hand-back itself would ask.
    // Frames asked at 0, 60 and 999 ms with no answer give 4. The position and identity questions
    // add nothing, as a later status answer closes them, so start-up questions alone give 1. Once
    // every status answer is in and nothing else is open, the count is 0, not 1, because then
    // there is no wait at all.
    int owed = -1; // -1: not looked at
    // Left at false, this too is a claim: the wait is for status answers. It is compared only
    // where `owed` is given and a wait is due. It turns true for the terminal that has answered a
    // position but not the status asked before it.
    bool positions = false;
};

// One terminal from its set-up on. Looks often come in pairs on both sides of a limit, to fix it
// to the millisecond: after a frame asked at 10 ms the image is still kept back at 1009 and no
// longer at 1010, so the wait is 1000 ms. When a limit in Flow changes, both looks of such a pair
// have to move with it.
struct Story {
    const char* name;
    std::vector<Step> steps;
    // Goes to Flow::setup before the first step. With false, even a frame of `quickbytes` is
    // followed by no question, and a position report confirms nothing although the start-up
    // questions were entered.
    bool askable = true;
};

// clang-format off
const Story stories[] = {
    {"a near line: an answer in time ends the keeping back", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {11, Step::look, true, true, 2}, {12, Step::answer, true},
        {12, Step::look, false, true, 0}}},
    {"a terminal that never answers: nothing kept back, asked for a second, then no more;\n"
     "a hand-back waits for its answers until 2 s after the last question", {
        {0, Step::frame, true}, {1, Step::look, false, true, 2}, {60, Step::small, true},
        {999, Step::small, true}, {1000, Step::small, false}, {1000, Step::look, false, false, 4},
        {2998, Step::look, false, false, 4}, {2999, Step::look, false, false, 0},
        {5000, Step::look, false, false, 0}}},
    {"one that never answers the start-up questions: asked for a second, then no more", {
        {0, Step::startup}, {500, Step::look, false, true, 1}, {1000, Step::look, false, false, 1},
        {1000, Step::small, false}, {2000, Step::look, false, false, 0}}},
    {"every answer 1.2 s late: a hand-back at 0.8 s waits for all of them", {
        {0, Step::statusfirst}, {0, Step::startup}, {10, Step::frame, true},
        {800, Step::look, false, true, 3}, {1000, Step::look, false, false, 3},
        {1200, Step::answer, false}, {1200, Step::position, false}, {1200, Step::identity, false},
        {1210, Step::answer, false}, {1210, Step::look, false, true, 0}}},
    {"one that answers positions, never the status (st): the status is not waited for", {
        {0, Step::statusfirst}, {0, Step::startup}, {0, Step::frame, true},
        {1, Step::look, false, true, 3}, {2, Step::position, true},
        {2, Step::look, false, true, 1, true}, {10, Step::frame, false},
        {20, Step::look, false, true, 1, true}, {1002, Step::look, false, true, 0},
        {1500, Step::frame, false}, {1500, Step::look, false, true, 0}}},
    {"one that then answers the status after all is asked and waited for again", {
        {0, Step::statusfirst}, {0, Step::startup}, {2, Step::position, true},
        {3, Step::frame, false}, {4, Step::identity, true}, {5, Step::look, false, true, 0},
        {10, Step::statusfirst}, {11, Step::answer, true}, {20, Step::frame, true},
        {21, Step::look, true, true, 2}}},
    {"a resize while the start-up answers are on their way: they are still taken,\n"
     "and show nothing of the line", {
        {0, Step::statusfirst}, {0, Step::startup}, {300, Step::forget},
        {800, Step::answer, false}, {800, Step::position, true}, {800, Step::identity, true},
        {900, Step::frame, true}, {901, Step::look, true}}},
    {"the same with a frame asked after the resize: the status answer from before it\n"
     "passes the start-up questions over not", {
        {0, Step::statusfirst}, {0, Step::startup}, {300, Step::forget},
        {310, Step::frame, true}, {800, Step::answer, false}, {800, Step::position, true},
        {800, Step::identity, true}, {810, Step::answer, true}, {810, Step::look, false, true, 0}}},
    {"a stop of 5 s before the start-up answers: they are still awaited afterwards", {
        {0, Step::startup}, {5000, Step::forget}, {5010, Step::position, true},
        {5011, Step::identity, true}}},
    {"no question goes to a terminal that takes no control sequences", {
        {0, Step::startup}, {0, Step::frame, false}, {1, Step::look, false, false, 0},
        {2, Step::position, false}}, false},
    {"a dropped answer costs one wait, then frames flow and answers are waited for again", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {11, Step::look, true}, {1009, Step::look, true}, {1010, Step::look, false, true, 2},
        {1010, Step::frame, true}, {1011, Step::look, false}, {1012, Step::answer, true},
        {1020, Step::frame, true}, {1021, Step::look, true}, {1022, Step::answer, true},
        {1022, Step::look, false, true, 2}}},
    {"the dropped answer's question is closed for good after a while", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {1010, Step::frame, true}, {1012, Step::answer, true}, {1013, Step::look, false, true, 2},
        {9010, Step::look, false, true, 0}}},
    {"an answer late by more than its wait, then one dropped: a wait each, then frames flow", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {1010, Step::look, false}, {1020, Step::frame, true}, {2020, Step::small, false},
        {2500, Step::answer, false}, {2501, Step::answer, false}, {2510, Step::frame, true},
        {2511, Step::look, true}, {2512, Step::answer, true}, {2520, Step::frame, true},
        {2521, Step::look, true}, {3519, Step::look, true}, {3520, Step::look, false},
        {3530, Step::frame, true}, {3531, Step::look, false}, {3532, Step::answer, true},
        {3540, Step::frame, true}, {3541, Step::look, true}, {3542, Step::answer, true},
        {3542, Step::look, false, true, 2}, {11520, Step::look, false, true, 0}}},
    {"a terminal that stops answering: its wait, then asked a second more, then no more;\n"
     "its answers may still come for a while", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {1009, Step::look, true}, {1010, Step::look, false}, {1010, Step::frame, true},
        {1011, Step::look, false}, {2009, Step::small, true}, {2010, Step::small, false},
        {2010, Step::look, false, false, 4}, {10010, Step::look, false, false, 0}}},
    {"an answer given twice keeps the next frame's question awaited", {
        {0, Step::frame, true}, {1, Step::answer, true}, {2, Step::answer, false},
        {10, Step::frame, true}, {11, Step::look, true}, {12, Step::answer, true},
        {13, Step::answer, false}, {13, Step::look, false, true, 0}}},
    {"two questions out on a near line: only the answer to the second ends the wait", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {900, Step::frame, true}, {901, Step::answer, true}, {901, Step::look, true, true, 2},
        {902, Step::answer, true}, {902, Step::look, false, true, 0}}},
    {"a quick terminal is asked after pages only once they add up to `quickbytes`", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::page, false},
        {20, Step::page, false}, {30, Step::page, false}, {40, Step::page, false},
        {50, Step::page, false}, {60, Step::page, false}, {70, Step::page, false},
        {80, Step::page, false}, {85, Step::small, false}, {90, Step::page, true},
        {91, Step::look, true}, {92, Step::answer, true}, {100, Step::page, false},
        {100, Step::look, false, true, 0}}},
    {"a slower one after every frame, kept back once its answer is overdue", {
        {0, Step::frame, true}, {50, Step::answer, true}, {60, Step::small, true},
        {61, Step::look, false}, {142, Step::look, false}, {143, Step::look, true}}},
    {"a stop: the answers owed may still come, and are no one's", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {20, Step::forget}, {20, Step::look, false, true, 2}, {30, Step::answer, false},
        {30, Step::look, false, true, 0}, {40, Step::frame, true}, {41, Step::look, true},
        {42, Step::answer, true}, {42, Step::look, false, true, 0}}},
    {"a stop whose hand-back waited for the answers: nothing is owed", {
        {0, Step::frame, true}, {1, Step::answer, true}, {10, Step::frame, true},
        {20, Step::settled}, {20, Step::look, false, true, 0}, {40, Step::frame, true},
        {41, Step::look, true}, {42, Step::answer, true}}},
    {"a far line (300 ms round trip): frames go out while answers are owed", {
        {0, Step::startup}, {300, Step::position, true}, {300, Step::identity, true}, {400, Step::frame, true},
        {410, Step::look, true}, {700, Step::answer, true}, {800, Step::frame, true},
        {850, Step::look, false}, {850, Step::frame, true}, {900, Step::frame, true},
        {900, Step::look, false, true, 4}, {1100, Step::answer, true}, {1150, Step::answer, true},
        {1200, Step::answer, true}, {1200, Step::look, false, true, 0}}},
    {"a far line whose answer is overdue is kept back as a busy one", {
        {0, Step::startup}, {300, Step::position, true}, {300, Step::identity, true}, {400, Step::frame, true},
        {700, Step::answer, true}, {800, Step::frame, true}, {1195, Step::look, false},
        {1196, Step::look, true}, {1300, Step::answer, true}, {1300, Step::look, false}}},
    {"a far line that turns busy: answers later the more is sent", {
        {0, Step::startup}, {300, Step::position, true}, {300, Step::identity, true}, {400, Step::frame, true},
        {700, Step::answer, true}, {800, Step::frame, true}, {850, Step::frame, true},
        {1300, Step::answer, true}, {1310, Step::look, true}, {1500, Step::answer, true},
        {1510, Step::frame, true}, {1520, Step::look, true}}},
    {"a busy line (9600 baud): kept back from the first frame", {
        {0, Step::startup}, {60, Step::position, true}, {60, Step::identity, true},
        {100, Step::frame, true}, {120, Step::look, true}, {1000, Step::answer, true},
        {1100, Step::frame, true}, {1110, Step::look, true}, {2400, Step::answer, true},
        {2400, Step::look, false}}},
    {"a busy line's answer later than its first wait: the next waited for as long", {
        {0, Step::startup}, {60, Step::position, true}, {60, Step::identity, true},
        {100, Step::frame, true}, {1100, Step::look, false}, {2100, Step::answer, false},
        {2200, Step::frame, true}, {2210, Step::look, true}, {4200, Step::answer, true},
        {4200, Step::look, false, true, 0}}},
    {"a look-alike: a position report with no question awaited confirms nothing", {
        {0, Step::position, false}, {0, Step::startup}, {1, Step::position, true},
        {2, Step::position, false}, {3, Step::identity, true}, {4, Step::position, false},
        {5, Step::identity, false}}},
    {"a look-alike once the start-up questions are given up confirms nothing", {
        {0, Step::startup}, {1000, Step::position, false}}},
    {"a status answer closes the start-up questions asked before it", {
        {0, Step::startup}, {0, Step::frame, true}, {5, Step::answer, true},
        {6, Step::position, false}}},
};
// clang-format on

TEST(Flow, KeepsImagesBackOnlyOnABusyLineUntilTheAnswerOrItsWaitRunsOut) {
    for (const Story& story : stories) {
        // Flow learns from earlier answers how long to wait for the next one, so each story starts
        // with a new one. A Flow carried over would bring the last story's timing and open
        // questions with it.
        Flow flow;
        flow.setup(story.askable);
        const Flow::Clock::time_point zero{};
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& s = story.steps[i];
            const auto now = zero + std::chrono::milliseconds(s.ms);
            // One look makes several checks and the same source lines serve all stories, so a
            // failure can be traced only by this text. The step index counts from 0.
            const std::string where = std::string(story.name) + ", step " + std::to_string(i);
            int tag = 0;
            switch (s.what) {
            // The size matters once a terminal has proved quick. After an asked frame, eight pages
            // and a small frame, 8100 bytes together, go out unasked; the next page brings the sum
            // to 9100 and is asked, and the count starts again. A terminal that has not answered
            // yet is asked even after 100 bytes, as at 60 ms in the second story.
            case Step::frame: EXPECT_EQ(flow.frame(Flow::quickbytes, now), s.yes) << where; break;
            case Step::page: EXPECT_EQ(flow.frame(1000, now), s.yes) << where; break;
            case Step::small: EXPECT_EQ(flow.frame(100, now), s.yes) << where; break;
            case Step::startup:
                // The order counts: answers are matched to questions in the order asked, and an
                // identity answer closes a position question still open before it. Swapping these
                // two calls would turn the stories' position answers into answers to nothing.
                flow.asked({Report::position, 1}, now);
                flow.asked({Report::secondary, 2}, now);
                break;
            // A story that has both puts this before the start-up pair, because a status answer
            // closes what was asked before it. In the last story the status question follows the
            // pair instead: its answer at 5 ms closes them, and the position at 6 ms is no longer
            // awaited.
            case Step::statusfirst: flow.asked({Report::status, Flow::statustag}, now); break;
            case Step::answer:
                // False does not mean that the report had no effect. Where every answer is 1.2 s
                // late, the two status answers are both refused, yet they bring the answers owed
                // from 3 down to 0 and the terminal is asked again. The tag is not looked at here;
                // the hand-back test below checks one.
                EXPECT_EQ(flow.answered({Report::status, 0, 0}, now, tag), s.yes) << where;
                break;
            case Step::position:
                EXPECT_EQ(flow.answered({Report::position, 2, 4}, now, tag), s.yes) << where;
                break;
            case Step::identity:
                EXPECT_EQ(flow.answered({Report::secondary, 41, 0}, now, tag), s.yes) << where;
                break;
            // After forget a frame's question stays open but belongs to no one: asked at 10 ms and
            // forgotten at 20, it still leaves 2 answers to wait for, and its answer at 30 is
            // refused instead of being credited to the next frame. It takes the time because such
            // answers are expected only for a while. settled drops the questions at once, so the
            // same look after it finds 0.
            case Step::forget: flow.forget(now); break;
            case Step::settled: flow.settled(); break;
            case Step::look: {
                // Both calls are held to the same `yes`: there must be time left to wait exactly
                // while an image is kept back. An image kept back with no time left would give the
                // poll nothing to wait for, and time left with no image kept would delay for
                // nothing.
                const int left = flow.timeleft(now);
                EXPECT_EQ(flow.busy(now), s.yes) << where;
                EXPECT_EQ(left > 0, s.yes) << where;
                EXPECT_EQ(flow.asking(), s.asking) << where;
                if (s.owed >= 0) {
                    const Flow::Owed o = flow.owed(now);
                    // A negative `ms` means that no wait is due, and the answers are then taken as
                    // 0 whatever the field holds. In the second story the last question goes out
                    // at 999 ms: at 2998 there are 4 answers to wait for, at 2999, 2000 ms after
                    // it, none.
                    EXPECT_EQ(o.ms >= 0 ? o.answers : 0, s.owed) << where;
                    if (o.ms >= 0) {
                        EXPECT_EQ(o.positions, s.positions) << where;
                    }
                }
                break;
            }
            }
        }
    }
}

// A hand-back waits for the answers owed as long as the terminal has shown they may take:
// one that has not answered yet, `handbackwait` while its latest question is younger than
// that, for the answer to the hand-back's own question too.
TEST(Flow, AHandBackWaitsAsLongAsTheTerminalsAnswersTake) {
    const Flow::Clock::time_point zero{};
    Flow flow;
    flow.setup(true);
    flow.asked({Report::secondary, 2}, zero);
    // The whole 2000 ms and not the 1700 left of them: the hand-back's own question would go out
    // only now, and its answer may take as long as any other.
    EXPECT_EQ(flow.owed(zero + 300ms).ms, 2000);
    // A second Flow, because the looks at 1999 and 2000 ms would carry the first one past 800 ms,
    // where its answer is still to come.
    Flow given;
    given.setup(true);
    given.asked({Report::secondary, 2}, zero);
    EXPECT_EQ(given.owed(zero + 1999ms).ms, 2000) << "given up, its answer may still come";
    EXPECT_EQ(given.owed(zero + 2000ms).ms, -1);
    int tag = 0;
    // The checks below rest on this answer having been taken: it gives the tag and the 800 ms from
    // which the later wait is worked out. Without it they would only repeat the failure, so the
    // test stops here.
    ASSERT_TRUE(flow.answered({Report::secondary, 41, 0}, zero + 800ms, tag));
    EXPECT_EQ(tag, 2);
    // Puts a new question out; with every answer in, no wait would be due and `ms` would be
    // negative.
    flow.frame(1000, zero + 900ms);
    // The slowest answer took 800 ms, and 4 * 800 = 3200. This replaces the 2000 ms of a terminal
    // that has not answered yet, and is longer than that.
    EXPECT_EQ(flow.owed(zero + 900ms).ms, 3200) << "four times the slowest answer";
}

// Gives each test the xterm-256color terminfo entry, from which readprofile, tigetstr and tiparm
// all work, so the results don't hang on the terminal the tests are run in. If the entry can't be
// taken, the assertion in SetUp keeps the test body from running with null capability strings;
// TearDown runs all the same.
class Probe : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing_support::takeentry("xterm-256color")); }
    void TearDown() override { testing_support::dropentry(); }
};

// What the answers `said`, as they come, confirm of a terminal of `profile` and `rows` rows
// asked the start-up questions; the questions are in `asked`.
terminal::Profile::Confirmed confirmed(const terminal::Profile& profile, int rows,
                                       const std::vector<Report>& said, std::string& asked) {
    Flow flow;
    // As in use, the profile decides whether questions may go out at all. Setting this to true by
    // hand would make the vt52 check below meaningless.
    flow.setup(terminal::probe::askable(profile));
    std::vector<Question> questions;
    asked = terminal::probe::ask(profile, rows, questions);
    const Flow::Clock::time_point zero{};
    // Entered in the order `ask` lists them, since Flow pairs each answer with the questions in
    // that order. All go out at zero and all answers come at 1 ms, so no limit of time plays a
    // part in what is confirmed.
    for (const Question& q : questions) flow.asked(q, zero);
    terminal::Profile::Confirmed c;
    for (const Report& r : said) {
        int tag = 0;
        // Flow decides first whether a report answers an open question, and only then does `take`
        // read its numbers; the tag tells it which question that was. A position that comes after
        // the identity is dropped here, so even a row 2, column 4 that would prove the repeat
        // changes nothing.
        if (flow.answered(r, zero + 1ms, tag)) terminal::probe::take(r, tag, c);
    }
    return c;
}

// Looks at the bytes of the questions, not at answers. The expected strings are built from the
// terminfo entry where the probe should use it and written out where the sequence is fixed. Most
// are searched for within the whole, so that other questions may stand around them.
TEST_F(Probe, AsksForThePositionAfterARepeatOnRowTwoAndWhatTheTerminalIs) {
    terminal::Profile profile = terminal::readprofile();
    profile.utf8 = false;
    std::string q;
    confirmed(profile, 25, {}, q);
    // cup counts from 0 and the cursor report from 1, so (1, 0) is row 2, column 1. Three blanks
    // from there leave the cursor in column 4, which is why a report of {2, 4} elsewhere in these
    // tests stands for a repeat that works.
    std::string repeat = tiparm(tigetstr("cup"), 1, 0); // tiparm's buffer is used again
    repeat += tiparm(tigetstr("rep"), ' ', 3);
    repeat += "\x1b[6n";
    EXPECT_NE(q.find(repeat), std::string::npos) << q;
    // The status has to come first and the identity last. An answer closes the questions asked
    // before its own, so an identity asked any earlier could not show that the positions will stay
    // unanswered.
    EXPECT_TRUE(q.starts_with("\x1b[5n")) << q;
    EXPECT_TRUE(q.ends_with("\x1b[>c")) << q;
    // In UTF-8, a box-drawing glyph and the repeat of it on row 5, then the position again.
    terminal::Profile utf8 = profile;
    utf8.utf8 = true;
    std::string glyph = tiparm(tigetstr("cup"), 4, 0);
    // The bytes are U+2550 in UTF-8. The glyph is drawn once and repeated twice, so one column
    // each leaves the cursor on row 5 in column 4; a terminal that ignores the repeat for such
    // glyphs reports column 2.
    glyph += "\xE2\x95\x90\x1b[2b\x1b[6n";
    confirmed(utf8, 25, {}, q);
    EXPECT_NE(q.find(glyph), std::string::npos) << q;
    // A terminal without rep is only asked for its status and what it is, and so is one of
    // one row: a position of row 1 could be taken for a key. Their positions then confirm
    // nothing.
    terminal::Profile norep = profile;
    norep.rep = nullptr;
    // The two pairs differ from the profile above in one thing each, the missing rep or the single
    // row, so either alone must be enough to leave the position question out.
    for (const auto& [p, rows] : {std::pair{norep, 25}, std::pair{profile, 1}}) {
        EXPECT_FALSE(confirmed(p, rows, {{Report::position, 2, 4}}, q).rep);
        // The whole string is compared, so that no cup, blank or position question can slip in
        // between the two. With no position question open, the {2, 4} given as an answer is
        // refused and `rep` stays false.
        EXPECT_EQ(q, "\x1b[5n\x1b[>c");
    }
    // A terminal that takes no control sequences (vt52) is not asked at all.
    terminal::Profile other = profile;
    // Only cup is changed, to one that starts with ESC Y instead of ESC [, so it is by this
    // capability that the probe tells such a terminal. Neither the status nor the identity may be
    // asked, as it would not understand them.
    other.cup = "\x1bY%p1%' '%+%c%p2%' '%+%c";
    EXPECT_FALSE(confirmed(other, 25, {{Report::position, 2, 4}}, q).rep);
    EXPECT_EQ(q, "");
}

// Each width question has a row of its own, 3 for the glyph and 4 for the line-drawing set, so the
// row in a report shows which one it belongs to. The column then gives the width: 2 after a glyph
// one column wide, 3 after one of two.
TEST_F(Probe, InUtf8AsksHowWideAGlyphOfAmbiguousWidthAndTheLineDrawingSetAre) {
    terminal::Profile profile = terminal::readprofile();
    profile.utf8 = true;
    std::string q;
    confirmed(profile, 25, {}, q);
    std::string glyph = tiparm(tigetstr("cup"), 2, 0);
    glyph += "\xe2\x95\x90\x1b[6n"; // U+2550
    EXPECT_NE(q.find(glyph), std::string::npos) << q;
    std::string line = tiparm(tigetstr("cup"), 3, 0);
    // "q" is the horizontal line in the alternate character set. rmacs must come before the
    // position is asked for, or the text after it would be drawn from that set too.
    line += std::string(tigetstr("smacs")) + "q" + tigetstr("rmacs") + "\x1b[6n";
    EXPECT_NE(q.find(line), std::string::npos) << q;
    // Three rows leave room for the glyph only.
    std::string three;
    // The set is asked about on row 4, which a screen of three rows does not have. The glyph on
    // row 3 just fits.
    confirmed(profile, 3, {}, three);
    EXPECT_NE(three.find(glyph), std::string::npos) << three;
    EXPECT_EQ(three.find(tigetstr("smacs")), std::string::npos) << three;
}

TEST_F(Probe, AnswersConfirmOnlyWhatTheyShow) {
    // What the answers confirm: the repeat, glyphs of ambiguous width drawn one column
    // wide, the line-drawing set one column wide, sixteen colours, direct colour, alternate
    // scroll mode, bracketed paste, the repeat of a box-drawing glyph, a scroll-down that
    // fills in the terminal's own background. Answers come in the order asked.
    struct Case {
        const char* name;
        // Positions are judged by row as well as column. {2, 4}, {3, 3}, {4, 2} means that the
        // repeat works, the glyph takes two columns and the set one, giving "rep lines". In {2,
        // 2}, {2, 4} the second report meets the question for row 3, so its row is wrong and it
        // confirms nothing.
        std::vector<Report> answers;
        // The names of the features expected, one blank between them, in the order of `named`
        // below. Another order fails even when the features are right.
        const char* confirmed;
    };
    // clang-format off
    const Case cases[] = {
        {"repeats: three cells filled",            {{Report::position, 2, 4}},                          "rep"},
        {"drops the repeat",                       {{Report::position, 2, 2}},                          ""},
        {"repeats one cell too many",              {{Report::position, 2, 5}},                          ""},
        {"xterm 379",                              {{Report::position, 2, 4}, {Report::secondary, 41, 379}}, "rep sixteen scroll paste"},
        {"VTE 0.70",                               {{Report::position, 2, 4}, {Report::secondary, 65, 7006}}, "rep sixteen rgb"},
        {"mlterm 3.9",                             {{Report::secondary, 24, 279}},                      "sixteen"},
        {"tmux: its own answer, no features",      {{Report::secondary, 84, 0}},                        ""},
        {"VT100's number, which many claim",       {{Report::secondary, 0, 136}},                       ""},
        {"xterm.js 5.5: VT100, xterm's patch 276",  {{Report::position, 2, 4}, {Report::position, 3, 2}, {Report::secondary, 0, 276}}, "rep narrow sixteen paste plaindown"},
        {"libvterm: VT100 of its own version",     {{Report::secondary, 0, 100}},                       ""},
        {"xterm 276 itself is xterm",              {{Report::secondary, 41, 276}},                      "sixteen scroll paste"},
        {"primary attributes instead (st)",        {{Report::position, 2, 2}, {Report::attributes, 6, 0}}, ""},
        {"only the first position answers",        {{Report::position, 2, 2}, {Report::position, 2, 4}},  ""},
        {"ambiguous glyphs one column",            {{Report::position, 2, 4}, {Report::position, 3, 2}, {Report::position, 4, 2}}, "rep narrow lines"},
        {"two columns, the set one (mlterm -a 2)", {{Report::position, 2, 4}, {Report::position, 3, 3}, {Report::position, 4, 2}}, "rep lines"},
        {"two columns, the set too (xterm -cjk_width)", {{Report::position, 2, 4}, {Report::position, 3, 3}, {Report::position, 4, 3}}, "rep"},
        {"a width of neither is no width",         {{Report::position, 2, 4}, {Report::position, 3, 5}}, "rep"},
        {"a position of another row is not ours",  {{Report::position, 6, 2}},                          ""},
        {"repeats a box-drawing glyph as well",    {{Report::position, 2, 4}, {Report::position, 3, 2}, {Report::position, 4, 2}, {Report::position, 5, 4}}, "rep narrow lines glyphs"},
        {"repeats ASCII only",                     {{Report::position, 2, 4}, {Report::position, 3, 2}, {Report::position, 4, 2}, {Report::position, 5, 2}}, "rep narrow lines"},
        {"takes the glyph for two cells",          {{Report::position, 2, 4}, {Report::position, 3, 3}, {Report::position, 4, 3}, {Report::position, 5, 7}}, "rep"},
        {"attributes before the identity",         {{Report::attributes, 62, 0}, {Report::secondary, 41, 1}}, ""},
        {"the identity closes the positions before it", {{Report::secondary, 41, 1}, {Report::position, 2, 4}}, "sixteen scroll paste"},
        {"the identity twice: only the first counts", {{Report::secondary, 1, 1}, {Report::secondary, 41, 1}}, ""},
        {"status answers confirm nothing",         {{Report::status, 0, 0}},                            ""},
    };
    // clang-format on
    terminal::Profile profile = terminal::readprofile();
    // Opens all four position questions, on rows 2 to 5. Without UTF-8 the cases that expect
    // "narrow", "lines" or "glyphs" would have no question to answer.
    profile.utf8 = true;
    for (const Case& c : cases) {
        std::string asked;
        const terminal::Profile::Confirmed got = confirmed(profile, 25, c.answers, asked);
        std::string features;
        // Turns the flags into one string, so a failure shows all the features found beside those
        // expected. A new flag in Confirmed has to be added here, or these cases will not notice
        // it.
        const std::pair<bool, const char*> named[] = {{got.rep, "rep"},
                                                      {got.narrow, "narrow"},
                                                      {got.narrowlines, "lines"},
                                                      {got.sixteen, "sixteen"},
                                                      {got.rgb, "rgb"},
                                                      {got.alternatescroll, "scroll"},
                                                      {got.paste, "paste"},
                                                      {got.repglyphs, "glyphs"},
                                                      {got.plainscrolldown, "plaindown"}};
        for (const auto& [on, name] : named)
            if (on) features += (features.empty() ? "" : " ") + std::string(name);
        // Equality also catches a feature confirmed without grounds: the identity {0, 136} must
        // leave the string empty, while {0, 276} with its two positions gives "rep narrow sixteen
        // paste plaindown" and no "scroll".
        EXPECT_EQ(features, c.confirmed) << c.name;
    }
}

} // namespace

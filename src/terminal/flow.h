#pragma once

// The questions the terminal has been asked and not yet answered, in the order asked, and
// how many frames it may still have to process: after a frame the painter asks for the
// device status (CSI 5 n), which a terminal answers (CSI 0 n) only once it has processed
// everything before the question.
//
// A terminal answers in the order it was asked. An answer is taken for the oldest question
// still awaited that it can answer; the questions before that one are no longer awaited
// (their answers would have come first). An answer to no question awaited (a look-alike
// typed or pasted, or one that comes after its question was given up) confirms nothing.
// A question not answered within its time is given up. The time is in proportion to how
// long its answer should take: the quickest answer yet, and the bytes ahead of it at the
// rate the line has shown (the latest answer's bytes over the time it took beyond the
// quickest); `firstwait` for a terminal not known to answer. While the answer to a status
// question given up may still come, the next status answer may be that one: it then shows
// nothing of the line, unless no question is awaited that it could answer instead.
//
// Frames are kept back only on a busy line, whose answers come later the more is sent, so
// that it carries the latest image and not every image in between. A far line, whose
// answers come one round trip after the question whatever was sent, gets every frame at
// once: an answer that comes within `slack` of the quickest answer yet shows the line far
// (unless it is `near`); one later shows it busy, and so does a question still unanswered
// that long.
//
// A terminal that has just answered within `quick` is not asked after every frame: only
// once the frames since the last question add up to `quickbytes`, so that a key pressed
// now and then costs it no answer to read, and at most that much goes out unasked.
//
// Only a terminal that has answered is waited for, so that one that never answers costs
// nothing, and start-up is never held up. A terminal whose question is given up is taken as
// one not yet known to answer; one that then leaves another question unanswered, or never
// answered, is asked no more (an answer that still comes starts the asking again).
//
// A terminal that answers a question asked after one of a kind it has never answered has
// shown that it does not answer that kind (st answers position reports, never the device
// status): no question of that kind is waited for, nor asked after frames, until one is
// answered after all.
//
// A hand-back waits for the answers still to come (`owed`), those of a terminal not yet
// known to answer too while its latest question is less than `handbackwait` old: then for
// `handbackwait` after the hand-back's own question, so that answers that slow still reach
// the viewer and not the program after it.

#include <chrono>
#include <cstddef>
#include <deque>

#include "terminal/keys.h"

namespace terminal {

// A question whose answer is awaited: the kind of report that answers it, and `tag`, the
// asker's own name for it.
struct Question {
    keys::Report::Kind kind;
    int tag = 0;
};

class Flow {
  public:
    using Clock = std::chrono::steady_clock;
    // What the waits stand for, against how long terminals take to answer CSI 5 n. On Linux
    // with a private X server, xterm 379, rxvt-unicode, mlterm and tmux 3.3a each answered
    // within 1 ms (medians 0.13 to 0.21 ms, the slowest of 20 tries 0.9 ms; timed by a
    // program in each that writes the question in raw mode), with a whole page written
    // before the question too. Over a 9600-baud line (960 bytes a second) the answer after
    // a page of the document (PgDn: 1366 bytes in the benchmark) comes after the page, some
    // 1.4 s; over ssh across a continent one round trip (150 to 300 ms each way) after
    // the question, whatever was sent.
    // - firstwait 1 s: a terminal not yet known to answer has this long: 400 ms each way
    //   (a link around the world) and the answer.
    // - longwait 1 s: the least wait for an answer, so that a terminal that answered within
    //   a millisecond is not given up on over a moment's delay (a busy machine or line).
    // - longestwait 8 s: the most (the wait is four times what the answer should take,
    //   below): a whole screen (Home: 1977 bytes) over a 2400-baud line, 240 bytes a second.
    // - quick 5 ms: some five times the slowest local answer; an answer within it says
    //   the terminal keeps up, so that a single key need not be asked about.
    // - quickbytes 8 KB: frames of that many bytes go out unasked to a terminal that keeps
    //   up: some seven pages (PgDn: 1184 bytes in the benchmark), over a hundred presses of
    //   Down, which the terminals above draw within a few milliseconds (each took a page and
    //   the question within 1 ms). Such a terminal's answer is a wake-up for nothing on
    //   every key; one that turns slow has at most that much to draw before it is asked.
    // - slackfloor 20 ms: how much later than the quickest answer one may come on a line
    //   that is only far, with a quarter of the quickest: the jitter of a long link, and a
    //   page (2 KB) at 100 KB/s.
    // - near 20 ms: a line whose quickest answer came within this is near, and kept back as
    //   a busy one: a wait for its answer costs no more than the slack would.
    // - handbackwait 2 s: how long a hand-back waits for the answers of a terminal that has
    //   not answered yet, where its latest question is younger than that: twice
    //   `firstwait`, answers 1 s late each way (a link around the world over a congested or
    //   satellite hop). A terminal that answers nothing costs at most this at F10, and only
    //   in its first 2 s.
    static constexpr Clock::duration firstwait = std::chrono::seconds(1);
    static constexpr Clock::duration longwait = std::chrono::seconds(1);
    static constexpr Clock::duration longestwait = std::chrono::seconds(8);
    static constexpr int expectedanswers = 4; // the wait, in what the answer should take
    static constexpr Clock::duration quick = std::chrono::milliseconds(5);
    static constexpr std::size_t quickbytes = 8192;
    static constexpr Clock::duration slackfloor = std::chrono::milliseconds(20);
    static constexpr Clock::duration near = std::chrono::milliseconds(20);
    static constexpr Clock::duration handbackwait = std::chrono::seconds(2);

    // The question that follows a frame, and the tag of its answers.
    static constexpr const char* question = "\x1b[5n";
    static constexpr int statustag = -1;

    // Whether the terminal can be asked at all (it takes ECMA-48 control sequences): one
    // that cannot is never asked. Forgets everything asked.
    void setup(bool askable);
    // A frame of `bytes` goes out at `now`; true where the question is to follow it (it is
    // then taken as asked). `end`: the count of bytes written to the terminal once the
    // question is (see `carried`).
    bool frame(std::size_t bytes, Clock::time_point now, std::size_t end = 0);
    // Question `q` went out at `now`.
    void asked(const Question& q, Clock::time_point now);
    // Whether the terminal is asked after frames.
    bool asking() const { return state != State::silent; }
    // The report `r` came at `now`: the tag of the question it answers, or false where it
    // answers none awaited.
    bool answered(const keys::Report& r, Clock::time_point now, int& tag);
    // Whether the line is still busy with frames before a question, so that a new image is
    // to be kept back. A question given up ends the keeping back (see above). A quiet
    // terminal keeps nothing back.
    bool busy(Clock::time_point now) { return !quiet() && stillbusy(now); }
    // Milliseconds (rounded up) until an image kept back goes out even so, for poll; -1 when
    // nothing is kept back.
    int timeleft(Clock::time_point now);
    // Milliseconds until the next question is given up, for poll; -1 when none is awaited.
    int nextgiveup(Clock::time_point now) const { return pending.empty() ? -1 : giveupin(now); }
    // At a hand-back: how many answers to the question then asked are still to come (its
    // own answer included), and how long they are waited for. The question is the device
    // status, or with `positions` the cursor position, where the terminal has shown it does
    // not answer the status. The wait is an answer's wait, and as long again as the
    // terminal is already behind with its answers (at most `longestwait`); for a terminal
    // that has not answered yet, `handbackwait`, where its latest question is younger than
    // that. `ms` is -1 where nothing is owed.
    struct Owed {
        int answers = 0;
        int ms = -1;
        bool positions = false;
    };
    Owed owed(Clock::time_point now) {
        // A quiet terminal that has answered owes nothing: the usual state of one that keeps
        // up, whose frames go out unasked.
        if (quiet() && answeredever && askable) return {0, -1, refuses(keys::Report::status)};
        return stillowed(now);
    }
    // The terminal may have lost the questions not yet answered, or be slow with them after
    // a stop or a resize: at `now` the status questions are given up (their answers may
    // still come), and the others are awaited afresh. No answer to any of them shows
    // anything of the line.
    void forget(Clock::time_point now);
    // Nothing asked is still to come: every answer came before a hand-back.
    void settled();
    // What the status answers have shown the line has carried: the `end` of the latest
    // question after a frame they answered, and when its answer came (0: none yet).
    struct Carried {
        std::size_t end = 0;
        Clock::time_point at{};
    };
    Carried carried() const { return line; }

  private:
    enum class State { unknown, answering, silent };
    struct Pending {
        Question q;
        Clock::time_point asked;
        std::size_t ahead = 0;  // the bytes of frames still to be answered, its own included
        std::size_t end = 0;    // the count of bytes written once it was (see `frame`)
        bool forgotten = false; // asked before a stop or a resize: its answer's time says nothing
    };
    Clock::duration wait(std::size_t ahead) const;
    Clock::duration slack() const;
    void learn(const Pending& p, Clock::duration took);
    void shows(const Pending& p, Clock::time_point now);
    Clock::time_point deadline(const Pending& p) const;
    // Nothing is awaited, and no status question given up whose answer may still come: then
    // nothing is given up, kept back or owed.
    bool quiet() const { return pending.empty() && lost.empty(); }
    // A quiet terminal has nothing to give up.
    void giveup(Clock::time_point now) {
        if (!quiet()) expire(now);
    }
    void expire(Clock::time_point now);
    // `busy`, `nextgiveup` and `owed` where questions are awaited, or may still be answered.
    bool stillbusy(Clock::time_point now);
    int giveupin(Clock::time_point now) const;
    Owed stillowed(Clock::time_point now);
    void lose(const Pending& p, Clock::time_point now);
    const Pending* firststatus() const;
    const Pending* laststatus() const;
    // Whether the terminal has shown it does not answer questions of `kind`: it answered a
    // later question and has never answered one of these.
    bool refuses(keys::Report::Kind kind) const {
        return (skippedkinds & (1u << kind)) && !(answeredkinds & (1u << kind));
    }
    bool awaited(const Pending& p) const { return !refuses(p.q.kind); }

    bool askable = true;
    State state = State::unknown;
    std::deque<Pending> pending; // in the order asked
    std::deque<Pending> lost;    // status questions given up whose answers may still come
    Clock::time_point lostat{};  // when the latest was given up
    bool answeredever = false;
    bool askedany = false;
    Clock::time_point lastasked{}; // when the latest question went out
    unsigned answeredkinds = 0;    // a bit for each kind of question answered
    unsigned skippedkinds = 0;     // for each kind an answer to a later question passed over
    bool far = false;              // the latest status answer showed the line far
    Clock::duration quickest = Clock::duration::max(); // the quickest answer yet
    double rate = 0;         // bytes a second the line has shown; 0: unknown
    bool quickly = false;    // the last answer came within `quick`
    std::size_t unasked = 0; // bytes of the frames since the last question
    Carried line;            // what the answers have shown carried
};

} // namespace terminal

// The questions awaited, and keeping frames back while the line is busy (see flow.h).

#include "terminal/flow.h"

#include <algorithm>

namespace terminal {

namespace {

using Report = keys::Report;

// Whether a report of kind `r` answers a question of kind `q`: a terminal may give its
// primary device attributes for the secondary ones.
bool answers(Report::Kind q, Report::Kind r) {
    return q == r || (q == Report::secondary && r == Report::attributes);
}

int ceilms(Flow::Clock::duration d) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

unsigned bit(Report::Kind k) { return 1u << k; }

} // namespace

void Flow::setup(bool can) {
    *this = Flow{};
    askable = can;
    if (!askable) state = State::silent;
}

[[gnu::hot]] bool Flow::frame(std::size_t bytes, Clock::time_point now, std::size_t end) {
    giveup(now);
    if (!asking() || refuses(Report::status)) return false;
    unasked += bytes;
    const Pending* last = laststatus();
    if (state == State::answering && quickly && !last && unasked < quickbytes) return false;
    pending.push_back({{Report::status, statustag}, now, unasked + (last ? last->ahead : 0), end});
    unasked = 0;
    askedany = true;
    lastasked = now;
    return true;
}

void Flow::asked(const Question& q, Clock::time_point now) {
    if (!askable) return;
    pending.push_back({q, now, 0});
    askedany = true;
    lastasked = now;
}

bool Flow::answered(const Report& r, Clock::time_point now, int& tag) {
    giveup(now);
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const Pending& p) { return answers(p.q.kind, r.kind); });
    const bool status = r.kind == Report::status;
    // A status answer while questions asked before a stop or a resize are awaited before
    // the status question, and the status questions given up then may still be answered:
    // it is taken for the answer to one of those, which come first, not as passing the
    // others over.
    if (status && !lost.empty() &&
        std::any_of(pending.begin(), it, [](const Pending& p) { return p.forgotten; }))
        it = pending.end();
    if (it == pending.end()) {
        // The answer to a status question given up: the terminal still answers, that slowly.
        if (status && !lost.empty()) {
            if (!lost.front().forgotten) learn(lost.front(), now - lost.front().asked);
            shows(lost.front(), now);
            lost.pop_front();
            answeredever = true;
            answeredkinds |= bit(Report::status);
            state = State::answering;
        }
        return false;
    }
    const Pending p = *it;
    tag = p.q.tag;
    // The questions before it went unanswered: a terminal answers in the order asked.
    for (auto q = pending.begin(); q != it; ++q) skippedkinds |= bit(q->q.kind);
    pending.erase(pending.begin(), it + 1);
    answeredever = true;
    answeredkinds |= bit(p.q.kind);
    state = State::answering;
    // An answer that may be one to a question given up shows nothing of the line's rate,
    // and of what it has carried only what went before the oldest of those.
    if ((!status || lost.empty()) && !p.forgotten) learn(p, now - p.asked);
    if (status) shows(lost.empty() ? p : lost.front(), now);
    return true;
}

// The answer at `now` to `p` shows the line has carried all written before it.
void Flow::shows(const Pending& p, Clock::time_point now) {
    if (p.end > line.end) line = {p.end, now};
}

// What the answer to `p`, which took `took`, shows of the line.
void Flow::learn(const Pending& p, Clock::duration took) {
    quickest = std::min(quickest, took);
    if (p.q.kind != Report::status) return;
    const double beyond = std::chrono::duration<double>(std::max(took - quickest, slack())).count();
    rate = static_cast<double>(p.ahead) / beyond;
    far = quickest >= near && took <= quickest + slack();
    if (!laststatus()) quickly = took < quick;
}

// How long the answer to a question with `ahead` bytes before it is waited for, once the
// terminal is known to answer.
Flow::Clock::duration Flow::wait(std::size_t ahead) const {
    Clock::duration expected = quickest == Clock::duration::max() ? Clock::duration{} : quickest;
    if (rate > 0)
        expected += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(ahead) / rate));
    return std::clamp<Clock::duration>(expectedanswers * expected, longwait, longestwait);
}

Flow::Clock::duration Flow::slack() const {
    return (quickest == Clock::duration::max() ? Clock::duration{} : quickest / 4) + slackfloor;
}

Flow::Clock::time_point Flow::deadline(const Pending& p) const {
    return p.asked + (state == State::answering ? wait(p.ahead) : firstwait);
}

const Flow::Pending* Flow::firststatus() const {
    for (const Pending& p : pending)
        if (p.q.kind == Report::status) return &p;
    return nullptr;
}

const Flow::Pending* Flow::laststatus() const {
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        if (it->q.kind == Report::status) return &*it;
    return nullptr;
}

void Flow::lose(const Pending& p, Clock::time_point now) {
    if (p.q.kind != Report::status) return;
    lost.push_back(p);
    lostat = now;
}

// Gives up the questions whose time has run out: the oldest first, each in the state the
// ones before it left.
void Flow::expire(Clock::time_point now) {
    while (!pending.empty() && now >= deadline(pending.front())) {
        const bool refused = !awaited(pending.front());
        lose(pending.front(), now);
        pending.pop_front();
        if (refused) continue; // not waited for: it shows nothing of the terminal
        state = state == State::answering ? State::unknown : State::silent;
        far = false;
        if (state != State::silent) continue;
        for (const Pending& p : pending) lose(p, now); // none is awaited any more
        pending.clear();
    }
    if (!lost.empty() && now - lostat >= longestwait) lost.clear(); // dropped for good
}

bool Flow::stillbusy(Clock::time_point now) {
    giveup(now);
    const Pending* p =
        state == State::answering && !refuses(Report::status) ? firststatus() : nullptr;
    if (!p) return false;
    return !far || now - p->asked > quickest + slack();
}

int Flow::timeleft(Clock::time_point now) {
    if (!busy(now)) return -1;
    return std::max(1, ceilms(deadline(*firststatus()) - now));
}

int Flow::giveupin(Clock::time_point now) const {
    return std::max(0, ceilms(deadline(pending.front()) - now));
}

Flow::Owed Flow::stillowed(Clock::time_point now) {
    giveup(now);
    Owed o;
    if (!askable) return o;
    // The hand-back asks what the terminal answers: the device status, or where it has
    // shown it answers no status, the cursor position. Answers come in order, so the one to
    // that question comes after all those owed.
    o.positions = refuses(Report::status);
    if (answeredever && quiet()) return o; // as above, once questions are given up
    const Report::Kind kind = o.positions ? Report::position : Report::status;
    if (refuses(kind)) return o;
    int counted = 0; // the answers owed of that kind
    bool owing = false;
    for (const Pending& p : pending) {
        counted += p.q.kind == kind;
        owing = owing || awaited(p);
    }
    if (kind == Report::status) counted += static_cast<int>(lost.size()); // may still come
    if (!answeredever) {
        // Not yet known to answer: answers may still come while the latest question is
        // younger than `handbackwait`, and the one to the hand-back's own question, asked
        // now, as long after it.
        if (!askedany || now >= lastasked + handbackwait) return o;
        o.answers = counted + 1;
        o.ms = ceilms(handbackwait);
        return o;
    }
    if (!owing && (kind != Report::status || lost.empty())) return o;
    o.answers = counted + 1;
    // A terminal behind with its answers (one frozen for a while) may be as long again.
    Clock::duration behind{};
    const Pending* last = nullptr;
    if (kind == Report::status) {
        if (!lost.empty()) behind = now - lost.front().asked;
        if (const Pending* p = firststatus()) behind = std::max(behind, now - p->asked);
        last = laststatus();
    } else {
        for (const Pending& p : pending)
            if (awaited(p)) {
                behind = now - p.asked;
                break;
            }
    }
    o.ms = ceilms(std::min<Clock::duration>(wait(last ? last->ahead : 0) + behind, longestwait));
    return o;
}

void Flow::forget(Clock::time_point now) {
    std::deque<Pending> kept;
    for (Pending& p : pending) {
        p.forgotten = true;
        if (p.q.kind == Report::status) {
            lose(p, now);
        } else {
            p.asked = now;
            kept.push_back(p);
        }
    }
    pending = std::move(kept);
    far = false;
}

void Flow::settled() {
    pending.clear();
    lost.clear();
    far = false;
}

} // namespace terminal

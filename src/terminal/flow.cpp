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

} // namespace

void Flow::setup(bool can) {
    *this = Flow{};
    askable = can;
    if (!askable) state = State::silent;
}

bool Flow::frame(std::size_t bytes, Clock::time_point now) {
    giveup(now);
    if (!asking()) return false;
    unasked += bytes;
    const Pending* last = laststatus();
    if (state == State::answering && quickly && !last && unasked < quickbytes) return false;
    pending.push_back({{Report::status, statustag}, now, unasked + (last ? last->ahead : 0)});
    unasked = 0;
    return true;
}

void Flow::asked(const Question& q, Clock::time_point now) {
    if (askable) pending.push_back({q, now, 0});
}

bool Flow::answered(const Report& r, Clock::time_point now, int& tag) {
    giveup(now);
    const auto it = std::find_if(pending.begin(), pending.end(),
                                 [&](const Pending& p) { return answers(p.q.kind, r.kind); });
    const bool status = r.kind == Report::status;
    if (it == pending.end()) {
        // The answer to a status question given up: the terminal still answers, that slowly.
        if (status && !lost.empty()) {
            learn(lost.front(), now - lost.front().asked);
            lost.pop_front();
            answeredever = true;
            state = State::answering;
        }
        return false;
    }
    const Pending p = *it;
    tag = p.q.tag;
    pending.erase(pending.begin(), it + 1);
    answeredever = true;
    state = State::answering;
    // An answer that may be one to a question given up shows nothing of the line.
    if (!status || lost.empty()) learn(p, now - p.asked);
    return true;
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
void Flow::giveup(Clock::time_point now) {
    while (!pending.empty() && now >= deadline(pending.front())) {
        lose(pending.front(), now);
        pending.pop_front();
        state = state == State::answering ? State::unknown : State::silent;
        far = false;
        if (state != State::silent) continue;
        for (const Pending& p : pending) lose(p, now); // none is awaited any more
        pending.clear();
    }
    if (!lost.empty() && now - lostat >= longestwait) lost.clear(); // dropped for good
}

bool Flow::busy(Clock::time_point now) {
    giveup(now);
    const Pending* p = state == State::answering ? firststatus() : nullptr;
    if (!p) return false;
    return !far || now - p->asked > quickest + slack();
}

int Flow::timeleft(Clock::time_point now) {
    if (!busy(now)) return -1;
    return std::max(1, ceilms(deadline(*firststatus()) - now));
}

int Flow::nextgiveup(Clock::time_point now) const {
    if (pending.empty()) return -1;
    return std::max(0, ceilms(deadline(pending.front()) - now));
}

Flow::Owed Flow::owed(Clock::time_point now) {
    giveup(now);
    Owed o;
    if (!askable) return o;
    int status = 0;
    for (const Pending& p : pending) status += p.q.kind == Report::status;
    if (!answeredever) {
        // One that never answered is waited for only while its first question has time.
        if (pending.empty()) return o;
        o.answers = status + 1;
        o.ms = std::max(0, ceilms(deadline(pending.front()) - now));
        return o;
    }
    status += static_cast<int>(lost.size()); // a terminal that answers may still answer them
    if (status == 0 && pending.empty()) return o;
    o.answers = status + 1;
    // A terminal behind with its answers (one frozen for a while) may be as long again.
    Clock::duration behind{};
    if (!lost.empty()) behind = now - lost.front().asked;
    if (const Pending* p = firststatus()) behind = std::max(behind, now - p->asked);
    const Pending* last = laststatus();
    o.ms = ceilms(std::min<Clock::duration>(wait(last ? last->ahead : 0) + behind, longestwait));
    return o;
}

void Flow::forget(Clock::time_point now) {
    for (const Pending& p : pending) lose(p, now);
    pending.clear();
    far = false;
}

void Flow::settled() {
    pending.clear();
    lost.clear();
    far = false;
}

} // namespace terminal

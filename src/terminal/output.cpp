// The bytes for the terminal: gathered, then written to its descriptor at once or in parts.

#include "terminal/output.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace terminal {

namespace {

// tputs hands a string over one byte at a time.
std::string* target = nullptr;
int putbyte(int c) {
    target->push_back(static_cast<char>(c));
    return c;
}

} // namespace

// tputs changes only the padding ($<...>): a string without any goes out as it is, its end
// found by the same look for padding (a row move's strings go through here on every key).
[[gnu::hot]] void expand(std::string& into, const char* s) {
    if (!s) return;
    const char* end = s;
    while (*end && !(end[0] == '$' && end[1] == '<')) ++end;
    if (!*end) {
        into.append(s, static_cast<std::size_t>(end - s));
        return;
    }
    target = &into;
    tputs(s, 1, putbyte);
    target = nullptr;
}

Plain::Plain(const char* s) : s(s), n(s ? std::strlen(s) : 0), padded(s && std::strstr(s, "$<")) {}

[[gnu::hot]] void Output::put(const Plain& s) {
    if (s.padded)
        expand(pending, s.s);
    else
        pending.append(s.s, s.n);
}

[[gnu::hot]] void Output::flush() {
    send(pending.size());
    drop();
}

[[gnu::hot]] void Output::send(std::size_t upto) {
    if (record) {
        record->append(pending, done, upto - done);
        done = upto;
        return;
    }
    if (done < upto && drain.known()) drain.wrote(upto - done, Drain::Clock::now());
    while (done < upto) {
        ssize_t n = ::write(fd, pending.data() + done, upto - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // A descriptor another program left non-blocking, full: wait for room, a second
            // at a time, for as long as it takes (a terminal held with Ctrl-S takes nothing
            // until it is let go).
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            done = upto; // a terminal that is gone loses it
        }
    }
}

void Output::drop() {
    pending.clear();
    done = 0;
}

} // namespace terminal

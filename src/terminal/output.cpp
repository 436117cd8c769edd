// The bytes for the terminal: gathered, then written to its descriptor at once.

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

void expand(std::string& into, const char* s) {
    if (!s) return;
    // tputs changes only the padding ($<...>): a string without any goes out as it is.
    if (!std::strstr(s, "$<")) {
        into.append(s);
        return;
    }
    target = &into;
    tputs(s, 1, putbyte);
    target = nullptr;
}

void Output::flush() {
    if (record) {
        *record += pending;
        pending.clear();
        return;
    }
    std::size_t done = 0;
    while (done < pending.size()) {
        ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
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
            break;
        }
    }
    pending.clear();
}

} // namespace terminal

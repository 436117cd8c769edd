// How much of the output is still on its way to the terminal.

#include "terminal/drain.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace terminal {

namespace {

// Whether `fd` is the terminal end of a pseudo-terminal (Linux's majors 136 to 143).
bool pseudoterminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

} // namespace

void Drain::setup(int descriptor) {
    fd = descriptor;
    int n = 0;
    counted = fd >= 0 && !pseudoterminal(fd) && ioctl(fd, TIOCOUTQ, &n) == 0;
    estimate = 0;
    at = {};
}

void Drain::wrote(std::size_t bytes, double rate, Clock::time_point now) {
    if (counted || fd < 0) return;
    if (rate <= 0) {
        estimate = 0; // nothing is assumed of a line whose rate is unknown
        return;
    }
    queued(rate, now);
    estimate += static_cast<double>(bytes);
}

long Drain::queued(double rate, Clock::time_point now) {
    if (counted) {
        int n = 0;
        return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
    }
    if (fd < 0 || rate <= 0) return -1;
    const double carried = rate * std::chrono::duration<double>(now - at).count();
    estimate = std::max(0.0, estimate - carried);
    at = now;
    return static_cast<long>(estimate);
}

} // namespace terminal

// How much of the output is still on its way to the terminal (see drain.h).

#include "terminal/drain.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace terminal {

namespace {

// Whether `fd` is the terminal end of a pseudo-terminal (Linux's majors 136 to 143, and 3
// for the old BSD ones).
bool pseudoterminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

// The bits a second of speed `s`; 0 for none (B0: hang up) or one not known here.
double baud(speed_t s) {
    static constexpr struct {
        speed_t code;
        double bits;
    } speeds[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                  {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                  {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                  {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                  {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& k : speeds)
        if (k.code == s) return k.bits;
    return 0;
}

// Below this a declared speed says something of the line: the kernel's default for a
// terminal nobody set (a pseudo-terminal, the console) is this one.
constexpr double defaultbaud = 38400;

} // namespace

Drain::Line Drain::probe(int fd) {
    if (fd < 0) return {};
    termios t{};
    const double bits = tcgetattr(fd, &t) == 0 ? baud(cfgetospeed(&t)) : 0;
    int n = 0;
    if (!pseudoterminal(fd) && ioctl(fd, TIOCOUTQ, &n) == 0) return {Source::kernel, bits / 10};
    if (bits > 0 && bits < defaultbaud) return {Source::speed, bits / 10};
    return {};
}

void Drain::setup(int descriptor, const Line& l) {
    *this = Drain{};
    fd = descriptor;
    line = l;
}

void Drain::wrote(std::size_t bytes, Clock::time_point now) {
    if (!known() || bytes == 0) return;
    if (line.source == Source::speed) {
        queued(now);
        estimate += static_cast<double>(bytes);
    }
    writes.push_back({total, now});
    if (writes.size() > keptwrites) writes.pop_front(); // later ones still show a least speed
    total += bytes;
}

// All of the bytes from where a kept write began up to `end` went out at or after it, and
// the line had carried them by `answer`: it carries at least that many in that time.
void Drain::carried(std::size_t end, Clock::time_point answer, Clock::time_point now) {
    if (!known() || end <= shown) return;
    shown = end = std::min(end, total);
    const bool estimated = line.source == Source::speed;
    if (estimated) queued(now); // drained at the speed known until now
    while (!writes.empty() && writes.front().from < end) {
        const Write& w = writes.front();
        const double took = std::chrono::duration<double>(answer - w.at).count();
        if (took > 0) fastest = std::max(fastest, static_cast<double>(end - w.from) / took);
        writes.pop_front();
    }
    if (estimated) estimate = std::min(estimate, static_cast<double>(total - end));
}

long Drain::queued(Clock::time_point now) {
    switch (line.source) {
    case Source::none: return -1;
    case Source::kernel: {
        int n = 0;
        return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
    }
    case Source::speed: break;
    }
    if (now > at) {
        estimate =
            std::max(0.0, estimate - rate() * std::chrono::duration<double>(now - at).count());
        at = now;
    }
    return static_cast<long>(estimate + 0.5);
}

double Drain::rate() const { return std::max(line.rate, fastest); }

} // namespace terminal

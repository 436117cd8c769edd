#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/keys.h"
#include "platform/painter.h"
#include "platform/pc.h"
#include "platform/terminfokeys.h"

namespace platform {

namespace {

constexpr int escapewait = 50; // ms for the rest of an escape sequence to arrive

int selfpipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;

void onwinch(int) {
    const int saved = errno;
    resized = 1;
    if (selfpipe[1] >= 0) {
        const char b = 0;
        [[maybe_unused]] ssize_t n = ::write(selfpipe[1], &b, 1);
    }
    errno = saved;
}

class Terminal final : public Display {
  public:
    bool open(std::string& problem);
    void close();

    void show(const unsigned char* image) override { painter.show(image); }
    void cursor(bool visible) override { painter.cursor(visible); }
    int key() override;
    void clear() override { painter.clear(); }

  private:
    void measure();
    bool fill(); // reads what the terminal sent; false once it is gone

    Painter painter;
    termios saved{};
    bool opened = false;
    bool gone = false;
    keys::KeyMap keymap;
    std::string input;
};

bool Terminal::open(std::string& problem) {
    if (!isatty(STDIN_FILENO)) {
        problem = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        problem = "standard output is not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        problem = "TERM is not set";
        return false;
    }
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
        problem = err == 0 ? std::string("unknown terminal type '") + term + "'"
                           : std::string("no terminfo database for '") + term + "'";
        return false;
    }
    if (!capability("cup")) {
        problem = std::string("terminal type '") + term + "' cannot address the cursor";
        del_curterm(cur_term);
        return false;
    }
    painter.setup();
    keymap = terminalkeys(painter.utf8locale());

    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        problem = "cannot read the terminal's modes";
        del_curterm(cur_term);
        return false;
    }
    termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        problem = "cannot put the terminal into raw mode";
        del_curterm(cur_term);
        return false;
    }

    if (pipe2(selfpipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onwinch;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &sa, nullptr);
    }

    opened = true;
    gone = false;
    measure();
    painter.send(capability("smkx"));
    painter.send(capability("enacs"));
    return true;
}

void Terminal::close() {
    if (!opened) return;
    opened = false;
    painter.release();
    painter.send(capability("rmkx"));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    signal(SIGWINCH, SIG_DFL);
    for (int& fd : selfpipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    del_curterm(cur_term);
}

void Terminal::measure() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        painter.resize(ws.ws_row, ws.ws_col);
    else
        painter.resize(tigetnum("lines") > 0 ? tigetnum("lines") : 25,
                       tigetnum("cols") > 0 ? tigetnum("cols") : 80);
}

bool Terminal::fill() {
    unsigned char buf[256];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            input.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

int Terminal::key() {
    if (gone) return key::gone;
    bool more = true;
    for (;;) {
        if (!input.empty()) {
            auto* p = reinterpret_cast<const unsigned char*>(input.data());
            const keys::Decoded d = keys::decode(keymap, p, input.size(), more);
            if (d.used > 0) {
                input.erase(0, d.used);
                if (d.key != key::none) return d.key;
                more = true;
                continue;
            }
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {selfpipe[0], POLLIN, 0}};
        const int ready = poll(fds, selfpipe[0] >= 0 ? 2 : 1, input.empty() ? -1 : escapewait);
        if (ready < 0 && errno != EINTR) {
            gone = true;
            return key::gone;
        }
        if (resized || (ready > 0 && (fds[1].revents & POLLIN))) {
            // Cleared before the size is read: a resize from here on is seen next time.
            resized = 0;
            char drain[64];
            while (::read(selfpipe[0], drain, sizeof drain) > 0) {
            }
            measure();
            painter.repaint();
        }
        if (ready == 0) {
            more = false; // the rest of the sequence is not coming
            continue;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !fill()) {
            gone = true;
            return key::gone;
        }
    }
}

Terminal terminal;

} // namespace

bool start() {
    std::string problem;
    if (!terminal.open(problem)) {
        std::fprintf(stderr, "reader: %s\n", problem.c_str());
        return false;
    }
    attach(&terminal);
    return true;
}

void stop() {
    terminal.close();
    attach(nullptr);
}

} // namespace platform

#include "platform/terminal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/glyphs.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace platform {

namespace {

constexpr int gridcols = 80, gridrows = 25;
constexpr int escapewait = 50; // ms for the rest of an escape sequence to arrive

// The pending output; tputs hands it one byte at a time.
std::string out;
int putbyte(int c) {
    out.push_back(static_cast<char>(c));
    return c;
}

// Sends the pending output. A terminal that is gone loses it.
void flush() {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            break;
        }
    }
    out.clear();
}

// A terminfo string capability, or null where the terminal has none.
const char* capability(const char* name) {
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void put(const char* s) {
    if (s) tputs(s, 1, putbyte);
}

enum class Colours { none, eight, sixteen };

// The PC's colour order (blue, green, red) is the reverse of ANSI's (red, green, blue).
int ansicolour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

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

    void show(const unsigned char* image) override;
    void cursor(bool visible) override;
    int key() override;
    void clear() override;

  private:
    void measure();
    void moveto(int row, int col);
    void setattr(unsigned char attr);
    void putcell(int row, int col, unsigned char ch, unsigned char attr);
    bool fill(); // reads what the terminal sent; false once it is gone

    termios saved{};
    bool opened = false;
    bool cleared = false;
    bool gone = false;
    bool utf8 = false;
    Colours colours = Colours::none;
    bool automargin = false, newlineglitch = false;
    const char *cup = nullptr, *clearscreen = nullptr, *sgr0 = nullptr, *setaf = nullptr,
               *setab = nullptr, *bold = nullptr, *rev = nullptr, *civis = nullptr,
               *cnorm = nullptr, *smkx = nullptr, *rmkx = nullptr, *rmam = nullptr,
               *smam = nullptr;
    keys::KeyMap keymap;

    int rows = gridrows, cols = gridcols;
    unsigned char wanted[screenbytes]{}; // the image the program last showed
    unsigned char shown[screenbytes]{};  // what the terminal's grid holds
    bool valid = false;                  // false: `shown` is unknown, repaint everything
    int currow = -1, curcol = -1;        // -1: the terminal's cursor position is unknown
    int curattr = -1;                    // -1: the terminal's attributes are unknown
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
    cup = capability("cup");
    if (!cup) {
        problem = std::string("terminal type '") + term + "' cannot address the cursor";
        del_curterm(cur_term);
        return false;
    }
    clearscreen = capability("clear");
    sgr0 = capability("sgr0");
    setaf = capability("setaf");
    setab = capability("setab");
    bold = capability("bold");
    rev = capability("rev");
    civis = capability("civis");
    cnorm = capability("cnorm");
    smkx = capability("smkx");
    rmkx = capability("rmkx");
    rmam = capability("rmam");
    smam = capability("smam");
    automargin = tigetflag("am") > 0;
    newlineglitch = tigetflag("xenl") > 0;
    const int ncolours = tigetnum("colors");
    colours = !setaf || !setab ? Colours::none
              : ncolours >= 16 ? Colours::sixteen
              : ncolours >= 8  ? Colours::eight
                               : Colours::none;

    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    keymap = keys::commonkeys(utf8);
    const struct {
        const char* name;
        unsigned char scan;
    } terminfokeys[] = {
        {"kf1", keys::scan::f1},     {"kf2", keys::scan::f2},     {"kf3", keys::scan::f3},
        {"kf4", keys::scan::f4},     {"kf5", keys::scan::f5},     {"kf6", keys::scan::f6},
        {"kf7", keys::scan::f7},     {"kf8", keys::scan::f8},     {"kf9", keys::scan::f9},
        {"kf10", keys::scan::f10},   {"kf11", keys::scan::f11},   {"kf12", keys::scan::f12},
        {"khome", keys::scan::home}, {"kcuu1", keys::scan::up},   {"kpp", keys::scan::pgup},
        {"kcub1", keys::scan::left}, {"kcuf1", keys::scan::right}, {"kend", keys::scan::end},
        {"kcud1", keys::scan::down}, {"knp", keys::scan::pgdn},   {"kich1", keys::scan::ins},
        {"kdch1", keys::scan::del},
    };
    for (const auto& k : terminfokeys) keys::addkey(keymap, capability(k.name), k.scan);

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
    measure();
    put(smkx);
    flush();
    return true;
}

void Terminal::close() {
    if (!opened) return;
    opened = false;
    put(sgr0);
    if (!cleared) {
        // Leave what the screen shows and put the shell's prompt below the grid.
        const int row = rows > gridrows ? gridrows : rows - 1;
        moveto(row, 0);
        if (row == rows - 1) out += "\r\n";
    }
    put(cnorm);
    put(rmkx);
    flush();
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
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    } else {
        rows = tigetnum("lines") > 0 ? tigetnum("lines") : gridrows;
        cols = tigetnum("cols") > 0 ? tigetnum("cols") : gridcols;
    }
}

void Terminal::moveto(int row, int col) {
    if (row == currow && col == curcol) return;
    put(tparm(cup, row, col));
    currow = row;
    curcol = col;
}

void Terminal::setattr(unsigned char attr) {
    if (attr == curattr) return;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const int oldfg = curattr < 0 ? -1 : curattr & 0x0F;
    const int oldbg = curattr < 0 ? -1 : (curattr >> 4) & 0x07;
    switch (colours) {
    case Colours::sixteen:
        if (curattr < 0) put(sgr0);
        if (fg != oldfg) put(tparm(setaf, ansicolour(fg)));
        if (bg != oldbg) put(tparm(setab, ansicolour(bg)));
        break;
    case Colours::eight: {
        const bool bright = fg & 8, wasbright = oldfg >= 0 && (oldfg & 8);
        if (curattr < 0 || (wasbright && !bright)) {
            put(sgr0);
            if (bright) put(bold);
            put(tparm(setaf, ansicolour(fg & 7)));
            put(tparm(setab, ansicolour(bg)));
            break;
        }
        if (bright && !wasbright) put(bold);
        if ((fg & 7) != (oldfg & 7)) put(tparm(setaf, ansicolour(fg & 7)));
        if (bg != oldbg) put(tparm(setab, ansicolour(bg)));
        break;
    }
    case Colours::none:
        put(sgr0);
        if (bg != 0) put(rev);
        break;
    }
    curattr = attr;
}

void Terminal::putcell(int row, int col, unsigned char ch, unsigned char attr) {
    const bool lastcell = row == rows - 1 && col == cols - 1;
    if (lastcell && automargin && !newlineglitch && !(rmam && smam)) return;
    moveto(row, col);
    setattr(attr);
    if (lastcell && automargin && !newlineglitch) put(rmam);
    if (utf8) {
        char bytes[4];
        out.append(bytes, platform::utf8(cp437[ch], bytes));
    } else {
        out.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0 ? ' ' : '?');
    }
    if (lastcell && automargin && !newlineglitch) put(smam);
    ++curcol;
    if (curcol >= cols) currow = curcol = -1; // pending wrap: the position is unsure
}

void Terminal::show(const unsigned char* image) {
    if (image != wanted) std::memcpy(wanted, image, screenbytes);
    if (!valid) {
        put(sgr0);
        put(clearscreen);
        curattr = -1;
        currow = curcol = -1;
    }
    const int r = rows < gridrows ? rows : gridrows;
    const int c = cols < gridcols ? cols : gridcols;
    for (int row = 0; row < r; ++row)
        for (int col = 0; col < c; ++col) {
            const std::size_t at = static_cast<std::size_t>(row * gridcols + col) * 2;
            if (valid && shown[at] == wanted[at] && shown[at + 1] == wanted[at + 1]) continue;
            putcell(row, col, wanted[at], wanted[at + 1]);
        }
    std::memcpy(shown, wanted, screenbytes);
    valid = true;
    cleared = false;
    flush();
}

void Terminal::cursor(bool visible) {
    put(visible ? cnorm : civis);
    flush();
}

void Terminal::clear() {
    put(sgr0);
    put(clearscreen);
    curattr = -1;
    currow = curcol = 0;
    flush();
    for (std::size_t i = 0; i < screenbytes; i += 2) {
        shown[i] = wanted[i] = ' ';
        shown[i + 1] = wanted[i + 1] = 0x07;
    }
    valid = true;
    cleared = true;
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
        if (resized) {
            char drain[64];
            while (::read(selfpipe[0], drain, sizeof drain) > 0) {
            }
            resized = 0;
            measure();
            valid = false;
            show(wanted);
        }
        if (ready == 0) {
            more = false; // the rest of the sequence is not coming
            continue;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!fill()) {
                gone = true;
                return key::gone;
            }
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

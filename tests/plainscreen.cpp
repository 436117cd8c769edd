// Shows screen images on the terminal it runs in, as plainly as a terminal can be drawn: the
// cursor hidden, wrapping off, an absolute move to the start of every row, and every cell
// with all its attributes set afresh, in the colours the viewer chooses for this terminal.
// Outside a UTF-8 locale the glyphs are those the viewer falls back to, line drawing in
// the terminal's alternate set. A picture of the terminal showing this is what the
// viewer's screen must look like.
//
// plainscreen [OPTION...] DIR IMAGE...: after each image, once the terminal has answered a
// cursor position request (so it has taken in everything before it), writes a line to the
// FIFO DIR/ack and waits for a byte on the FIFO DIR/next before the next image; after the
// last byte it ends. The options say what the viewer has found the terminal to be:
//   --ambiguous=lines, --ambiguous=ascii: in UTF-8 the glyphs of ambiguous width as without
//     UTF-8, with the line-drawing set or without it;
//   --colours=sixteen, --colours=rgb: sixteen colours, or direct colour, whatever the
//     entry says.

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "pc/pc.h"
#include "terminal/colours.h"
#include "terminal/glyphs.h"

namespace {

std::string out;
int putbyte(int c) {
    out.push_back(static_cast<char>(c));
    return c;
}

const char* cap(const char* name) {
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void put(const char* s) {
    if (s) tputs(s, 1, putbyte);
}

void flush() {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.clear();
}

// The attributes of a PC attribute byte from nothing: sgr0, then what the colour mode needs,
// with the strings `setfg` and `setbg`.
void setattr(terminal::Colours mode, const char* setfg, const char* setbg, unsigned char attr) {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    put(cap("sgr0"));
    if (mode == terminal::Colours::none) {
        if (fg & 8) put(cap("bold"));
        if (bg != 0) put(cap("rev"));
        return;
    }
    if (mode == terminal::Colours::eight && (fg & 8)) put(cap("bold"));
    put(tiparm(setfg, terminal::colourvalue(mode, fg)));
    put(tiparm(setbg, terminal::colourvalue(mode, bg)));
}

// How each byte goes out: in UTF-8, or as in the terminal's line-drawing set, or the
// nearest ASCII.
std::array<terminal::PlainGlyph, 256> glyphs{};

void show(terminal::Colours mode, const char* fg, const char* bg, const unsigned char* image) {
    put(cap("civis"));
    put(cap("rmam"));
    for (int row = 0; row < 25; ++row) {
        put(tiparm(cap("cup"), row, 0));
        for (int col = 0; col < 80; ++col) {
            const unsigned char* cell = image + (row * 80 + col) * 2;
            setattr(mode, fg, bg, cell[1]);
            const terminal::PlainGlyph g = glyphs[cell[0]];
            if (g.unicode) {
                char bytes[4];
                out.append(bytes, terminal::utf8(terminal::cp437[cell[0]], bytes));
            } else if (g.alternate) {
                put(cap("smacs"));
                out.push_back(g.glyph);
                put(cap("rmacs"));
            } else {
                out.push_back(g.glyph);
            }
        }
    }
    put(cap("sgr0"));
    flush();
}

// Asks for the cursor position and waits (a few seconds at most) for the answer.
void roundtrip() {
    out = "\x1b[6n";
    flush();
    std::string answer;
    while (answer.find('R') == std::string::npos) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return;
        answer.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string ambiguous, colours;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option.rfind("--ambiguous=", 0) == 0)
            ambiguous = option.substr(12);
        else if (option.rfind("--colours=", 0) == 0)
            colours = option.substr(10);
        else
            first = argc;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: plainscreen [OPTION...] DIR IMAGE...\n");
        return 2;
    }
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK || !cap("cup")) return 2;
    const bool drawing = cap("smacs") && cap("rmacs") && (!utf8 || ambiguous == "lines");
    glyphs = terminal::plainglyphs(drawing ? cap("acsc") : nullptr);
    if (utf8) glyphs = terminal::utf8glyphs(!ambiguous.empty(), glyphs);
    const terminal::Colours entry =
        terminal::colourmode(tigetnum("colors"), cap("setaf") && cap("setab"), std::getenv("TERM"),
                             std::getenv("COLORTERM"));
    const terminal::Colours mode =
        terminal::colourmode(entry, colours == "sixteen", colours == "rgb");
    const char* fg = terminal::foreground(mode, entry, cap("setaf"));
    const char* bg = terminal::background(mode, cap("setab"));
    termios raw{};
    tcgetattr(STDIN_FILENO, &raw);
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);

    const std::string dir = argv[first];
    const int ack = open((dir + "/ack").c_str(), O_WRONLY);
    const int next = open((dir + "/next").c_str(), O_RDONLY);
    if (ack < 0 || next < 0) return 2;
    for (int i = first + 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string image{std::istreambuf_iterator<char>(in), {}};
        if (image.size() != pc::screenbytes) return 2;
        show(mode, fg, bg, reinterpret_cast<const unsigned char*>(image.data()));
        roundtrip();
        const std::string line = std::to_string(i - first - 1) + "\n";
        if (::write(ack, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
        char b;
        if (::read(next, &b, 1) != 1) return 2;
    }
    return 0;
}

/*
 * Draws an 80 by 25 image of character and attribute bytes on a terminal through terminfo strings,
 * sending just the cells that changed since the last drawing. The terminfo entry must be loaded
 * before `setup`, and `setup` and `resize` come before any drawing. `show` compares `wanted` with
 * `shown` and hands differing cells to `putcell`, which moves the cursor, sets the attribute and
 * adds the glyph. Output gathers in `out` until `flush` writes it. The remembered cursor position,
 * attribute and character set save repeated sequences; -1 there means unknown and forces the next
 * one out.
 */
#include "platform/painter.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/glyphs.h"

namespace platform {

namespace {

constexpr int gridcols = 80, gridrows = 25;

// The pending output; tputs hands it one byte at a time.
std::string out;
int putbyte(int c) {
    out.push_back(static_cast<char>(c));
    return c;
}

// Sends the pending output. A terminal that is gone loses it.
void flush() {
    std::size_t done = 0;
    // A write may take just part of the buffer, so `done` marks where the next one starts. A full
    // terminal is waited for, a second at a time; other failures drop the rest.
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

void put(const char* s) {
    if (s) tputs(s, 1, putbyte);
}

// ISO 8613-6 direct colour, for terminals that COLORTERM says understand it.
const char* const rgbforeground = "\x1b[38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm";
// The parameter is one packed number, split by division and masking: 0x12ABCD gives 18;171;205.
const char* const rgbbackground = "\x1b[48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm";

// `s` without its padding ($<...>).
std::string unpadded(const char* s) {
    std::string r;
    for (; s && *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* close = std::strchr(s, '>');
            if (close) {
                // Leaves `s` on the '>', which the loop's own step then passes. A "$<" that is
                // never closed is kept as text.
                s = close;
                continue;
            }
        }
        r.push_back(*s);
    }
    return r;
}

} // namespace

// A terminfo string capability, or null where the terminal has none.
const char* capability(const char* name) {
    // tigetstr gives (char*)-1 for a name that is no string capability and null for an absent one;
    // callers see null for both.
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void Painter::setup() {
    cup = capability("cup");
    clearscreen = capability("clear");
    sgr0 = capability("sgr0");
    setaf = capability("setaf");
    setab = capability("setab");
    bold = capability("bold");
    rev = capability("rev");
    civis = capability("civis");
    cnorm = capability("cnorm");
    rmam = capability("rmam");
    smam = capability("smam");
    automargin = tigetflag("am") > 0;
    newlineglitch = tigetflag("xenl") > 0;
    colours = colourmode(tigetnum("colors"), setaf && setab, std::getenv("TERM"),
                         std::getenv("COLORTERM"));
    fgcolour = colours == Colours::rgb ? rgbforeground : setaf;
    bgcolour = colours == Colours::rgb ? rgbbackground : setab;
    for (int pc = 0; pc < 16; ++pc) palette[pc] = colourvalue(colours, pc);
    // The locale must be taken from the environment first, or nl_langinfo would report the
    // character set of the default "C" locale.
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    smacs = capability("smacs");
    rmacs = capability("rmacs");
    // Without both switching strings the line-drawing set could not be entered and left again, so
    // its map is withheld.
    plain = plainglyphs(smacs && rmacs ? capability("acsc") : nullptr);
    // Many terminals' sgr0 also leaves the line-drawing set.
    sgr0endsacs = rmacs && sgr0 && unpadded(sgr0).find(unpadded(rmacs)) != std::string::npos;
    acs = -1;
}

void Painter::resize(int r, int c) {
    rows = r;
    cols = c;
    valid = false;
}

void Painter::repaint() {
    valid = false;
    // Passing `wanted` itself redraws the last image; `show` then skips the copy, as memcpy must
    // not overlap.
    show(wanted);
}

void Painter::send(const char* s) {
    put(s);
    flush();
}

void Painter::release() {
    reset();
    // An unknown state (-1) is also switched back. In UTF-8 mode `glyph` never changes sets.
    if (acs != 0 && !utf8) put(rmacs);
    if (!cleared) {
        // Leave what the screen shows and put the shell's prompt below the grid.
        const int row = rows > gridrows ? gridrows : rows - 1;
        moveto(row, 0);
        if (row == rows - 1) out += "\r\n";
    }
    put(cnorm);
    flush();
}

void Painter::moveto(int row, int col) {
    if (row == currow && col == curcol) return;
    put(tparm(cup, row, col));
    currow = row;
    curcol = col;
}

// Resets the attributes (sgr0), and with them the line-drawing set where sgr0 does that.
void Painter::reset() {
    put(sgr0);
    if (sgr0endsacs) acs = 0;
    else if (acs == 1) acs = -1;
}

// Precondition: curattr is -1 unless the terminal's attributes are those of curattr.
void Painter::setattr(unsigned char attr) {
    if (attr == curattr) return;
    // Bit 7 of the attribute is left out: 0x1E and 0x9E both give foreground 14 on background 1.
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const int oldfg = curattr < 0 ? -1 : curattr & 0x0F;
    const int oldbg = curattr < 0 ? -1 : (curattr >> 4) & 0x07;
    switch (colours) {
    case Colours::sixteen:
    case Colours::direct:
    case Colours::rgb:
        // After this reset the old colours count as -1, so both colours are sent below.
        if (curattr < 0) reset();
        if (fg != oldfg) put(tiparm(fgcolour, palette[fg]));
        if (bg != oldbg) put(tiparm(bgcolour, palette[bg]));
        break;
    case Colours::eight: {
        const bool bright = fg & 8, wasbright = oldfg >= 0 && (oldfg & 8);
        // Bold is taken back through sgr0, which also drops the colours, so both are sent again.
        // Going from 0x1F to 0x17 takes this path; from 0x17 to 0x1F just adds bold.
        if (curattr < 0 || (wasbright && !bright)) {
            reset();
            if (bright) put(bold);
            put(tiparm(fgcolour, palette[fg]));
            put(tiparm(bgcolour, palette[bg]));
            break;
        }
        if (bright && !wasbright) put(bold);
        if ((fg & 7) != (oldfg & 7)) put(tiparm(fgcolour, palette[fg]));
        if (bg != oldbg) put(tiparm(bgcolour, palette[bg]));
        break;
    }
    case Colours::none:
        // Without colour, bold stands for a bright foreground and reverse for any background but
        // black; resetting first removes whatever the previous cell had set.
        reset();
        if (fg & 8) put(bold);
        if (bg != 0) put(rev);
        break;
    }
    curattr = attr;
}

// Sends the glyph of `ch` for the cell under the cursor.
void Painter::glyph(unsigned char ch) {
    if (utf8) {
        char bytes[4];
        out.append(bytes, platform::utf8(cp437[ch], bytes));
        return;
    }
    const PlainGlyph g = plain[ch];
    // An unknown state of -1 equals neither 0 nor 1, so the first glyph after it always names its
    // set.
    if (acs != (g.alternate ? 1 : 0)) {
        put(g.alternate ? smacs : rmacs);
        acs = g.alternate ? 1 : 0;
    }
    out.push_back(g.glyph);
}

void Painter::putcell(int row, int col, unsigned char ch, unsigned char attr) {
    const bool lastcell = row == rows - 1 && col == cols - 1;
    // On such a terminal, writing the bottom right cell would wrap and scroll the whole picture
    // up. The cell is left undrawn unless margins can be switched off around it.
    if (lastcell && automargin && !newlineglitch && !(rmam && smam)) return;
    moveto(row, col);
    setattr(attr);
    if (lastcell && automargin && !newlineglitch) put(rmam);
    glyph(ch);
    if (lastcell && automargin && !newlineglitch) put(smam);
    // Keeps the position in step with the terminal, so a neighbouring cell to the right needs no
    // cursor move.
    ++curcol;
    if (curcol >= cols) currow = curcol = -1; // pending wrap: the position is unsure
}

void Painter::show(const unsigned char* image) {
    if (image != wanted) std::memcpy(wanted, image, screenbytes);
    if (!valid) {
        // Attributes are reset before the clear because many terminals erase with the current
        // background colour.
        put(sgr0);
        put(clearscreen);
        curattr = -1;
        currow = curcol = -1;
    }
    const int r = rows < gridrows ? rows : gridrows;
    const int c = cols < gridcols ? cols : gridcols;
    for (int row = 0; row < r; ++row)
        for (int col = 0; col < c; ++col) {
            // Two bytes per cell: row 2, column 5 is cell 165, at offset 330. The stride stays 80
            // even when fewer columns fit.
            const std::size_t at = static_cast<std::size_t>(row * gridcols + col) * 2;
            if (valid && shown[at] == wanted[at] && shown[at + 1] == wanted[at + 1]) continue;
            putcell(row, col, wanted[at], wanted[at + 1]);
        }
    std::memcpy(shown, wanted, screenbytes);
    // Set after the loop, so that a full redraw does not skip cells that happen to match the old
    // `shown`.
    valid = true;
    cleared = false;
    flush();
}

void Painter::clear() {
    put(sgr0);
    put(clearscreen);
    curattr = -1;
    // Clearing homes the cursor, so its position is known here.
    currow = curcol = 0;
    flush();
    for (std::size_t i = 0; i < screenbytes; i += 2) {
        // Recording blanks with attribute 07h lets the next `show` leave such cells in the
        // terminal's own blank.
        shown[i] = wanted[i] = ' ';
        shown[i + 1] = wanted[i + 1] = 0x07;
    }
    valid = true;
    // Tells `release` that there is no picture to keep, so it does not move the cursor below the
    // grid.
    cleared = true;
}

void Painter::cursor(bool visible) {
    put(visible ? cnorm : civis);
    flush();
}

} // namespace platform

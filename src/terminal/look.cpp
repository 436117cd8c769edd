// The look of each PC cell on this terminal: its tables, chosen from the profile.

#include "terminal/look.h"

#include <map>

#include <curses.h>
#include <term.h>

#include "terminal/output.h"

namespace terminal {

bool Look::choose(const Profile& term) {
    const Profile::Confirmed& c = term.confirmed;
    const Colours before = colours;
    colours = colourmode(term.colours, c.sixteen, c.rgb);
    fgcolour = foreground(colours, term.colours, term.setaf);
    bgcolour = background(colours, term.setab);
    for (int pc = 0; pc < 16; ++pc) {
        palette[pc] = colourvalue(colours, pc);
        setfg[pc].clear();
        setbg[pc].clear();
        if (fgcolour) expand(setfg[pc], tiparm(fgcolour, palette[pc]));
        if (bgcolour) expand(setbg[pc], tiparm(bgcolour, palette[pc]));
    }
    const bool drawing = term.smacs && term.rmacs && (!term.utf8 || c.narrowlines);
    glyphs = plainglyphs(drawing ? term.acsc : nullptr);
    // Until the terminal has shown how wide it draws the glyphs of ambiguous width, they go
    // out as on a terminal without UTF-8, which are one column wide everywhere.
    if (term.utf8) glyphs = utf8glyphs(!c.narrow, glyphs);
    alternates = false;
    for (const PlainGlyph& g : glyphs) alternates = alternates || g.alternate;
    for (int b = 0; b < 256; ++b) {
        const PlainGlyph& g = glyphs[b];
        Sent& s = sent[b];
        s = {{g.glyph}, 1, static_cast<signed char>(g.alternate)};
        if (g.unicode) {
            s.n = static_cast<unsigned char>(utf8(cp437[b], s.bytes));
            s.in = alternates ? 0 : -1;
        }
    }
    // Bytes whose glyphs look alike are one: 00h and the blank, a glyph and the character it
    // falls back to; what goes out in the line-drawing set is alike only there.
    auto seen = [this](int b) {
        const PlainGlyph& g = glyphs[b];
        return g.alternate ? 0x110000 + static_cast<unsigned char>(g.glyph)
               : g.unicode ? static_cast<long>(cp437[b])
                           : static_cast<unsigned char>(g.glyph);
    };
    // The printable ASCII byte that looks the same as each, else the first byte that does.
    std::map<long, int> first;
    for (int b = 0x20; b < 0x7F; ++b) first.emplace(seen(b), b);
    for (int b = 0; b < 256; ++b) first.emplace(seen(b), b);
    for (int b = 0; b < 256; ++b) {
        lookalike[b] = static_cast<unsigned char>(first[seen(b)]);
        // What the colours can show of attribute `b`: never the blink bit, and on a terminal
        // of reverse video and bold only those; of a blank (or a no-break space), no text
        // colour.
        int fg = b & 0x0F, bg = (b >> 4) & 0x07;
        if (colours == Colours::none) {
            fg = fg & 8 ? 0x0F : 0x07;
            bg = bg ? 7 : 0;
        }
        shownattr[0][b] = static_cast<unsigned char>(bg << 4 | fg);
        shownattr[1][b] = static_cast<unsigned char>(bg << 4 | 0x07);
        showsnofg[b] = seen(b) == ' ' || seen(b) == 0xA0;
    }
    return colours != before;
}

} // namespace terminal

#pragma once

// The terminal profile: what this terminal can do, decided once at start from its terminfo
// entry, the locale and the environment, and handed to the painter and the key map.

#include "terminal/colours.h"

namespace terminal {

// A terminfo string capability of the current terminal, or null where it has none.
const char* capability(const char* name);

struct Profile {
    // String capabilities (null where the entry has none), by their terminfo names.
    const char *cup = nullptr, *clear = nullptr, *sgr0 = nullptr, *setaf = nullptr,
               *setab = nullptr, *bold = nullptr, *rev = nullptr, *civis = nullptr,
               *cnorm = nullptr, *rmam = nullptr, *smam = nullptr, *smacs = nullptr,
               *rmacs = nullptr, *acsc = nullptr, *enacs = nullptr, *smkx = nullptr,
               *rmkx = nullptr, *smcup = nullptr, *rmcup = nullptr, *el = nullptr;
    const char *csr = nullptr, *ind = nullptr, *indn = nullptr, *ri = nullptr, *rin = nullptr,
               *il = nullptr, *il1 = nullptr, *dl = nullptr, *dl1 = nullptr, *cr = nullptr,
               *cud1 = nullptr, *cuf = nullptr, *hpa = nullptr, *rep = nullptr, *ech = nullptr;
    // The keys the PC has, as the terminal sends them.
    const char *kf1 = nullptr, *kf2 = nullptr, *kf3 = nullptr, *kf4 = nullptr, *kf5 = nullptr,
               *kf6 = nullptr, *kf7 = nullptr, *kf8 = nullptr, *kf9 = nullptr, *kf10 = nullptr,
               *kf11 = nullptr, *kf12 = nullptr, *khome = nullptr, *kcuu1 = nullptr, *kpp = nullptr,
               *kcub1 = nullptr, *kcuf1 = nullptr, *kend = nullptr, *kcud1 = nullptr,
               *knp = nullptr, *kich1 = nullptr, *kdch1 = nullptr;
    // Flags: automatic margins, the xterm wrap (xenl), erasing in the current background.
    bool am = false, xenl = false, bce = false;
    // Numbers, negative where the entry has none: colours, and the size (lines, cols).
    int colors = -1, rows = -1, cols = -1;

    bool utf8 = false; // the locale's character set is UTF-8
    Colours colours = Colours::none;

    // What the terminal has shown of itself beyond its entry (its answers to the questions
    // of probe.h, and what the table of terminals.h knows of the terminal it says it is): an
    // extra is used only once it is confirmed here. Until the answers come, and where they
    // never come, nothing beyond the entry is trusted.
    struct Confirmed {
        // It repeats a character (rep) as its entry says: many whose entries say so drop it.
        bool rep = false;
        // It repeats a glyph that is not ASCII (a box-drawing one) as well: the glyph, then
        // the repeat of the character before it (`repeatlast`).
        bool repglyphs = false;
        // In UTF-8 it draws the glyphs of East Asian ambiguous width (box drawing, the
        // Greek letters, most of the code page's upper half) one column wide.
        bool narrow = false;
        // In UTF-8 its line-drawing set (smacs) is drawn one column wide too.
        bool narrowlines = false;
        // It has sixteen palette colours (SGR 90-97) whatever its entry says.
        bool sixteen = false;
        // It takes ISO 8613-6 direct colour (SGR 38;2;r;g;b) whatever its entry says.
        bool rgb = false;
        // It knows alternate scroll mode (DECSET 1007: on the alternate screen the mouse
        // wheel sends cursor keys), as xterm does.
        bool alternatescroll = false;
        // It brackets what is pasted (DECSET 2004), as xterm does.
        bool paste = false;
        // Its scroll-down by a count (rin, ECMA-48 SD) fills the rows it brings in with its
        // own default background, not the one set, as xterm.js does; its insert-line and
        // reverse index take the one set. Until confirmed, rin is trusted as its entry has it.
        bool plainscrolldown = false;
        bool operator==(const Confirmed&) const = default;
    } confirmed;
};

// Alternate scroll mode on and off (xterm's private mode 1007), for a terminal confirmed to
// know it.
constexpr const char* alternatescrollon = "\x1b[?1007h";
constexpr const char* alternatescrolloff = "\x1b[?1007l";
// Bracketed paste on and off (private mode 2004), for a terminal confirmed to know it.
constexpr const char* pastebracketson = "\x1b[?2004h";
constexpr const char* pastebracketsoff = "\x1b[?2004l";

// The part of the profile's rep that repeats the character before it (ECMA-48 REP, whose
// count the second parameter gives), where rep is that character followed by it, as in the
// xterm entries; null otherwise.
const char* repeatlast(const Profile& profile);

// Reads the profile of the terminal that setupterm chose, and sets the program's character
// type locale from the environment. A string whose parameters are not the numbers the
// viewer gives it (params.h, `takesnumbers`) is left out, as if the entry had none.
// Precondition: setupterm has chosen a terminal.
Profile readprofile();

} // namespace terminal

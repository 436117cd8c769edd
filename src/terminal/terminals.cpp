// The terminals known by their secondary device attributes, and what each has.

#include "terminal/terminals.h"

namespace terminal {

namespace {

// Only numbers that one emulator alone answers are a row: 0 (VT100) and 1 (VT220) are
// claimed by many (PuTTY, libvterm, Konsole, kitty, ...), which have little in common, so a
// row for one of them is for one version number alone. Under tmux and GNU screen the answer
// is theirs (84, 83), not the outer terminal's.
// clang-format off
const Known table[] = {
    // xterm also answers XTVERSION (CSI > 0 q) with DCS > | XTerm(379) ST. It draws bold
    // text in bright colours only while its boldColors resource is true.
    {41, -1, "xterm", "379: CSI > 41;379;0 c",                          true, false, true,  true,  false},
    // VTE, the engine of GNOME Terminal, xfce4-terminal, lxterminal, sakura, ...: bold is
    // not bright by default.
    {65, -1, "VTE",   "0.70.6 (lxterminal 0.4.0 too): CSI > 65;7006;1 c", true, true,  false, false, false},
    {24, -1, "mlterm", "3.9.0: CSI > 24;279;0 c",                       true, false, false, false, false},
    // xterm.js (the terminal of VS Code and of most web consoles) says it is a VT100 of
    // xterm's patch 276, whatever its own version; 5.5 and 6.0 answer no XTVERSION (its 6.1
    // betas do). The few small emulators that answer the same claim what xterm 276 has:
    // sixteen colours and bracketed paste (its direct colour is left to COLORTERM). What its
    // CSI n T brings in is in its default background (in 6.0's source too): rows come in by
    // lines inserted.
    {0, 276, "xterm.js", "5.5.0 in Chromium 156: CSI > 0;276;0 c",     true, false, false, true,  true},
};
// clang-format on

} // namespace

const Known* known(int id, int version) {
    for (const Known& k : table)
        if (k.id == id && (k.version < 0 || k.version == version)) return &k;
    return nullptr;
}

} // namespace terminal

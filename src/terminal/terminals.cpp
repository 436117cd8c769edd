// The terminals known by their secondary device attributes, and what each has.

#include "terminal/terminals.h"

namespace terminal {

namespace {

// Only a number that one emulator alone answers is a row: 0 (VT100) and 1 (VT220) are
// claimed by many (PuTTY, libvterm, Konsole, kitty, ...), which have little in common.
// Under tmux and GNU screen the answer is theirs (84, 83), not the outer terminal's.
// clang-format off
const Known table[] = {
    // xterm also answers XTVERSION (CSI > 0 q) with DCS > | XTerm(379) ST. It draws bold
    // text in bright colours only while its boldColors resource is true.
    {41, "xterm", "379: CSI > 41;379;0 c",                          true, false, true,  true},
    // VTE, the engine of GNOME Terminal, xfce4-terminal, lxterminal, sakura, ...: bold is
    // not bright by default.
    {65, "VTE",   "0.70.6 (lxterminal 0.4.0 too): CSI > 65;7006;1 c", true, true,  false, false},
    {24, "mlterm", "3.9.0: CSI > 24;279;0 c",                       true, false, false, false},
};
// clang-format on

} // namespace

const Known* known(int id) {
    for (const Known& k : table)
        if (k.id == id) return &k;
    return nullptr;
}

} // namespace terminal

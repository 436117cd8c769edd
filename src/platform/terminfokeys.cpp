/*
 * Builds the key map for the current terminal, starting from the common sequences and adding the
 * sequence terminfo gives for each named key, paired with its PC scan code.
 */
#include "platform/terminfokeys.h"

#include "platform/painter.h"

namespace platform {

keys::KeyMap terminalkeys(bool utf8) {
    const struct {
        // terminfo's own names: kcub1 and kcuf1 are cursor back and forward, kpp and knp the
        // previous and next page.
        const char* name;
        unsigned char scan;
    } names[] = {
        {"kf1", keys::scan::f1},     {"kf2", keys::scan::f2},      {"kf3", keys::scan::f3},
        {"kf4", keys::scan::f4},     {"kf5", keys::scan::f5},      {"kf6", keys::scan::f6},
        {"kf7", keys::scan::f7},     {"kf8", keys::scan::f8},      {"kf9", keys::scan::f9},
        {"kf10", keys::scan::f10},   {"kf11", keys::scan::f11},    {"kf12", keys::scan::f12},
        {"khome", keys::scan::home}, {"kcuu1", keys::scan::up},    {"kpp", keys::scan::pgup},
        {"kcub1", keys::scan::left}, {"kcuf1", keys::scan::right}, {"kend", keys::scan::end},
        {"kcud1", keys::scan::down}, {"knp", keys::scan::pgdn},    {"kich1", keys::scan::ins},
        {"kdch1", keys::scan::del},
    };
    keys::KeyMap map = keys::commonkeys(utf8);
    for (const auto& k : names) keys::addkey(map, capability(k.name), k.scan);
    return map;
}

} // namespace platform

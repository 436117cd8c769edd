// The key map of a terminal: the common sequences and those of its profile.

#include "terminal/terminfokeys.h"

namespace terminal {

// Builds the key map in two layers: the common sequences first, then one `addkey` call for each
// key in a fixed table, with the string this profile holds for it.
keys::KeyMap terminalkeys(const Profile& profile) {
    const struct {
        // Which field to read, not its string, so the table names no particular profile. The
        // fields share one type, so a row pairing the wrong key with a scan code still compiles.
        const char* Profile::*bytes;
        unsigned char scan;
    } names[] = {
        {&Profile::kf1, keys::scan::f1},      {&Profile::kf2, keys::scan::f2},
        {&Profile::kf3, keys::scan::f3},      {&Profile::kf4, keys::scan::f4},
        {&Profile::kf5, keys::scan::f5},      {&Profile::kf6, keys::scan::f6},
        {&Profile::kf7, keys::scan::f7},      {&Profile::kf8, keys::scan::f8},
        {&Profile::kf9, keys::scan::f9},      {&Profile::kf10, keys::scan::f10},
        {&Profile::kf11, keys::scan::f11},    {&Profile::kf12, keys::scan::f12},
        {&Profile::khome, keys::scan::home},  {&Profile::kcuu1, keys::scan::up},
        {&Profile::kpp, keys::scan::pgup},    {&Profile::kcub1, keys::scan::left},
        {&Profile::kcuf1, keys::scan::right}, {&Profile::kend, keys::scan::end},
        {&Profile::kcud1, keys::scan::down},  {&Profile::knp, keys::scan::pgdn},
        {&Profile::kich1, keys::scan::ins},   {&Profile::kdch1, keys::scan::del},
    };
    keys::KeyMap map = keys::commonkeys(profile.utf8);
    // `.*` binds looser than `.`, so this reads `profile.*(k.bytes)`: the first row passes
    // `profile.kf1` with `scan::f1`.
    for (const auto& k : names) keys::addkey(map, profile.*k.bytes, k.scan);
    return map;
}

} // namespace terminal

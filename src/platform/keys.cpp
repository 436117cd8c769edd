// Decoding the bytes a terminal sends into PC key presses.

#include "platform/keys.h"

#include <cstring>

#include "platform/glyphs.h"
#include "platform/pc.h"

namespace platform::keys {

namespace {

constexpr unsigned char esc = 0x1B;

struct Common {
    const char* bytes;
    unsigned char scan;
};

// clang-format off
const Common common[] = {
    // Cursor keys, normal and application mode; Home and End as xterm sends them.
    {"\x1b[A", scan::up},    {"\x1b[B", scan::down},  {"\x1b[C", scan::right}, {"\x1b[D", scan::left},
    {"\x1bOA", scan::up},    {"\x1bOB", scan::down},  {"\x1bOC", scan::right}, {"\x1bOD", scan::left},
    {"\x1b[H", scan::home},  {"\x1b[F", scan::end},   {"\x1bOH", scan::home},  {"\x1bOF", scan::end},
    // The editing keypad of vt220, linux, screen, putty (1-6) and rxvt (7, 8).
    {"\x1b[1~", scan::home}, {"\x1b[2~", scan::ins},  {"\x1b[3~", scan::del},  {"\x1b[4~", scan::end},
    {"\x1b[5~", scan::pgup}, {"\x1b[6~", scan::pgdn}, {"\x1b[7~", scan::home}, {"\x1b[8~", scan::end},
    // Function keys: xterm's F1-F4, vt220/rxvt/putty's, the linux console's; then the rest.
    {"\x1bOP", scan::f1},    {"\x1bOQ", scan::f2},    {"\x1bOR", scan::f3},    {"\x1bOS", scan::f4},
    {"\x1b[11~", scan::f1},  {"\x1b[12~", scan::f2},  {"\x1b[13~", scan::f3},  {"\x1b[14~", scan::f4},
    {"\x1b[[A", scan::f1},   {"\x1b[[B", scan::f2},   {"\x1b[[C", scan::f3},   {"\x1b[[D", scan::f4},
    {"\x1b[[E", scan::f5},   {"\x1b[15~", scan::f5},  {"\x1b[17~", scan::f6},  {"\x1b[18~", scan::f7},
    {"\x1b[19~", scan::f8},  {"\x1b[20~", scan::f9},  {"\x1b[21~", scan::f10}, {"\x1b[23~", scan::f11},
    {"\x1b[24~", scan::f12},
};
// clang-format on

bool startswith(const std::string& s, const unsigned char* p, std::size_t n) {
    return s.size() >= n && std::memcmp(s.data(), p, n) == 0;
}

// The code page 437 byte of a character, or '?' where it has none.
unsigned char pcbyte(char32_t c) {
    for (int b = 1; b < 256; ++b)
        if (cp437[b] == c) return static_cast<unsigned char>(b);
    return '?';
}

// A UTF-8 character as one key: its code page 437 byte.
Decoded utf8key(const unsigned char* p, std::size_t n, bool more) {
    const unsigned char lead = p[0];
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t i = 1;
    while (i < length && i < n && (p[i] & 0xC0) == 0x80) ++i;
    if (i < length && i == n && more) return {key::none, 0};
    if (i < length) return {'?', i}; // a broken character is still one key
    char32_t c = lead & (0x3F >> (length - 1));
    for (i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return {pcbyte(c), length};
}

// Swallows an escape sequence of no known key: CSI or SS3 with its parameters and final
// byte, or ESC and the key after it (a key pressed with Alt). rxvt ends its shifted
// editing keys (ESC [ 7 $) with a byte that is otherwise an intermediate one.
Decoded unknownsequence(const KeyMap& map, const unsigned char* p, std::size_t n, bool more) {
    if (n < 2) return more ? Decoded{key::none, 0} : Decoded{esc, 1};
    if (p[1] != '[' && p[1] != 'O') {
        const Decoded alt = decode(map, p + 1, n - 1, more);
        return alt.used == 0 ? alt : Decoded{key::none, alt.used + 1};
    }
    std::size_t i = 2;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
    if (p[1] == '[' && i > 2 && i < n && p[i] == '$') return {key::none, i + 1};
    while (i < n && p[i] >= 0x20 && p[i] <= 0x3F) ++i; // parameters and intermediates
    if (i == n) return more ? Decoded{key::none, 0} : Decoded{key::none, n};
    if (p[i] >= 0x40 && p[i] <= 0x7E) return {key::none, i + 1};
    return {key::none, i}; // broken off by a byte that belongs to the next key
}

} // namespace

KeyMap commonkeys(bool utf8) {
    KeyMap map;
    map.utf8 = utf8;
    for (const Common& c : common) map.sequences.push_back({c.bytes, c.scan});
    return map;
}

void addkey(KeyMap& map, const char* bytes, unsigned char scan) {
    if (bytes == nullptr || bytes[0] != esc || bytes[1] == 0) return;
    for (Sequence& s : map.sequences)
        if (s.bytes == bytes) {
            s.scan = scan;
            return;
        }
    map.sequences.push_back({bytes, scan});
}

Decoded decode(const KeyMap& map, const unsigned char* p, std::size_t n, bool more) {
    const unsigned char b = p[0];
    if (b == 0) return {key::extended | scan::ctrl2, 1};
    if (map.utf8 && b >= 0xC2 && b <= 0xF4) return utf8key(p, n, more);
    if (b != esc) return {b, 1};

    const Sequence* best = nullptr;
    bool longer = false;
    for (const Sequence& s : map.sequences) {
        if (s.bytes.size() <= n && std::memcmp(s.bytes.data(), p, s.bytes.size()) == 0) {
            if (!best || s.bytes.size() > best->bytes.size()) best = &s;
        } else if (s.bytes.size() > n && startswith(s.bytes, p, n)) {
            longer = true;
        }
    }
    if (longer && more) return {key::none, 0};
    if (best) return {key::extended | best->scan, best->bytes.size()};
    return unknownsequence(map, p, n, more);
}

} // namespace platform::keys

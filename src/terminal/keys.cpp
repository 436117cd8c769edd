// Decoding the bytes a terminal sends into PC key presses.

#include "terminal/keys.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pc/codepage.h"
#include "pc/pc.h"

namespace terminal::keys {

namespace {

constexpr unsigned char esc = 0x1B;

struct Common {
    const char* bytes;
    unsigned char scan;
};

// clang-format off
const Common common[] = {
    // Cursor keys, normal and application mode; Home and End as xterm sends them.
    {"\x1b[A", pc::scan::up},    {"\x1b[B", pc::scan::down},  {"\x1b[C", pc::scan::right}, {"\x1b[D", pc::scan::left},
    {"\x1bOA", pc::scan::up},    {"\x1bOB", pc::scan::down},  {"\x1bOC", pc::scan::right}, {"\x1bOD", pc::scan::left},
    {"\x1b[H", pc::scan::home},  {"\x1b[F", pc::scan::end},   {"\x1bOH", pc::scan::home},  {"\x1bOF", pc::scan::end},
    // The editing keypad of vt220, linux, screen, putty (1-6) and rxvt (7, 8).
    {"\x1b[1~", pc::scan::home}, {"\x1b[2~", pc::scan::ins},  {"\x1b[3~", pc::scan::del},  {"\x1b[4~", pc::scan::end},
    {"\x1b[5~", pc::scan::pgup}, {"\x1b[6~", pc::scan::pgdn}, {"\x1b[7~", pc::scan::home}, {"\x1b[8~", pc::scan::end},
    // Function keys: xterm's F1-F4, vt220/rxvt/putty's, the linux console's; then the rest.
    {"\x1bOP", pc::scan::f1},    {"\x1bOQ", pc::scan::f2},    {"\x1bOR", pc::scan::f3},    {"\x1bOS", pc::scan::f4},
    {"\x1b[11~", pc::scan::f1},  {"\x1b[12~", pc::scan::f2},  {"\x1b[13~", pc::scan::f3},  {"\x1b[14~", pc::scan::f4},
    {"\x1b[[A", pc::scan::f1},   {"\x1b[[B", pc::scan::f2},   {"\x1b[[C", pc::scan::f3},   {"\x1b[[D", pc::scan::f4},
    {"\x1b[[E", pc::scan::f5},   {"\x1b[15~", pc::scan::f5},  {"\x1b[17~", pc::scan::f6},  {"\x1b[18~", pc::scan::f7},
    {"\x1b[19~", pc::scan::f8},  {"\x1b[20~", pc::scan::f9},  {"\x1b[21~", pc::scan::f10}, {"\x1b[23~", pc::scan::f11},
    {"\x1b[24~", pc::scan::f12},
};
// clang-format on

// A UTF-8 character as one key: its code page 437 byte.
Decoded utf8key(const unsigned char* p, std::size_t n, bool more) {
    const unsigned char lead = p[0];
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t i = 1;
    while (i < length && i < n && (p[i] & 0xC0) == 0x80) ++i;
    if (i < length && i == n && more) return {};
    if (i < length) return {'?', i}; // a broken character is still one key
    char32_t c = lead & (0x3F >> (length - 1));
    for (i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return {pc::cp437byte(c), length};
}

// A key that is no escape sequence: one byte, or one UTF-8 character. p[0] is no Escape.
Decoded plainkey(const KeyMap& map, const unsigned char* p, std::size_t n, bool more) {
    const unsigned char b = p[0];
    if (b == 0) return {pc::key::extended | pc::scan::ctrl2, 1};
    if (map.utf8 && b >= 0xC2 && b <= 0xF4) return utf8key(p, n, more);
    return {b, 1};
}

bool parameterbyte(unsigned char b) { return b >= 0x20 && b <= 0x3F; } // or intermediate
bool finalbyte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The answer a complete CSI sequence p[0..last] (final byte p[last]) is, if any.
Report answer(const unsigned char* p, std::size_t last) {
    std::size_t i = 2;
    const unsigned char marker = p[i] >= 0x3C && p[i] <= 0x3F ? p[i++] : 0;
    int numbers[2] = {0, 0};
    int count = 1;
    for (; i < last; ++i) {
        if (p[i] == ';') {
            ++count;
        } else if (p[i] >= '0' && p[i] <= '9') {
            if (count > 2) continue;
            // A number past four digits is held at 99999: no row, column or terminal
            // number an answer carries is so large, and the number cannot overflow.
            int& v = numbers[count - 1];
            v = v >= 9999 ? 99999 : v * 10 + (p[i] - '0');
        } else {
            return {}; // an intermediate byte, or a separator no answer of ours has
        }
    }
    const unsigned char final = p[last];
    if (final == 'n' && !marker && count == 1 && last > 2 && (numbers[0] == 0 || numbers[0] == 3))
        return {Report::status, numbers[0], 0};
    if (final == 'R' && !marker && count == 2 && numbers[0] >= 2)
        return {Report::position, numbers[0], numbers[1]};
    if (final == 'c' && marker == '?') return {Report::attributes, numbers[0], numbers[1]};
    if (final == 'c' && marker == '>') return {Report::secondary, numbers[0], numbers[1]};
    if (final == '~' && !marker && count == 1 && (numbers[0] == 200 || numbers[0] == 201))
        return {Report::paste, numbers[0], 0};
    return {};
}

// A CSI or SS3 sequence at p (ESC [ or ESC O): an answer, or a sequence of no known key,
// swallowed whole with its parameters and final byte. rxvt ends its shifted editing keys
// (ESC [ 7 $) with a byte that is otherwise an intermediate one. Only answers have a
// private marker (< = > ?) at the start, and they may be longer than keys.
Decoded controlsequence(const unsigned char* p, std::size_t n, bool more) {
    const bool csi = p[1] == '[';
    const bool marked = csi && n > 2 && p[2] >= 0x3C && p[2] <= 0x3F;
    const std::size_t limit = marked ? longestanswer : longestkey;
    std::size_t i = 2;
    while (i < n && i < limit && p[i] >= '0' && p[i] <= '9') ++i;
    if (csi && i > 2 && i < n && i < limit && p[i] == '$') return {pc::key::none, i + 1};
    while (i < n && i < limit && parameterbyte(p[i])) ++i;
    if (i >= limit) return {pc::key::none, limit, {}, Cut::parameters};
    if (i == n) return more ? Decoded{} : Decoded{pc::key::none, n};
    if (finalbyte(p[i])) return {pc::key::none, i + 1, csi ? answer(p, i) : Report{}};
    return {pc::key::none, i}; // broken off by a byte that belongs to the next key
}

// The terminal's name and version at p (ESC P), DCS > | text ST; nothing when the bytes are
// not that.
std::optional<Decoded> versionstring(const unsigned char* p, std::size_t n, bool more) {
    const unsigned char head[] = {esc, 'P', '>', '|'};
    for (std::size_t i = 2; i < sizeof head; ++i) {
        if (i == n) return more ? std::optional<Decoded>(Decoded{}) : std::nullopt;
        if (p[i] != head[i]) return std::nullopt;
    }
    std::size_t i = sizeof head;
    while (i < n && i < longestanswer && p[i] != esc) ++i;
    if (i >= longestanswer) return Decoded{pc::key::none, longestanswer, {}, Cut::text};
    if (i + 1 >= n) return more ? Decoded{} : Decoded{pc::key::none, n};
    if (p[i + 1] == '\\') return Decoded{pc::key::none, i + 2, {Report::version, 0, 0}};
    return Decoded{pc::key::none, i}; // broken off by the next key's Escape
}

// The bucket of `map` a sequence belongs in (see KeyMap).
std::size_t bucket(const std::string& bytes) {
    return bytes.size() > 2 ? static_cast<unsigned char>(bytes[2]) + 1u : 0u;
}

// Orders the sequences by bucket (counted, then placed) and notes where each bucket begins,
// so that bytes read are compared with their own bucket only; then marks those that are
// whole, as `decode` takes them.
void index(KeyMap& map) {
    map.from.fill(0);
    for (const Sequence& s : map.sequences) ++map.from[bucket(s.bytes) + 1];
    for (std::size_t b = 1; b < map.from.size(); ++b) map.from[b] += map.from[b - 1];
    std::vector<Sequence> placed(map.sequences.size());
    std::array<std::uint16_t, 258> at = map.from;
    for (Sequence& s : map.sequences) placed[at[bucket(s.bytes)]++] = std::move(s);
    map.sequences = std::move(placed);
    for (Sequence& s : map.sequences) {
        const Decoded d = decode(map, reinterpret_cast<const unsigned char*>(s.bytes.data()),
                                 s.bytes.size(), true);
        s.whole = d.used == s.bytes.size() && d.key == (pc::key::extended | s.scan) &&
                  d.report.kind == Report::none && d.cut == Cut::none;
    }
}

// The whole sequence of `map` that p[0..n) begins with, if any (see Sequence::whole): what
// `decode` takes first, whatever follows it, for no other sequence begins with a whole one
// and its bytes end any control sequence they begin. Looked for in its own bucket, then
// among the two-byte ones.
const Sequence* wholekey(const KeyMap& map, const unsigned char* p, std::size_t n) {
    if (n < 2 || p[0] != esc) return nullptr;
    const auto begins = [&](std::size_t first, std::size_t last) -> const Sequence* {
        for (std::size_t j = first; j < last; ++j) {
            const Sequence& s = map.sequences[j];
            const std::size_t k = s.bytes.size();
            if (!s.whole || k > n) continue;
            std::size_t i = 1;
            while (i < k && static_cast<unsigned char>(s.bytes[i]) == p[i]) ++i;
            if (i == k) return &s;
        }
        return nullptr;
    };
    const Sequence* s = n > 2 ? begins(map.from[p[2] + 1u], map.from[p[2] + 2u]) : nullptr;
    return s ? s : begins(map.from[0], map.from[1]);
}

// The sequences of map.sequences[first, last) that p[0..n) begins with (the longest in
// `best`), and whether p[0..n) begins one that is longer. Each begins with Escape, as p
// does; most of a bucket differ from p in the byte after it ('[' or 'O').
void match(const KeyMap& map, std::size_t first, std::size_t last, const unsigned char* p,
           std::size_t n, const Sequence*& best, bool& longer) {
    for (std::size_t j = first; j < last; ++j) {
        const Sequence& s = map.sequences[j];
        if (static_cast<unsigned char>(s.bytes[1]) != p[1]) continue;
        const std::size_t k = std::min(s.bytes.size(), n);
        std::size_t i = 2;
        while (i < k && static_cast<unsigned char>(s.bytes[i]) == p[i]) ++i;
        if (i < k) continue;
        if (s.bytes.size() <= n) {
            if (!best || s.bytes.size() > best->bytes.size()) best = &s;
        } else {
            longer = true;
        }
    }
}

// The escape sequence at p (p[0] is Escape): a key of the map, an answer, or an unknown
// sequence swallowed; nothing when an Escape is followed by no sequence (alone, or Alt with
// an ordinary key).
std::optional<Decoded> sequence(const KeyMap& map, const unsigned char* p, std::size_t n,
                                bool more) {
    if (n < 2) return more ? std::optional<Decoded>(Decoded{}) : std::nullopt;
    const Sequence* best = nullptr;
    bool longer = false;
    // Past two bytes only the two-byte sequences and those of the same third byte can match;
    // two bytes may begin any longer one.
    match(map, 0, map.from[1], p, n, best, longer);
    if (n > 2)
        match(map, map.from[p[2] + 1u], map.from[p[2] + 2u], p, n, best, longer);
    else
        match(map, map.from[1], map.sequences.size(), p, n, best, longer);
    if (longer && more) return Decoded{};
    const Decoded known{pc::key::extended | (best ? best->scan : 0), best ? best->bytes.size() : 0};
    if (p[1] == '[' || p[1] == 'O') {
        const Decoded control = controlsequence(p, n, more);
        if (control.used == 0 || control.report.kind != Report::none || !best) return control;
        return known;
    }
    if (best) return known;
    if (p[1] == 'P') return versionstring(p, n, more);
    return std::nullopt;
}

} // namespace

KeyMap commonkeys(bool utf8) {
    KeyMap map;
    map.utf8 = utf8;
    for (const Common& c : common) map.sequences.push_back({c.bytes, c.scan});
    index(map);
    return map;
}

void addkey(KeyMap& map, const char* bytes, unsigned char scan) {
    if (bytes == nullptr || bytes[0] != esc || bytes[1] == 0) return;
    if (std::strlen(bytes) > longestkey) return;
    for (Sequence& s : map.sequences)
        if (s.bytes == bytes) {
            s.scan = scan;
            return;
        }
    map.sequences.push_back({bytes, scan});
    index(map);
}

Decoded decode(const KeyMap& map, const unsigned char* p, std::size_t n, bool more) {
    if (p[0] != esc) return plainkey(map, p, n, more);
    if (const std::optional<Decoded> s = sequence(map, p, n, more)) return *s;
    if (n < 2) return {esc, 1};
    if (pc::EscapeDigit::digit(p[1])) return {pc::EscapeDigit::functionkey(p[1]), 2}; // Alt
    if (p[1] != esc) {
        const Decoded alt = plainkey(map, p + 1, n - 1, more);
        return alt.used == 0 ? alt : Decoded{pc::key::none, alt.used + 1};
    }
    // Escape, Escape: Alt with the key of the sequence that follows. Before an answer or
    // before no sequence, the first Escape is a key of its own.
    // Without more bytes, an incomplete sequence after it leaves it alone too: those bytes
    // may still become a key or an answer.
    const std::optional<Decoded> inner = sequence(map, p + 1, n - 1, true);
    if (!inner || inner->report.kind != Report::none) return {esc, 1};
    if (inner->used == 0) return more ? *inner : Decoded{esc, 1};
    return {pc::key::none, inner->used + 1, {}, inner->cut};
}

// Whether the wait for the rest of a sequence has run out: from the read that brought the
// sequence's latest byte, or, inside an overlong sequence, from the last read.
bool Input::expired(Clock::time_point now) const {
    if (pending) return now - since >= wait;
    if (skipping != Cut::none && start == end) return now - lastread >= wait;
    return false;
}

// The next key press (key::none for a sequence of no PC key, or a paste) or answer, before
// the keys go through the Escape-digit rule; `used` is 0 once nothing is left to take now.
// Once the wait runs out only the first key is taken as it is: what follows it waits for
// its own rest (from the last read, the latest its first byte can have come).
Decoded Input::take(const KeyMap& map, Clock::time_point now) {
    for (;;) {
        const bool late = expired(now);
        if (skipping != Cut::none && !late) {
            const bool parameters = skipping == Cut::parameters;
            while (start < end && (parameters ? parameterbyte(bytes[start]) : bytes[start] != esc))
                ++start;
            if (start == end) return {};
            if (parameters && finalbyte(bytes[start])) ++start;
        }
        skipping = Cut::none;
        if (start == end) {
            pending = false;
            return {};
        }
        const Decoded d = decode(map, bytes + start, end - start, !(pending && late));
        if (d.used == 0) {
            if (pending) return {};
            pending = true;
            since = lastread;
            continue; // it may be late already
        }
        pending = false;
        start += d.used;
        skipping = d.cut;
        if (d.report.kind == Report::paste) {
            const bool begins = d.report.first == 200 && !pasting;
            pasting = d.report.first == 200;
            if (begins) return {pc::key::none, d.used}; // input of no key
            continue;
        }
        if (pasting && d.report.kind != Report::status) continue;
        return d;
    }
}

// The keys decoded stand as the Escape-digit rule gives them; while bytes are still to be
// decoded, a held Escape is timed by the read that brought them. Settled with a whole key
// first (a key pressed, or held), the key is given at once: `take` and the rule would give
// the same.
[[gnu::hot]] Decoded Input::decodenext(const KeyMap& map, Clock::time_point now) {
    if (settled()) {
        if (const Sequence* s = wholekey(map, bytes + start, end - start)) {
            start += s->bytes.size();
            return {pc::key::extended | s->scan, 1};
        }
    }
    for (;;) {
        if (const int k = escape.next(lastread); k != pc::key::none) return {k, 1};
        const Decoded d = take(map, now);
        if (d.used == 0) return {escape.next(now), 0};
        if (d.report.kind != Report::none) return d;
        escape.press(d.key, lastread);
    }
}

int Input::waitleft(Clock::time_point now) const {
    const int held = escape.timeleft(now);
    if (!pending && (skipping == Cut::none || start != end)) return start == end ? held : 0;
    const Clock::time_point deadline = (pending ? since : lastread) + wait;
    if (now >= deadline) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return held >= 0 && held < left ? held : static_cast<int>(left);
}

} // namespace terminal::keys

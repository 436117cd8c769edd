// Fuzzes the key decoder: any bytes from the terminal, arriving at once or in two reads,
// with or without a UTF-8 locale and with a sequence of the terminal's own added.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/pc.h"

namespace keys = platform::keys;
namespace key = platform::key;

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A key the program can take: an ordinary byte other than 0 (0 announces a scan code), or
// an extended key with a scan code.
bool wholekey(int k) {
    if (k & key::extended) return (k & ~(key::extended | 0xFF)) == 0 && (k & 0xFF) != 0;
    return k >= 1 && k <= 0xFF;
}

// Decodes p[0..n) as the key loop does when the first `first` bytes come in one read and
// the rest in the next, before the wait for the end of a sequence runs out.
std::vector<int> decodeall(const keys::KeyMap& map, const std::uint8_t* p, std::size_t n,
                           std::size_t first) {
    std::vector<int> out;
    std::size_t at = 0, have = first;
    while (at < n) {
        keys::Decoded d{key::none, 0};
        if (at < have) d = keys::decode(map, p + at, have - at, true);
        if (d.used == 0 && have < n) {
            have = n; // the next read
            continue;
        }
        if (d.used == 0) d = keys::decode(map, p + at, n - at, false); // the wait ran out
        check(d.used > 0, "bytes that never become a key");
        check(d.used <= have - at, "a key of bytes not yet read");
        check(d.key == key::none || wholekey(d.key), "not a key the program can take");
        if (d.key != key::none) out.push_back(d.key);
        at += d.used;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    keys::KeyMap map = keys::commonkeys(data[0] & 1);
    std::size_t own = (data[0] >> 1) & 7; // length of a sequence of the terminal's own
    const std::size_t cut = data[1];
    const std::uint8_t* p = data + 2;
    std::size_t n = size - 2;
    if (own > 0 && own <= n) {
        std::string sequence(reinterpret_cast<const char*>(p), own);
        keys::addkey(map, sequence.c_str(), keys::scan::f5);
        p += own;
        n -= own;
    }
    const std::vector<int> whole = decodeall(map, p, n, n);
    const std::vector<int> split = decodeall(map, p, n, cut < n ? cut : n);
    check(whole == split, "the keys depend on how the bytes were split between reads");
    return 0;
}

// Fuzzes the key decoder: any bytes from the terminal, keys and answers alike, read in
// pieces of one size or another, with or without a UTF-8 locale and with a sequence of the
// terminal's own added.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/escapedigit.h"
#include "pc/pc.h"
#include "terminal/keys.h"

namespace keys = terminal::keys;
namespace key = pc::key;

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

// An answer as the decoder promises it.
bool wholereport(const keys::Report& r) {
    using R = keys::Report;
    if (r.kind <= R::none || r.kind >= R::kinds) return false;
    if (r.first < 0 || r.first > 99999 || r.second < 0 || r.second > 99999) return false;
    if (r.kind == R::status) return (r.first == 0 || r.first == 3) && r.second == 0;
    if (r.kind == R::position) return r.first >= 2;
    return true;
}

struct Item {
    int key;
    keys::Report report;
    bool operator==(const Item&) const = default;
};

// Decodes p[0..n) as the key loop does, from reads of at most `piece` bytes that follow
// each other before the wait for the end of a sequence runs out; then the waits run out.
std::vector<Item> decodeall(const keys::KeyMap& map, const std::uint8_t* p, std::size_t n,
                            std::size_t piece) {
    using namespace std::chrono_literals;
    keys::Input input(50ms);
    const keys::Input::Clock::time_point t{};
    std::vector<Item> out;
    const auto drain = [&](keys::Input::Clock::time_point now) {
        for (;;) {
            const keys::Decoded d = input.next(map, now);
            if (d.key == key::none && d.report.kind == keys::Report::none) return;
            check(d.key == key::none || d.report.kind == keys::Report::none,
                  "a key and an answer at once");
            check(d.key == key::none || wholekey(d.key), "not a key the program can take");
            check(d.report.kind == keys::Report::none || wholereport(d.report),
                  "not an answer as promised");
            out.push_back({d.key, d.report});
        }
    };
    for (std::size_t at = 0; at < n;) {
        const std::span<unsigned char> room = input.room();
        check(!room.empty(), "no room for the next read");
        const std::size_t k = std::min({room.size(), piece, n - at});
        std::memcpy(room.data(), p + at, k);
        input.added(k, t);
        at += k;
        drain(t);
    }
    // The waits run out: for the rest of a sequence, and for a digit after an Escape.
    const keys::Input::Clock::time_point late = t + pc::EscapeDigit::wait;
    drain(late);
    check(input.empty(), "bytes that never become a key");
    check(input.timeleft(late) == -1, "still waiting once the wait ran out");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    keys::KeyMap map = keys::commonkeys(data[0] & 1);
    std::size_t own = (data[0] >> 1) & 7; // length of a sequence of the terminal's own
    const std::size_t piece = data[1] + 1u;
    const std::uint8_t* p = data + 2;
    std::size_t n = size - 2;
    if (own > 0 && own <= n) {
        std::string sequence(reinterpret_cast<const char*>(p), own);
        keys::addkey(map, sequence.c_str(), keys::scan::f5);
        p += own;
        n -= own;
    }
    const std::vector<Item> whole = decodeall(map, p, n, n);
    const std::vector<Item> split = decodeall(map, p, n, piece);
    check(whole == split, "the keys depend on how the bytes were split between reads");
    return 0;
}

/*
 * Feeds byte strings to the key decoder on a made-up clock and collects what it gives, so that
 * tests can compare keys and answers without real waiting. The burst form passes its input as a
 * single read and keeps just the keys. The printing functions make failed comparisons legible.
 */
#include "keysupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "pc/escapedigit.h"
#include "pc/pc.h"

namespace testing_support {

namespace keys = terminal::keys;

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    if (d.report.kind == keys::Report::none) return out << "key " << d.key;
    return out << "report " << int(d.report.kind) << " (" << d.report.first << ", "
               << d.report.second << ")";
}

std::vector<Decoded> decodereads(const keys::KeyMap& map, const std::vector<std::string>& reads) {
    using namespace std::chrono_literals;
    keys::Input input(50ms);
    // Every byte arrives at this one instant, so no wait runs out between reads, and a sequence
    // split over two reads can still be joined.
    const keys::Input::Clock::time_point t{};
    std::vector<Decoded> out;
    const auto drain = [&](keys::Input::Clock::time_point now) {
        for (;;) {
            const keys::Decoded d = input.next(map, now);
            // Neither a key nor a report means the decoder has nothing more to give at `now`.
            if (d.key == pc::key::none && d.report.kind == keys::Report::none) return;
            out.push_back({d.key, d.report});
        }
    };
    for (const std::string& read : reads) {
        for (std::size_t at = 0; at < read.size();) {
            const std::span<unsigned char> room = input.room();
            EXPECT_FALSE(room.empty());
            const std::size_t n = std::min(room.size(), read.size() - at);
            std::memcpy(room.data(), read.data() + at, n);
            input.added(n, t);
            at += n;
            drain(t);
        }
    }
    // The waits run out: for the rest of a sequence, and for a digit after an Escape.
    const keys::Input::Clock::time_point late = t + pc::EscapeDigit::wait;
    drain(late);
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(input.timeleft(late), -1) << "nothing waits";
    return out;
}

std::vector<int> decodeall(const keys::KeyMap& map, const std::string& input) {
    std::vector<int> out;
    for (const Decoded& d : decodereads(map, {input})) {
        // A failed check does not stop the loop: the entry's key is still added.
        EXPECT_EQ(d.report.kind, keys::Report::none) << "an answer in " << printable(input);
        out.push_back(d.key);
    }
    return out;
}

std::string printable(const std::string& bytes) {
    const char hex[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that high bytes compare as 0x80 and up and index `hex` within range: 0xE9 gives
    // digits 14 and 9, "\xe9".
    for (unsigned char c : bytes) {
        if (c == 0x1B)
            out += "ESC";
        else if (c < 0x20 || c >= 0x7F)
            out += "\\x" + std::string{hex[c >> 4], hex[c & 15]};
        else
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace testing_support

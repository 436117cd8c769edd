#include "keysupport.h"

#include <gtest/gtest.h>

#include "platform/pc.h"

namespace testing_support {

std::vector<int> decodeall(const platform::keys::KeyMap& map, const std::string& input) {
    std::vector<int> out;
    std::size_t at = 0;
    while (at < input.size()) {
        auto* p = reinterpret_cast<const unsigned char*>(input.data()) + at;
        platform::keys::Decoded d = platform::keys::decode(map, p, input.size() - at, true);
        if (d.used == 0) d = platform::keys::decode(map, p, input.size() - at, false);
        EXPECT_GT(d.used, 0u) << printable(input.substr(at));
        if (d.used == 0) break;
        if (d.key != platform::key::none) out.push_back(d.key);
        at += d.used;
    }
    return out;
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1B)
            out += "ESC";
        else if (c < 0x20 || c >= 0x7F)
            out += "\\x" + std::to_string(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace testing_support

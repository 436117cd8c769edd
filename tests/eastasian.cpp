// Reading Unicode's EastAsianWidth.txt.

#include "eastasian.h"

#include <fstream>
#include <string>

namespace testing_support {

// Scans the file line by line and expands each matching entry into single code points, so callers
// can look characters up directly.
std::set<char32_t> ambiguouswidth() {
    std::set<char32_t> set;
    std::ifstream in("/usr/share/unicode/EastAsianWidth.txt");
    std::string line;
    while (std::getline(in, line)) {
        // "2550..2573;A     # So ..." or "00A1;A ..."
        const std::size_t semi = line.find(';');
        if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
        if (line.compare(semi + 1, 1, "A") != 0) continue;
        const std::string range = line.substr(0, semi);
        const std::size_t dots = range.find("..");
        // Without dots, `dots` is npos and substr takes the whole field, so "00A1" gives 0xA1 as
        // both first and last.
        const auto first = static_cast<char32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
        const auto last =
            dots == std::string::npos
                ? first
                : static_cast<char32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
        // The upper end is inclusive: 2550..2573 adds 36 characters.
        for (char32_t c = first; c <= last; ++c) set.insert(c);
    }
    return set;
}

} // namespace testing_support

#pragma once

// Test support: Unicode's own list of the characters of East Asian ambiguous width, which
// terminals set up for Chinese, Japanese or Korean draw two columns wide.

#include <set>

namespace testing_support {

// The characters EastAsianWidth.txt (Debian's unicode-data) calls ambiguous (A); empty
// where the file is not there.
std::set<char32_t> ambiguouswidth();

} // namespace testing_support

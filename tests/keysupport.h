#pragma once

// Test support for the key decoder.

#include <ostream>
#include <string>
#include <vector>

#include "terminal/keys.h"

namespace testing_support {

// What the decoder gave: a key press, or an answer of the terminal's.
struct Decoded {
    int key = pc::key::none;
    terminal::keys::Report report{};
    bool operator==(const Decoded&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Decoded& d);

// Decodes reads that follow each other as the terminal layer does, each before the wait
// for the end of a sequence runs out: keys and answers while complete, then what is left
// once no more bytes come. A read larger than the input buffer arrives in pieces.
std::vector<Decoded> decodereads(const terminal::keys::KeyMap& map,
                                 const std::vector<std::string>& reads);

// The keys of a whole burst of input in one read.
std::vector<int> decodeall(const terminal::keys::KeyMap& map, const std::string& input);

// Bytes as a person reads them: ESC, \xNN for other control and high bytes.
std::string printable(const std::string& bytes);

} // namespace testing_support

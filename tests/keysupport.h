#pragma once

// Test support for the key decoder.

#include <string>
#include <vector>

#include "platform/keys.h"

namespace testing_support {

// Decodes a whole burst of input as the terminal layer does: keys while complete, then
// what is left once no more bytes come.
std::vector<int> decodeall(const platform::keys::KeyMap& map, const std::string& input);

// Bytes as a person reads them: ESC, \xNN for other control and high bytes.
std::string printable(const std::string& bytes);

} // namespace testing_support

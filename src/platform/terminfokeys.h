#pragma once

// The keys of the terminal that setupterm chose.

#include "platform/keys.h"

namespace platform {

// The common sequences (see keys::commonkeys) and those the terminal's terminfo entry
// names for the keys the PC has. Precondition: setupterm has chosen a terminal.
keys::KeyMap terminalkeys(bool utf8);

} // namespace platform

#pragma once

// The key map of a terminal: the common sequences and those of its profile.

#include "terminal/keys.h"
#include "terminal/profile.h"

namespace terminal {

// The common sequences (see keys::commonkeys) and those the terminal's profile names for
// the keys the PC has; a UTF-8 character is one key where the profile's locale is UTF-8.
keys::KeyMap terminalkeys(const Profile& profile);

} // namespace terminal

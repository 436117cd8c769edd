#pragma once

// The Windows console's key events as the PC's key presses.

#include <windows.h>

namespace windows {

// The PC key (see pc::key) of one press of a key-down event, or pc::key::none for an event
// that is no key of the PC's: a key released, a key that types nothing the PC knows, a
// cursor or function key held with Ctrl, Shift or Alt, or a character typed with Alt.
int pckey(const KEY_EVENT_RECORD& event);

} // namespace windows

// Key events to PC keys: the keys that type no character by their virtual key code, the
// rest by the character typed, in code page 437.

#include "windows/keyboard.h"

#include "pc/codepage.h"
#include "pc/pc.h"

namespace windows {

namespace {

struct Named {
    WORD vk;
    unsigned char scan;
};

// The keys that type no character, and the PC's scan code of each. The console gives the
// numeric keypad's keys (with Num Lock off) the same codes as the grey keys, without
// ENHANCED_KEY, and the PC gives them the same scan codes: both are the key.
// clang-format off
constexpr Named named[] = {
    {VK_F1, pc::scan::f1},   {VK_F2, pc::scan::f2},   {VK_F3, pc::scan::f3},   {VK_F4, pc::scan::f4},
    {VK_F5, pc::scan::f5},   {VK_F6, pc::scan::f6},   {VK_F7, pc::scan::f7},   {VK_F8, pc::scan::f8},
    {VK_F9, pc::scan::f9},   {VK_F10, pc::scan::f10}, {VK_F11, pc::scan::f11}, {VK_F12, pc::scan::f12},
    {VK_HOME, pc::scan::home}, {VK_END, pc::scan::end},   {VK_UP, pc::scan::up},     {VK_DOWN, pc::scan::down},
    {VK_PRIOR, pc::scan::pgup}, {VK_NEXT, pc::scan::pgdn}, {VK_LEFT, pc::scan::left}, {VK_RIGHT, pc::scan::right},
    {VK_INSERT, pc::scan::ins}, {VK_DELETE, pc::scan::del},
};
// clang-format on

constexpr DWORD ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

// The code page 437 byte of a typed character: the controls and ASCII as they are, the
// rest by the glyph the PC shows for a byte.
int pcbyte(wchar_t c) { return c < 0x80 ? c : pc::cp437byte(static_cast<char32_t>(c)); }

} // namespace

int pckey(const KEY_EVENT_RECORD& event) {
    if (!event.bKeyDown) return pc::key::none;
    const DWORD held = event.dwControlKeyState;
    for (const Named& n : named)
        if (n.vk == event.wVirtualKeyCode)
            return held & (ctrl | alt | SHIFT_PRESSED) ? pc::key::none : pc::key::extended | n.scan;
    const wchar_t c = event.uChar.UnicodeChar;
    // Ctrl-2 (Ctrl-@) types a NUL, which the PC's keyboard gives as an extended key.
    if (c == 0 && event.wVirtualKeyCode == '2' && (held & ctrl) && !(held & alt))
        return pc::key::extended | pc::scan::ctrl2;
    if (c == 0) return pc::key::none; // Shift, Ctrl, Caps Lock, ... alone
    // Alt with a key is no key; Ctrl with Alt is AltGr, which types characters.
    if ((held & alt) && !(held & ctrl)) return pc::key::none;
    // A character beyond the first 65536 comes in two halves: one key, of no glyph the PC has.
    if (c >= 0xD800 && c <= 0xDBFF) return '?';
    if (c >= 0xDC00 && c <= 0xDFFF) return pc::key::none;
    return pcbyte(c);
}

} // namespace windows

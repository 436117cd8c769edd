// The Windows console's key events as PC keys, case by case.

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>

#include "pc/pc.h"
#include "windows/keyboard.h"

using namespace pc::scan;

namespace {

// Marks a scan code as an extended key, the form expected for keys that type no character.
constexpr int ext(unsigned char scan) { return pc::key::extended | scan; }
// Expected where an event must be ignored, which differs from '?', the answer for a character that
// code page 437 lacks.
constexpr int none = pc::key::none;

} // namespace

struct KeyCase {
    // Used as the printed parameter, the failure message and the source of the test's name, so it
    // must stay unique once punctuation becomes underscores.
    const char* what;
    // Zero in the rows that are tested by their character alone.
    WORD vk;
    // One UTF-16 unit, so a character past U+FFFF takes two events: the first half is expected to
    // give '?' and the second nothing, one '?' in all.
    wchar_t ch;
    DWORD held; // dwControlKeyState
    int pc;     // the key expected
    // Last and defaulted, so that only the rows for released keys need to give it.
    bool down = true;
};

namespace {

// Shares dwControlKeyState with the Ctrl, Shift and Alt bits but is no modifier: Home must give
// the same key with it or without it.
constexpr DWORD enhanced = ENHANCED_KEY;
// A lock state in that same word, which must not suppress a key as a held Alt does.
constexpr DWORD numlock = NUMLOCK_ON;

// clang-format off
const KeyCase cases[] = {
    // The ten keys, the grey ones (ENHANCED_KEY) and the keypad's with Num Lock off.
    {"F1", VK_F1, 0, 0, ext(f1)},
    {"F5", VK_F5, 0, 0, ext(f5)},
    {"F6", VK_F6, 0, 0, ext(f6)},
    {"F10", VK_F10, 0, 0, ext(f10)},
    {"Home", VK_HOME, 0, enhanced, ext(home)},
    {"End", VK_END, 0, enhanced, ext(end)},
    {"Up", VK_UP, 0, enhanced, ext(up)},
    {"Down", VK_DOWN, 0, enhanced, ext(down)},
    {"PgUp", VK_PRIOR, 0, enhanced, ext(pgup)},
    {"PgDn", VK_NEXT, 0, enhanced, ext(pgdn)},
    {"keypad Home", VK_HOME, 0, 0, ext(home)},
    {"keypad End", VK_END, 0, 0, ext(end)},
    {"keypad Up", VK_UP, 0, 0, ext(up)},
    {"keypad Down", VK_DOWN, 0, 0, ext(down)},
    {"keypad PgUp", VK_PRIOR, 0, 0, ext(pgup)},
    {"keypad PgDn", VK_NEXT, 0, 0, ext(pgdn)},
    // The other keys the PC gives scan codes for.
    {"F2", VK_F2, 0, 0, ext(f2)},
    {"F9", VK_F9, 0, 0, ext(f9)},
    {"F11", VK_F11, 0, 0, ext(f11)},
    {"F12", VK_F12, 0, 0, ext(f12)},
    {"Left", VK_LEFT, 0, enhanced, ext(left)},
    {"Right", VK_RIGHT, 0, enhanced, ext(right)},
    {"Insert", VK_INSERT, 0, enhanced, ext(ins)},
    {"Delete", VK_DELETE, 0, enhanced, ext(del)},
    {"Ctrl-2", '2', 0, LEFT_CTRL_PRESSED, ext(ctrl2)},
    // With Ctrl, Shift or Alt held: no key, as on a terminal.
    {"Shift-F5", VK_F5, 0, SHIFT_PRESSED, none},
    {"Ctrl-Up", VK_UP, 0, enhanced | LEFT_CTRL_PRESSED, none},
    {"right Ctrl-Home", VK_HOME, 0, enhanced | RIGHT_CTRL_PRESSED, none},
    {"Alt-PgDn", VK_NEXT, 0, enhanced | LEFT_ALT_PRESSED, none},
    {"AltGr-F10", VK_F10, 0, LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED, none},
    {"Alt-x", 'X', L'x', LEFT_ALT_PRESSED, none},
    // Released keys, and keys that type nothing.
    {"F1 released", VK_F1, 0, 0, none, false},
    {"a released", 'A', L'a', 0, none, false},
    {"Shift", VK_SHIFT, 0, SHIFT_PRESSED, none},
    {"Ctrl", VK_CONTROL, 0, LEFT_CTRL_PRESSED, none},
    // Typed characters, in code page 437.
    {"a", 'A', L'a', 0, 'a'},
    {"Shift-a", 'A', L'A', SHIFT_PRESSED, 'A'},
    {"space", VK_SPACE, L' ', 0, ' '},
    {"Enter", VK_RETURN, L'\r', 0, '\r'},
    {"Escape", VK_ESCAPE, 0x1B, 0, 0x1B},
    {"Ctrl-C", 'C', 0x03, LEFT_CTRL_PRESSED, 0x03},
    {"keypad 8, Num Lock on", VK_NUMPAD8, L'8', numlock, '8'},
    {"AltGr-@", 'Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED, '@'},
    {"e acute", 0, 0x00E9, 0, 0x82},
    {"light shade", 0, 0x2591, 0, 0xB0},
    {"no-break space", 0, 0x00A0, 0, 0xFF},
    {"house", 0, 0x2302, 0, 0x7F},
    {"white smiling face", 0, 0x263A, 0, 0x01},
    {"euro sign, none in code page 437", 0, 0x20AC, 0, '?'},
    {"first half of a character past U+FFFF", 0, 0xD83D, 0, '?'},
    {"second half", 0, 0xDE00, 0, none},
};
// clang-format on

} // namespace

// Has to stay in the namespace of KeyCase, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class KeyEvents : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEvents, GiveThePcsKey) {
    const KeyCase& c = GetParam();
    // Zeroed first, so the fields no case sets, such as the virtual scan code, are 0 and the
    // expected key cannot depend on them.
    KEY_EVENT_RECORD e{};
    e.bKeyDown = c.down ? TRUE : FALSE;
    e.wRepeatCount = 1;
    e.wVirtualKeyCode = c.vk;
    e.uChar.UnicodeChar = c.ch;
    e.dwControlKeyState = c.held;
    char want[16];
    // Hexadecimal shows the flag and the scan code apart; a 32-bit value needs at most 11 bytes
    // with its terminator.
    std::snprintf(want, sizeof want, "%#x", static_cast<unsigned>(c.pc));
    EXPECT_EQ(windows::pckey(e), c.pc) << c.what << ": want " << want;
}

INSTANTIATE_TEST_SUITE_P(Table, KeyEvents, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "right
                             // Ctrl-Home" becomes "right_Ctrl_Home".
                             std::string n;
                             // The cast below matters because isalnum is undefined for negative
                             // char values other than EOF.
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

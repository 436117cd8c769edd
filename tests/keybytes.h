#pragma once

// What each common terminal type sends for the viewer's keys, written out once for the
// tests of the key decoder and of the keys end to end.

#include <string_view>

namespace testing_support {

// The ten keys of the viewer as a terminal type sends them: the cursor keys (and on some,
// Home and End) in normal and in application cursor-key mode.
struct KeyBytes {
    const char* term;
    const char *f1, *f5, *f6, *f10, *pgup, *pgdn;
    const char *home[2], *end[2], *up[2], *down[2];
};

// clang-format off
inline constexpr KeyBytes keybytes[] = {
    {"xterm-256color", "\x1bOP",   "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[H", "\x1bOH"}, {"\x1b[F", "\x1bOF"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    {"xterm",          "\x1bOP",   "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[H", "\x1bOH"}, {"\x1b[F", "\x1bOF"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    {"tmux-256color",  "\x1bOP",   "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[1~", "\x1b[1~"}, {"\x1b[4~", "\x1b[4~"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    {"screen",         "\x1bOP",   "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[1~", "\x1b[1~"}, {"\x1b[4~", "\x1b[4~"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    {"linux",          "\x1b[[A",  "\x1b[[E",  "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[1~", "\x1b[1~"}, {"\x1b[4~", "\x1b[4~"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    {"rxvt-unicode",   "\x1b[11~", "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[7~", "\x1b[7~"}, {"\x1b[8~", "\x1b[8~"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    {"putty",          "\x1b[11~", "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[1~", "\x1b[1~"}, {"\x1b[4~", "\x1b[4~"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
    // A VT220's F1-F4 are PF1-PF4, Home and End its Find and Select; its F5 is local, and
    // emulators send the xterm sequence for it.
    {"vt220",          "\x1bOP",   "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[5~", "\x1b[6~",
     {"\x1b[1~", "\x1b[1~"}, {"\x1b[4~", "\x1b[4~"}, {"\x1b[A", "\x1bOA"}, {"\x1b[B", "\x1bOB"}},
};
// clang-format on

// The keys of terminal type `term`, which the table must hold.
constexpr const KeyBytes& keysof(std::string_view term) {
    for (const KeyBytes& k : keybytes)
        if (term == k.term) return k;
    return keybytes[0]; // not reached for the types of the table
}

} // namespace testing_support

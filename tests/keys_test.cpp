#include <gtest/gtest.h>

#include <string>

#include "keysupport.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace keys = platform::keys;
namespace key = platform::key;
using keys::scan::down;

using testing_support::decodeall;
using testing_support::printable;

namespace {

int x(unsigned char scan) { return key::extended | scan; }

} // namespace

TEST(Keys, TerminalSequences) {
    struct Case {
        std::string input;
        std::vector<int> keys;
    };
    namespace s = keys::scan;
    const Case cases[] = {
        // xterm, normal and application cursor keys
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {x(s::up), x(s::down), x(s::right), x(s::left)}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {x(s::up), x(s::down), x(s::right), x(s::left)}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", {x(s::home), x(s::end), x(s::home), x(s::end)}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {x(s::pgup), x(s::pgdn), x(s::ins), x(s::del)}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {x(s::f1), x(s::f2), x(s::f3), x(s::f4)}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {x(s::f5), x(s::f6), x(s::f7), x(s::f8), x(s::f9), x(s::f10), x(s::f11), x(s::f12)}},
        // vt220, rxvt, putty, screen: editing keypad and F1-F4
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {x(s::home), x(s::end), x(s::home), x(s::end)}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {x(s::f1), x(s::f2), x(s::f3), x(s::f4)}},
        // linux console F1-F5
        {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {x(s::f1), x(s::f2), x(s::f3), x(s::f4), x(s::f5)}},
        // ordinary bytes stay ordinary, Ctrl keys included
        {"aD\x03\x1a\x13\x11\x1c\r\x7f", {'a', 'D', 3, 0x1a, 0x13, 0x11, 0x1c, '\r', 0x7f}},
        // a NUL (Ctrl-@) is never an ordinary 0
        {std::string("\0", 1), {x(s::ctrl2)}},
        // a lone Escape, and Escape before a key
        {"\x1b", {0x1b}},
        // modified keys are no key at all, never a wrong one
        {"\x1b[1;5D\x1b[15;2~\x1b[1;2A\x1bO2P", {}},
        // Alt-x, Alt-Up
        {"\x1bx\x1b\x1b[A", {}},
        // an unknown CSI sequence is swallowed whole
        {"\x1b[200~q", {'q'}},
        // UTF-8 characters are one key each, as their PC byte
        {"\xc3\xa9\xe2\x95\x90\xe2\x82\xac", {0x82, 0xCD, '?'}},
    };
    const keys::KeyMap map = keys::commonkeys(true);
    for (const Case& c : cases) EXPECT_EQ(decodeall(map, c.input), c.keys) << printable(c.input);
}

TEST(Keys, WaitsForTheRestOfASequence) {
    const keys::KeyMap map = keys::commonkeys(true);
    const std::string parts[] = {"\x1b", "\x1b[", "\x1b[2", "\x1b[21", "\x1bO", "\xe2\x95"};
    for (const std::string& p : parts) {
        auto* b = reinterpret_cast<const unsigned char*>(p.data());
        EXPECT_EQ(keys::decode(map, b, p.size(), true).used, 0u) << printable(p);
    }
}

TEST(Keys, TerminfoSequencesAddedButNeverPlainBytes) {
    keys::KeyMap map = keys::commonkeys(false);
    keys::addkey(map, "\x1b[V", keys::scan::pgup); // a terminal's own PgUp
    keys::addkey(map, "\x0b", keys::scan::up);     // a single byte: refused
    keys::addkey(map, nullptr, keys::scan::down);
    EXPECT_EQ(decodeall(map, "\x1b[V\x0b"), (std::vector<int>{x(keys::scan::pgup), 0x0b}));
    // Without UTF-8 every byte is a key of its own.
    EXPECT_EQ(decodeall(map, "\xc3\xa9"), (std::vector<int>{0xc3, 0xa9}));
}

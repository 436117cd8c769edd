#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "keysupport.h"
#include "pc/escapedigit.h"
#include "pc/pc.h"
#include "terminal/keys.h"

namespace keys = terminal::keys;
namespace key = pc::key;
using keys::scan::down;

using testing_support::decodeall;
using testing_support::decodereads;
using testing_support::printable;
using namespace std::chrono_literals;
using Report = keys::Report;
using Item = testing_support::Decoded;

namespace {

int x(unsigned char scan) { return key::extended | scan; }

Item k(int key) { return {key, {}}; }
Item r(Report::Kind kind, int first = 0, int second = 0) {
    return {key::none, {kind, first, second}};
}

std::string joined(const std::vector<std::string>& reads) {
    std::string all;
    for (const std::string& read : reads) all += (all.empty() ? "" : " | ") + printable(read);
    return all;
}

// An Input fed by hand, at times the test chooses.
struct Feed {
    keys::KeyMap map = keys::commonkeys(true);
    keys::Input input{50ms};
    keys::Input::Clock::time_point start{};

    void add(const std::string& bytes, std::chrono::milliseconds at) {
        const std::span<unsigned char> room = input.room();
        ASSERT_LE(bytes.size(), room.size());
        std::memcpy(room.data(), bytes.data(), bytes.size());
        input.added(bytes.size(), start + at);
    }
    // The keys and answers decoded at time `at`, until nothing is left to take.
    std::vector<Item> take(std::chrono::milliseconds at) {
        std::vector<Item> out;
        for (;;) {
            const keys::Decoded d = input.next(map, start + at);
            if (d.key == key::none && d.report.kind == Report::none) return out;
            out.push_back({d.key, d.report});
        }
    }
};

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
        // Alt with a digit, where it is sent as Escape and the digit, is a function key
        {"\x1b"
         "1\x1b"
         "5\x1b"
         "6\x1b"
         "9\x1b"
         "0",
         {x(s::f1), x(s::f5), x(s::f6), x(s::f9), x(s::f10)}},
        {"\x1b\x1b"
         "0",
         {0x1b, x(s::f10)}},
        // an unknown CSI sequence is swallowed whole
        {"\x1b[199~q", {'q'}},
        // UTF-8 characters are one key each, as their PC byte
        {"\xc3\xa9\xe2\x95\x90\xe2\x82\xac", {0x82, 0xCD, '?'}},
    };
    const keys::KeyMap map = keys::commonkeys(true);
    for (const Case& c : cases) EXPECT_EQ(decodeall(map, c.input), c.keys) << printable(c.input);
}

TEST(Keys, WaitsForTheRestOfASequence) {
    const keys::KeyMap map = keys::commonkeys(true);
    const std::string parts[] = {"\x1b",    "\x1b[",    "\x1b[2",         "\x1b[21",
                                 "\x1bO",   "\xe2\x95", "\x1b\x1b",       "\x1b\x1b[1",
                                 "\x1b[?6", "\x1bP",    "\x1bP>|XTerm(3", "\x1bP>|XTerm(390)\x1b"};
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

// A terminal's own sequences are found beside the common ones whatever their length: of two
// bytes (VT52's cursor keys), of the same third byte as common ones, one that begins a longer
// one, and in whatever pieces they are read.
TEST(Keys, TerminfoSequencesOfAnyLength) {
    keys::KeyMap map = keys::commonkeys(false);
    namespace s = keys::scan;
    const std::string up = std::string("\x1b") + 'A', down = std::string("\x1b") + 'B';
    keys::addkey(map, up.c_str(), s::up);
    keys::addkey(map, down.c_str(), s::down);
    keys::addkey(map, "\x1b[2", s::f11);    // begins the common Insert, ESC [ 2 ~
    keys::addkey(map, "\x1b[1;5B", s::end); // a modified key of the terminal's own
    struct Case {
        std::vector<std::string> reads;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {{up + "\x1b[A" + down + "\x1bOB"}, {x(s::up), x(s::up), x(s::down), x(s::down)}},
        {{"\x1b", "A", "\x1b", "B"}, {x(s::up), x(s::down)}},
        {{up + "x"}, {x(s::up), 'x'}},
        {{"\x1b[2~\x1b[2x"}, {x(s::ins), x(s::f11), 'x'}},
        {{"\x1b[2", "~"}, {x(s::ins)}},
        {{"\x1b[2"}, {x(s::f11)}},
        {{"\x1b[1;5B\x1b[1;5A"}, {x(s::end)}},
        {{"\x1b[1;", "5B"}, {x(s::end)}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (const Item& d : decodereads(map, c.reads)) got.push_back(d.key);
        EXPECT_EQ(got, c.keys) << joined(c.reads);
    }
}

// A read that begins with a sequence of the map, the usual read of a key pressed or held,
// gives what the same bytes give read one at a time: for each key of the map, the common ones
// and a terminal's own, those that begin longer ones or look like answers among them; alone,
// after a key, after an Escape held, and inside a paste; followed by nothing, a byte, an
// answer, a key or an Escape.
TEST(Keys, AKeyReadWholeGivesWhatItsBytesGive) {
    keys::KeyMap map = keys::commonkeys(true);
    namespace s = keys::scan;
    keys::addkey(map, "\x1b[2", s::f11);    // begins the common Insert, ESC [ 2 ~
    keys::addkey(map, "\x1bOBx", s::f12);   // begins with the common Down
    keys::addkey(map, "\x1b[0n", s::f9);    // the device status answer
    keys::addkey(map, "\x1b[1;5B", s::end); // a modified key of the terminal's own
    keys::addkey(map, "\x1bZ", s::f8);      // of two bytes
    keys::addkey(map, "\x1b[A", s::f7);     // a common one, given another key
    const std::vector<std::vector<std::string>> befores = {{}, {"a"}, {"\x1b"}, {"\x1b[200~"}};
    const std::string afters[] = {"", "x", "~", "\x1b[0n", "\x1bOB", "\x1bZ", "\x1b"};
    for (const keys::Sequence& q : map.sequences) {
        for (const std::vector<std::string>& before : befores) {
            for (const std::string& after : afters) {
                std::vector<std::string> whole = before, split = before;
                whole.push_back(q.bytes + after);
                for (char c : q.bytes + after) split.emplace_back(1, c);
                EXPECT_EQ(decodereads(map, whole), decodereads(map, split)) << joined(whole);
            }
        }
    }
}

// A terminal writes each key and each answer whole, one after the other, but the reads may
// cut them anywhere. A lone Escape key is a key of its own before an answer, never Alt with
// it; the answer comes first, since the Escape waits its second for a digit. An answer inside the
// bytes of a key does not come from the terminal itself; should it come (two writers), the answer
// is still taken whole and the broken key gives no extended key, only the ordinary bytes of its
// tail.
TEST(Keys, AnswersAreNeverKeysAndKeysNeverAnswers) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<Item> decoded;
    };
    namespace s = keys::scan;
    const std::string xtermattributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"; // 38 bytes
    const Case cases[] = {
        // device status, whole and split at each byte
        {{"\x1b[0n"}, {r(Report::status, 0)}},
        {{"\x1b[3n"}, {r(Report::status, 3)}},
        {{"\x1b", "[0n"}, {r(Report::status, 0)}},
        {{"\x1b[", "0n"}, {r(Report::status, 0)}},
        {{"\x1b[0", "n"}, {r(Report::status, 0)}},
        // between keys, and split inside the answer and inside the keys
        {{"\x1b[A\x1b[0n\x1b[B"}, {k(x(s::up)), r(Report::status, 0), k(x(s::down))}},
        {{"\x1b[A\x1b[", "0n\x1b", "[B"}, {k(x(s::up)), r(Report::status, 0), k(x(s::down))}},
        {{"j\x1b[0", "nk"}, {k('j'), r(Report::status, 0), k('k')}},
        // a lone Escape key just before an answer: the answer, then the key once its second
        // for a digit has passed
        {{"\x1b\x1b[0n"}, {r(Report::status, 0), k(0x1b)}},
        {{"\x1b", "\x1b[0n"}, {r(Report::status, 0), k(0x1b)}},
        {{"\x1b\x1b", "[0n"}, {r(Report::status, 0), k(0x1b)}},
        {{"\x1b\x1b[12;40R"}, {r(Report::position, 12, 40), k(0x1b)}},
        // cursor position from row 2 on; row 1 is a modified F3 (Shift-F3, Ctrl-F3), no key
        {{"\x1b[12;40R"}, {r(Report::position, 12, 40)}},
        {{"\x1b[2;1R"}, {r(Report::position, 2, 1)}},
        {{"\x1b[25;", "80R"}, {r(Report::position, 25, 80)}},
        {{"\x1b[1;2R\x1b[1;5R\x1b[1;1R"}, {}},
        {{"\x1b\x1b[1;2R"}, {}}, // Alt-Shift-F3
        {{"\x1b[1;2", "R\x1bOR"}, {k(x(s::f3))}},
        // device attributes, longer than any key; the terminal's name and version
        {{xtermattributes}, {r(Report::attributes, 64, 1)}},
        {{xtermattributes.substr(0, 20), xtermattributes.substr(20)},
         {r(Report::attributes, 64, 1)}},
        {{"\x1b[?1;2c\x1b[>41;390;0c"},
         {r(Report::attributes, 1, 2), r(Report::secondary, 41, 390)}},
        {{"\x1bP>|XTerm(390)\x1b\\q"}, {r(Report::version), k('q')}},
        {{"\x1bP", ">|XTerm(3", "90)\x1b", "\\"}, {r(Report::version)}},
        {{"\x1bP>|tmux 3.3a\x1b\\\x1b[0n"}, {r(Report::version), r(Report::status, 0)}},
        // Alt-P is still no key, and a broken version string no answer
        {{"\x1bP"}, {}},
        {{"\x1bPq"}, {k('q')}},
        {{"\x1bP>|XTerm\x1b[B"}, {k(x(s::down))}},
        // what only looks like an answer: a query, a status of no answer, keys
        {{"\x1b[5n\x1b[6n\x1b[n\x1b[?0n\x1b[c\x1b[1;2;3R"}, {}},
        {{"\x1b[2~\x1b[3~"}, {k(x(s::ins)), k(x(s::del))}},
        // an answer inside a key's bytes: the answer, and only the key's tail
        {{"\x1b[", "\x1b[0n", "A"}, {r(Report::status, 0), k('A')}},
        {{"\x1b", "\x1b[0n", "[A"}, {r(Report::status, 0), k(0x1b), k('['), k('A')}},
    };
    const keys::KeyMap map = keys::commonkeys(true);
    for (const Case& c : cases) EXPECT_EQ(decodereads(map, c.reads), c.decoded) << joined(c.reads);
}

// However the input floods, each byte costs a bounded amount of work and memory: no Escape
// makes the decoder go deeper, and no sequence is held longer than a real one can be.
TEST(Keys, BoundedWorkOnFloods) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<int> keys;
    };
    namespace s = keys::scan;
    const std::string digits40(40, '1');
    const std::size_t mb = 1 << 20;
    std::vector<int> escapes(mb, 0x1b);
    const Case cases[] = {
        {"only one Escape is Alt", "\x1b\x1b\x1b", {0x1b, 0x1b, 0x1b}},
        {"Escape, then Alt-Up", "\x1b\x1b\x1b[A\x1b[B", {0x1b, x(s::down)}},
        {"Escape, then Alt-x", "\x1b\x1bx", {0x1b}},
        {"a 40-byte CSI dropped whole", "\x1b[" + digits40 + "Aq", {'q'}},
        {"a 40-byte CSI broken by a key", "\x1b[" + digits40 + "\x1b[B", {x(s::down)}},
        {"Alt with a 40-byte CSI", "\x1b\x1b[" + digits40 + "~q", {'q'}},
        {"a 200-byte answer dropped whole", "\x1b[?" + std::string(200, '1') + "cq", {'q'}},
        {"a 200-byte version dropped", "\x1bP>|" + std::string(200, 'x') + "\x1b\\q", {'q'}},
        {"1 MB of Escape", std::string(mb, '\x1b'), escapes},
        {"ESC [ and 1 MB of digits", "\x1b[" + std::string(mb, '7') + "\x1b[B", {x(s::down)}},
        {"300 KB of ESC O",
         [] {
             std::string o;
             for (int i = 0; i < 150000; ++i) o += "\x1bO";
             return o + "\x1b[A";
         }(),
         {x(s::up)}},
        {"1 MB of Alt-x",
         [] {
             std::string alt;
             for (int i = 0; i < (1 << 19); ++i) alt += "\x1bx";
             return alt + "q";
         }(),
         {'q'}},
    };
    const keys::KeyMap map = keys::commonkeys(true);
    for (const Case& c : cases) EXPECT_TRUE(decodeall(map, c.input) == c.keys) << c.what;
}

// The wait for the rest of a sequence runs from the read that brought its latest byte: on
// a slow line a key or an answer comes a byte at a time.
TEST(Keys, WaitRunsFromTheLatestByteOfASequence) {
    {
        Feed feed;
        feed.add("\x1b", 0ms);
        EXPECT_TRUE(feed.take(0ms).empty());
        EXPECT_EQ(feed.input.timeleft(feed.start), 50);
        feed.add("\x1b", 30ms);
        EXPECT_TRUE(feed.take(30ms).empty()) << "ESC ESC may still become Alt-Up";
        EXPECT_EQ(feed.input.timeleft(feed.start + 30ms), 50) << "50 from the last read";
        EXPECT_TRUE(feed.take(79ms).empty());
        EXPECT_EQ(feed.take(80ms), std::vector<Item>{k(0x1b)}) << "each alone: the first";
        EXPECT_EQ(feed.input.timeleft(feed.start + 80ms), 950) << "the second waits for a digit";
        EXPECT_EQ(feed.take(1030ms), std::vector<Item>{k(0x1b)}) << "each alone: the second";
        EXPECT_EQ(feed.input.timeleft(feed.start + 1030ms), -1);
    }
    {
        Feed feed; // a lone Escape, and an answer that comes in two reads
        feed.add("\x1b", 0ms);
        EXPECT_TRUE(feed.take(0ms).empty());
        feed.add("\x1b[", 30ms);
        EXPECT_TRUE(feed.take(50ms).empty());
        feed.add("0n", 60ms);
        EXPECT_EQ(feed.take(60ms), std::vector<Item>{r(Report::status, 0)});
        EXPECT_TRUE(feed.take(1059ms).empty()) << "the Escape waits its second for a digit";
        EXPECT_EQ(feed.take(1060ms), std::vector<Item>{k(0x1b)});
    }
    // At 300 baud (33 ms a byte) and 1200 baud (8 ms a byte) the keys and the start-up
    // answers come whole.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Item> items;
    } slow[] = {
        {"Down", "\x1b[B", {k(x(keys::scan::down))}},
        {"F10", "\x1b[21~", {k(x(keys::scan::f10))}},
        {"the position", "\x1b[2;4R", {r(Report::position, 2, 4)}},
        {"the identity", "\x1b[>41;380;0c", {r(Report::secondary, 41, 380)}},
        {"an Escape alone", "\x1b", {k(0x1b)}},
    };
    for (const auto& c : slow)
        for (const int gap : {33, 8}) {
            Feed feed;
            std::vector<Item> got;
            for (std::size_t i = 0; i < c.bytes.size(); ++i) {
                const auto at = std::chrono::milliseconds(gap * static_cast<int>(i));
                feed.add(c.bytes.substr(i, 1), at);
                for (const Item& item : feed.take(at)) got.push_back(item);
            }
            const auto end = std::chrono::milliseconds(gap * static_cast<int>(c.bytes.size()) + 50);
            for (const Item& item : feed.take(end)) got.push_back(item);
            for (const Item& item : feed.take(end + pc::EscapeDigit::wait)) got.push_back(item);
            EXPECT_EQ(got, c.items) << c.what << ", a byte every " << gap << " ms";
        }
    {
        Feed feed; // the wait starts again with the next sequence's first byte
        feed.add("\x1b[A\x1b[", 0ms);
        EXPECT_EQ(feed.take(0ms), std::vector<Item>{k(x(keys::scan::up))});
        feed.add("2", 40ms);
        feed.add("1~", 45ms);
        EXPECT_EQ(feed.take(45ms), std::vector<Item>{k(x(keys::scan::f10))});
        feed.add("\x1b[", 100ms);
        EXPECT_TRUE(feed.take(120ms).empty());
        EXPECT_EQ(feed.input.timeleft(feed.start + 120ms), 30);
        EXPECT_TRUE(feed.take(150ms).empty()) << "taken as it is: no key";
        EXPECT_TRUE(feed.input.empty());
    }
    {
        Feed feed; // an overlong sequence is dropped while it comes, and no longer
        feed.add("\x1b[" + std::string(40, '1'), 0ms);
        EXPECT_TRUE(feed.take(0ms).empty());
        feed.add("2;3", 40ms);
        EXPECT_TRUE(feed.take(40ms).empty());
        EXPECT_EQ(feed.input.timeleft(feed.start + 40ms), 50) << "from the last read";
        EXPECT_TRUE(feed.take(90ms).empty());
        feed.add("A", 100ms);
        EXPECT_EQ(feed.take(100ms), std::vector<Item>{k('A')}) << "a key of its own by now";
    }
}

// Escape pressed, then a digit within a second: the function key alone, wherever the digit
// falls in the reads; a key other than a digit, or a digit too late, is itself, after the
// Escape. An answer between is no key.
TEST(Keys, EscapeThenADigitWithinASecondIsAFunctionKey) {
    namespace s = keys::scan;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::chrono::milliseconds>> reads;
        std::vector<Item> decoded;
    };
    const Case cases[] = {
        {"Escape, 0", {{"\x1b", 0ms}, {"0", 900ms}}, {k(x(s::f10))}},
        {"Escape, 1", {{"\x1b", 0ms}, {"1", 300ms}}, {k(x(s::f1))}},
        {"Escape, 9 in one read", {{"\x1b\x39", 0ms}}, {k(x(s::f9))}},
        {"a second and a bit later", {{"\x1b", 0ms}, {"1", 1100ms}}, {k(0x1b), k('1')}},
        {"a letter between",
         {{"\x1b", 0ms}, {"x", 100ms}, {"5", 200ms}},
         {k(0x1b), k('x'), k('5')}},
        {"a key of no PC key between",
         {{"\x1b", 0ms}, {"\x1b[1;5D", 100ms}, {"5", 200ms}},
         {k(0x1b), k('5')}},
        {"a key after the function key is itself",
         {{"\x1b", 0ms}, {"6", 100ms}, {"6", 200ms}},
         {k(x(s::f6)), k('6')}},
        {"an answer between does not count",
         {{"\x1b", 0ms}, {"\x1b[0n", 80ms}, {"0", 200ms}},
         {r(Report::status, 0), k(x(s::f10))}},
        {"two Escapes, then the digit",
         {{"\x1b", 0ms}, {"\x1b", 100ms}, {"2", 400ms}},
         {k(0x1b), k(x(s::f2))}},
        {"a digit, then Escape alone", {{"7", 0ms}, {"\x1b", 100ms}}, {k('7'), k(0x1b)}},
    };
    for (const Case& c : cases) {
        Feed feed;
        std::vector<Item> got;
        for (const auto& [bytes, at] : c.reads) {
            feed.add(bytes, at);
            for (const Item& i : feed.take(at + 60ms)) got.push_back(i);
        }
        const auto last = c.reads.back().second + 60ms + pc::EscapeDigit::wait;
        for (const Item& i : feed.take(last)) got.push_back(i);
        EXPECT_EQ(got, c.decoded) << c.what;
    }
}

// A lone Escape is the Escape key only once its second for a digit has passed: poll is told
// when that is.
TEST(Keys, ALoneEscapeStandsOnceItsSecondHasPassed) {
    Feed feed;
    feed.add("\x1b", 0ms);
    EXPECT_TRUE(feed.take(60ms).empty());
    EXPECT_EQ(feed.input.timeleft(feed.start + 60ms), 940);
    EXPECT_TRUE(feed.take(999ms).empty());
    EXPECT_EQ(feed.take(1000ms), std::vector<Item>{k(0x1b)});
    EXPECT_EQ(feed.input.timeleft(feed.start + 1000ms), -1);
}

// A bracketed paste is no key, whatever it spells and wherever the reads cut it; what only
// looks like an answer inside it is none either, but for the device status, which a
// terminal may write between two pieces of a paste.
TEST(Keys, APasteIsNoKey) {
    const std::string begin = "\x1b[200~", end = "\x1b[201~";
    const std::string pasted[] = {
        "\x1b[21~", // F10
        "\x1b"
        "0",                      // Escape 0
        "\x1b[6~\x1b[6~\x1b[6~",  // three PgDn
        "\x1bOP\x1b[11~",         // F1
        "hello\r",                // text
        "\x1b",                   // a lone Escape at the end
        "\x1b[2;4R\x1b[>41;1;0c", // a position report and device attributes
    };
    const keys::KeyMap map = keys::commonkeys(true);
    for (const std::string& p : pasted) {
        const std::string all = begin + p + end + "x";
        for (std::size_t cut = 0; cut <= all.size(); ++cut) {
            const std::vector<std::string> reads =
                cut == 0 ? std::vector<std::string>{all}
                         : std::vector<std::string>{all.substr(0, cut), all.substr(cut)};
            EXPECT_EQ(decodereads(map, reads), std::vector<Item>{k('x')}) << joined(reads);
        }
    }
    Feed feed;
    feed.add(begin + "\x1b[2;4R\x1b[>41;1;0c\x1b[0n\x1b[B" + end + "\x1b[0n", 0ms);
    EXPECT_EQ(feed.take(0ms), (std::vector<Item>{r(Report::status, 0), r(Report::status, 0)}))
        << "the device status inside and after the paste";
    feed.add(begin + "\x1b[2;4", 10ms);
    feed.add("R" + end + "\x1b[2;4R", 20ms);
    EXPECT_EQ(feed.take(20ms), (std::vector<Item>{r(Report::position, 2, 4)}))
        << "a paste that ends in another read";
}

// A paste parts an Escape from the digit after it; a paste whose end was lost is over once
// nothing has come for a second.
TEST(Keys, APasteEndsAnEscapeAndALostEndTrapsNoOne) {
    {
        Feed feed;
        feed.add("\x1b", 0ms);
        EXPECT_TRUE(feed.take(60ms).empty());
        feed.add("\x1b[200~abc\x1b[201~", 100ms);
        EXPECT_EQ(feed.take(100ms), std::vector<Item>{k(0x1b)});
        feed.add("1", 200ms);
        EXPECT_EQ(feed.take(200ms), std::vector<Item>{k('1')});
    }
    {
        Feed feed;
        feed.add("\x1b[200~abc", 0ms);
        feed.add("\x1b[21~", 900ms);
        EXPECT_TRUE(feed.take(900ms).empty()) << "still pasted";
        feed.add("\x1b[21~", 1900ms);
        EXPECT_EQ(feed.take(1900ms), std::vector<Item>{k(x(keys::scan::f10))}) << "a key again";
    }
}

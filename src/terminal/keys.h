#pragma once

// Turning the bytes a terminal sends into PC key presses, and into the terminal's answers
// to the questions the viewer asks it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/escapedigit.h"
#include "pc/pc.h"

namespace terminal::keys {

namespace scan = pc::scan;

// No key's sequence is longer; a longer one is dropped as no key. The table's longest is 5
// bytes ("\x1b[21~"), modified keys' 11 ("\x1b[27;5;127~", xterm's modifyOtherKeys).
constexpr std::size_t longestkey = 32;
// Nor is any answer a terminal gives to the questions asked of it: the longest measured is
// xterm 379's device attributes, 35 bytes ("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"), a
// name and version 16 ("\x1bP>|XTerm(379)\x1b\\"); this leaves room for longer lists.
constexpr std::size_t longestanswer = 128;

struct Sequence {
    std::string bytes;
    unsigned char scan;
    // Read on their own, these bytes are this key and nothing else: no longer sequence of the
    // map begins with them, nor are they an answer (worked out by `decode` at indexing). Then
    // whatever follows them, they are this key.
    bool whole = false;
};

// The sequences in the order of their third byte, the two-byte ones first: bytes read are
// compared only with the two-byte ones and those of their own third byte, a few of the map.
// sequences[from[0], from[1]) are the two-byte ones, sequences[from[b + 1], from[b + 2])
// those whose third byte is b. Bytes read that begin with a whole key, as those of a key
// pressed do, are looked up in their bucket alone (see Input::next).
struct KeyMap {
    std::vector<Sequence> sequences;
    std::array<std::uint16_t, 258> from{};
    bool utf8 = false; // a UTF-8 character is one key press
};

// The sequences of the common terminal types (xterm, vt220, linux console, rxvt, ...),
// in both cursor-key modes.
KeyMap commonkeys(bool utf8);

// Adds a terminal's own sequence for a key. Only escape sequences up to `longestkey` bytes
// are taken, so that an ordinary byte is never read as a scan code.
void addkey(KeyMap& map, const char* bytes, unsigned char scan);

// An answer of the terminal's, never a key:
// - status: device status, CSI 0 n (fine) or CSI 3 n (malfunction); `first` is 0 or 3.
// - position: cursor position, CSI row ; column R, with `first` the row and `second` the
//   column (1-based). Only a row of 2 or more is an answer: CSI 1 ; m R is a modified F3
//   (Shift-F3 is CSI 1 ; 2 R), so whoever asks for the position first puts the cursor
//   below the top row.
// - attributes, secondary: device attributes, CSI ? ... c and CSI > ... c; `first` and
//   `second` are the first two numbers.
// - version: the terminal's name and version, DCS > | text ST (the text is not kept).
// - paste: where a bracketed paste begins (CSI 200 ~, `first` 200) or ends (CSI 201 ~,
//   `first` 201); no answer, and what is pasted between them is no key (see Input).
// Numbers are capped at 99999.
struct Report {
    enum Kind : unsigned char {
        none,
        status,
        position,
        attributes,
        secondary,
        version,
        paste,
        kinds
    };
    Kind kind = none;
    int first = 0, second = 0;
    bool operator==(const Report&) const = default;
};

// How an overlong sequence goes on after the part of it that was dropped.
enum class Cut : unsigned char {
    none,
    parameters, // parameter and intermediate bytes, up to and with a final byte
    text,       // any bytes up to the next Escape
};

struct Decoded {
    int key = pc::key::none; // a PC key value (see pc.h); key::none for no key press
    std::size_t used = 0;    // bytes taken; 0 when more bytes are needed to decide
    Report report{};         // an answer instead of a key (key is then pc::key::none)
    Cut cut = Cut::none;     // the bytes taken began an overlong sequence whose rest follows
};

// Decodes the first key press or answer in p[0..n), n > 0. With `more` set, a sequence that
// is still incomplete waits for further bytes; without it, the bytes are taken as they are.
// An Escape before a digit is that digit's function key (pc::EscapeDigit: Alt with the
// digit, where the terminal sends it so). An Escape before another key is Alt with
// that key (no key), but only one Escape: alone, before
// an answer, or before another Escape that begins no sequence (or, without `more`, no
// complete one), it is the Escape key. A terminal writes each key and each answer whole;
// an answer inside the bytes of a key (from a second writer) is still taken whole, and the
// key it broke gives no extended key.
// The work is bounded by `longestanswer` and the number of sequences in `map` that share
// the third byte.
Decoded decode(const KeyMap& map, const unsigned char* p, std::size_t n, bool more);

// The bytes read from the terminal that are still to be decoded, in a buffer of fixed size:
// the rest stays with the kernel until there is room. A sequence that has begun waits for
// its rest until `wait` after the read that brought its latest byte, so that on a slow line
// (at 300 baud a byte takes 33 ms) a key or an answer is still taken whole; then it is
// taken as it is.
//
// A bracketed paste is no key: what is pasted between its two ends is dropped, whatever
// keys it spells, and so is what looks like an answer there, but for the device status
// (CSI 0 n, CSI 3 n): a terminal may write its answer between two pieces of a paste, and
// a look-alike of that one only ends a wait early. A paste whose end does not come is over
// once nothing has come for `pastegap`, so that a lost end traps no one.
//
// The keys then go through pc::EscapeDigit: a lone Escape key is given only once its second
// has passed, and a digit read within it makes the two one function key, as a digit that
// came with the Escape does. A paste parts an Escape from a digit after it.
class Input {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Input(Clock::duration wait) : wait(wait) {}

    bool empty() const { return start == end; }
    // Where the next read goes (never empty). Precondition: `next` has given nothing since
    // the last read, so that what is left is at most one incomplete sequence. Defined here,
    // as `added` is: every read runs both.
    std::span<unsigned char> room() {
        if (start == end) {
            start = end = 0;
        } else if (capacity - end < capacity / 2) {
            // Rare: at most one incomplete sequence is left, and half the buffer was used.
            std::memmove(bytes, bytes + start, end - start);
            end -= start;
            start = 0;
        }
        return {bytes + end, capacity - end};
    }
    // The read put `n` bytes at the start of `room` at time `now`.
    void added(std::size_t n, Clock::time_point now) {
        if (pasting && now - lastread >= pastegap) pasting = false; // its end was lost
        end += n;
        lastread = now;
        if (pending) since = now; // the sequence waiting has more bytes, or the next one begins
    }
    // The next key press or answer, or a Decoded with neither once all that is here has been
    // taken or waits for more bytes. Swallowed sequences are skipped.
    Decoded next(const KeyMap& map, Clock::time_point now) {
        if (settled() && start == end) return {}; // the usual wake-up: all of it taken
        return decodenext(map, now);
    }
    // Milliseconds until a waiting sequence must be taken as it is, or a held Escape stands
    // alone (for poll); -1 when nothing waits.
    int timeleft(Clock::time_point now) const {
        return settled() && start == end ? -1 : waitleft(now);
    }

  private:
    // What the input holds, and so the most one read takes: a memory page, 4 KiB, many times
    // any key or answer, so that a paste or a flood is taken in few reads.
    static constexpr std::size_t capacity = 4096;
    static_assert(capacity >= 2 * longestanswer);
    // A terminal writes a paste as fast as the line takes it: a pause this long is a person's.
    static constexpr std::chrono::seconds pastegap{1};

    // Whether nothing waits for its rest, is being skipped or pasted, or is held: each key
    // read stands at once, as `decode` gives it.
    bool settled() const { return !pending && skipping == Cut::none && !pasting && escape.idle(); }
    bool expired(Clock::time_point now) const;
    Decoded take(const KeyMap& map, Clock::time_point now);
    Decoded decodenext(const KeyMap& map, Clock::time_point now);
    int waitleft(Clock::time_point now) const;

    Clock::duration wait;
    unsigned char bytes[capacity];
    std::size_t start = 0, end = 0; // bytes[start..end) are still to be decoded
    bool pending = false;           // bytes[start..end) begin a sequence waiting for its rest
    bool pasting = false;           // inside a bracketed paste
    Cut skipping = Cut::none;       // inside an overlong sequence, dropped as it comes
    Clock::time_point since{}, lastread{};
    pc::EscapeDigit escape; // the keys decoded, read at `lastread`
};

} // namespace terminal::keys

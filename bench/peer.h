// The terminal at the far end of the benchmark's pseudo-terminals: a model of a real
// terminal that is fed everything a viewer writes, in order, keeps the screen it would show,
// and answers the viewer's queries (device status, cursor position, device attributes) as
// that terminal would: once it has processed everything written before them.

#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace bench {

// What a screen shows, as a person would see it: each cell's characters, attributes and
// colours (reverse video resolved into the colours; a blank's text colour and weight, which
// do not show, left out), and each row's text.
struct Screen {
    std::string cells;             // every cell, encoded for comparing
    std::vector<std::string> rows; // each row's text in UTF-8, trailing blanks removed

    bool operator==(const Screen& other) const { return cells == other.cells; }
};

class Peer {
  public:
    // A terminal of `rows` x `cols` in UTF-8 with an alternate screen; `answers` false makes
    // it one that answers no query, `repeats` false one that drops the repeat of a character
    // (`CSI Pn b`), as rxvt-unicode does.
    Peer(int rows, int cols, bool answers, bool repeats = true);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Processes bytes the viewer wrote; returns the terminal's answers to queries among them
    // (nothing when it does not answer), to be written back only now.
    std::string feed(const char* data, std::size_t size);

    Screen screen() const;

  private:
    // The bytes as the model is to see them, two faults of libvterm 0.1 kept from it: each
    // repeat of the last character (`CSI Pn b`) spelled out, since after one that stops
    // just before the right margin the model wraps a character early; and a character
    // whose UTF-8 bytes are split between reads held back until it is whole, since the
    // model sometimes loses one split so.
    std::string spell(const char* data, std::size_t size);

    VTerm* vt;
    VTermScreen* vs;
    int rows, cols;
    bool answers, repeats;
    std::string output; // what the model has sent back since the last feed

    enum class Scan { text, escape, control, string, stringescape };
    Scan scan = Scan::text;
    std::string sequence; // an escape sequence not yet complete, held back
    std::string glyph;    // the last character written, in UTF-8
    std::string partial;  // a character whose UTF-8 bytes have not all come, held back
};

} // namespace bench

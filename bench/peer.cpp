/*
 * Feeds a viewer's output to a libvterm terminal and reads back its answers and its screen in a
 * form that can be compared. Bytes pass through `spell`, which rewrites them for the model, then
 * into libvterm, which calls `collect` during the write; `feed` then hands over what was gathered.
 * The scanner's state lasts from one call to the next, so reads may break anywhere but must be fed
 * in order.
 */
#include "peer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vterm.h>

namespace bench {

namespace {

// What the model sends back to the program: its answers, gathered until a feed returns.
void collect(const char* bytes, std::size_t size, void* user) {
    // `user` is the address of the Peer's own `output`, registered in the constructor, so a Peer
    // must not move.
    static_cast<std::string*>(user)->append(bytes, size);
}

// A character of a cell as the rows' text keeps it.
void utf8(std::uint32_t c, std::string& out) {
    // For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

Peer::Peer(int rows, int cols, bool answers, bool repeats)
    : vt(vterm_new(rows, cols)), rows(rows), cols(cols), answers(answers), repeats(repeats) {
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, collect, &output);
    vs = vterm_obtain_screen(vt);
    // Without this the screen layer has no second buffer and ignores a switch to the alternate
    // screen.
    vterm_screen_enable_altscreen(vs, 1);
    vterm_screen_reset(vs, 1);
}

// Frees the screen too: `vs` belongs to `vt`.
Peer::~Peer() { vterm_free(vt); }

std::string Peer::spell(const char* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        const auto b = static_cast<unsigned char>(c);
        switch (scan) {
        case Scan::text:
            // An Escape cuts a pending character short; its bytes go out first to keep the order.
            if (b == 0x1B) {
                out += partial;
                partial.clear();
                sequence.assign(1, c);
                scan = Scan::escape;
                continue;
            }
            if (b >= 0x80 && b < 0xC0 && !partial.empty()) {
                partial += c;
                const auto lead = static_cast<unsigned char>(partial[0]);
                // The lead byte gives the length: E2 82 AC is held until AC makes it three bytes.
                if (partial.size() == (lead >= 0xF0 ? 4u : lead >= 0xE0 ? 3u : 2u)) {
                    out += partial;
                    glyph = partial;
                    partial.clear();
                }
                continue;
            }
            out += partial; // a character cut short goes to the model as it came
            partial.clear();
            if (b >= 0xC0)
                partial.assign(1, c);
            else
                out += c;
            // Control bytes leave `glyph` alone, so a repeat after a newline still repeats the
            // character before it.
            if (b >= 0x20 && b < 0x7F) glyph.assign(1, c);
            continue;
        case Scan::escape:
            sequence += c;
            if (c == '[') {
                // Held back until its final byte shows whether it is a repeat.
                scan = Scan::control;
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                // Strings pass straight through, so a `b` in their text is never taken for a
                // repeat.
                out += sequence;
                scan = Scan::string;
            } else if (b >= 0x30 && b < 0x7F) {
                // Bytes below 0x30 keep the sequence open: in `ESC ( B` only the `B` ends it.
                out += sequence;
                scan = Scan::text;
            }
            continue;
        case Scan::control:
            sequence += c;
            if (b < 0x40 || b > 0x7E) continue;
            scan = Scan::text;
            // True only when nothing but digits stands between `[` and `b`; `CSI ? 5 b` goes on
            // unchanged.
            if (c == 'b' && sequence.find_first_not_of("0123456789", 2) == sequence.size() - 1) {
                const int count =
                    std::clamp(std::atoi(sequence.c_str() + 2), 1, rows * cols); // 0 means 1
                // With `repeats` false the sequence vanishes; with no character written yet,
                // `glyph` is empty and adds nothing.
                for (int n = 0; repeats && n < count; ++n) out += glyph;
            } else {
                out += sequence;
            }
            continue;
        case Scan::string:
            out += c;
            if (b == 0x07) scan = Scan::text;
            if (b == 0x1B) scan = Scan::stringescape;
            continue;
        case Scan::stringescape:
            out += c;
            scan = c == '\\' ? Scan::text : Scan::string;
            continue;
        }
    }
    return out;
}

std::string Peer::feed(const char* data, std::size_t size) {
    const std::string spelt = spell(data, size);
    vterm_input_write(vt, spelt.data(), spelt.size());
    vterm_screen_flush_damage(vs);
    std::string said;
    // Empties `output` even when the answers are discarded, so none turn up in a later feed.
    std::swap(said, output);
    return answers ? said : std::string();
}

Screen Peer::screen() const {
    Screen s;
    for (int r = 0; r < rows; ++r) {
        std::string text;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            const std::size_t start = text.size();
            // A cell never written compares equal to one holding a space.
            if (cell.chars[0] == 0) text += ' ';
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
                utf8(cell.chars[i], text);
            s.cells.append(text, start, std::string::npos);
            VTermColor fg = cell.fg, bg = cell.bg;
            // Indexed colours become RGB, so the `rgb` fields can be read and equal shades match.
            vterm_screen_convert_color_to_rgb(vs, &fg);
            vterm_screen_convert_color_to_rgb(vs, &bg);
            // Must come before a blank loses its text colour, which in reverse video is the
            // background that shows.
            if (cell.attrs.reverse) std::swap(fg, bg);
            // A blank shows neither its text colour nor its weight.
            const bool blank = cell.chars[0] == 0 || cell.chars[0] == ' ' || cell.chars[0] == 0xA0;
            if (blank) fg = VTermColor{};
            const bool bold = cell.attrs.bold && !blank;
            // The leading NUL ends the cell's characters, whose length varies; the fixed-size look
            // follows.
            const char look[] = {'\0',
                                 static_cast<char>(cell.width),
                                 static_cast<char>(bold),
                                 static_cast<char>(cell.attrs.underline),
                                 static_cast<char>(cell.attrs.italic),
                                 static_cast<char>(cell.attrs.blink),
                                 static_cast<char>(cell.attrs.strike),
                                 static_cast<char>(fg.rgb.red),
                                 static_cast<char>(fg.rgb.green),
                                 static_cast<char>(fg.rgb.blue),
                                 static_cast<char>(bg.rgb.red),
                                 static_cast<char>(bg.rgb.green),
                                 static_cast<char>(bg.rgb.blue)};
            s.cells.append(look, sizeof look);
        }
        // In an all-blank row the search gives `npos`, which plus 1 wraps to 0, and the whole text
        // is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        s.rows.push_back(text);
    }
    return s;
}

} // namespace bench

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "eastasian.h"
#include "terminal/glyphs.h"

using terminal::cp437;

namespace {

std::string hex(int b) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", b);
    return s;
}

// Runs `f` with LC_CTYPE set to a UTF-8 locale.
template <typename F> void inutf8(F f) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    f();
    std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace

TEST(Glyphs, EveryByteIsItsCodePage437Glyph) {
    std::ifstream in(READER_CP437_TABLE);
    ASSERT_TRUE(in) << READER_CP437_TABLE;
    std::map<int, char32_t> reference;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned byte = 0, point = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%x U+%x", &byte, &point), 2) << line;
        reference[static_cast<int>(byte)] = point;
    }
    ASSERT_EQ(reference.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(cp437[b], reference[b]) << hex(b);
}

TEST(Glyphs, EachGlyphIsOneCellAndEncodesToItsOwnUtf8) {
    inutf8([] {
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp437[b])), 1) << hex(b);
            char bytes[4];
            const std::size_t n = terminal::utf8(cp437[b], bytes);
            std::mbstate_t state{};
            wchar_t back = 0;
            EXPECT_EQ(std::mbrtowc(&back, bytes, n, &state), n) << hex(b);
            EXPECT_EQ(static_cast<char32_t>(back), cp437[b]) << hex(b);
        }
    });
}

namespace {

// What a terminal without UTF-8 shows for each glyph: the line-drawing character by the
// glyph's shape (0: none), and the plain ASCII character.
struct Plain {
    std::u32string glyphs;
    char line;
    char ascii;
};

// clang-format off
const Plain plainglyphs[] = {
    // Box drawing, by the lines that meet: single, double, and the two mixed kinds.
    {U"┌╒╓╔", 'l', '+'}, {U"┐╕╖╗", 'k', '+'}, {U"└╘╙╚", 'm', '+'}, {U"┘╛╜╝", 'j', '+'},
    {U"├╞╟╠", 't', '+'}, {U"┤╡╢╣", 'u', '+'}, {U"┬╤╥╦", 'w', '+'}, {U"┴╧╨╩", 'v', '+'},
    {U"┼╪╫╬", 'n', '+'}, {U"─", 'q', '-'}, {U"═", 'q', '='}, {U"│║", 'x', '|'},
    // Blocks: the shades as the checker board, the full block as the solid one.
    {U"░▒▓", 'a', '#'}, {U"█", '0', '#'}, {U"▄▌▐▀■", 0, '#'},
    // Letters.
    {U"àáâäåªα", 0, 'a'}, {U"ÄÅ", 0, 'A'}, {U"æ", 0, 'a'}, {U"Æ", 0, 'A'}, {U"ß", 0, 'B'},
    {U"ç¢", 0, 'c'}, {U"Ç", 0, 'C'}, {U"δ", 0, 'd'}, {U"éêëèε", 0, 'e'}, {U"É", 0, 'E'},
    {U"ƒ", 0, 'f'}, {U"Φ", 0, 'F'}, {U"Γ", 0, 'G'}, {U"ïîìí", 0, 'i'}, {U"£", 0, 'L'},
    {U"ñⁿ∩", 0, 'n'}, {U"Ñ", 0, 'N'}, {U"ôöòóºφ°", 0, 'o'}, {U"ÖΘΩ", 0, 'O'},
    {U"π", 0, 'p'}, {U"₧¶", 0, 'P'}, {U"σ", 0, 's'}, {U"Σ§", 0, 'S'}, {U"τ", 0, 't'},
    {U"üûùúµ", 0, 'u'}, {U"Ü", 0, 'U'}, {U"√", 0, 'v'}, {U"ÿ", 0, 'y'}, {U"¥", 0, 'Y'},
    {U"²", 0, '2'}, {U"∞", 0, '8'},
    // Signs and pictures.
    {U"☺☻○♂♀", 0, 'o'}, {U"◘◙", 0, '#'}, {U"♥♦♣♠•☼", 0, '*'}, {U"♪♫", 0, 'd'},
    {U"►→»≥", 0, '>'}, {U"◄←«≤", 0, '<'}, {U"↑▲⌂", 0, '^'}, {U"↓▼", 0, 'v'},
    {U"↕↨", 0, '|'}, {U"‼¡", 0, '!'}, {U"▬↔⌐¬", 0, '-'}, {U"∟", 0, 'L'}, {U"¿", 0, '?'},
    {U"½¼÷", 0, '/'}, {U"≡", 0, '='}, {U"±", 0, '+'}, {U"⌠", 0, '('}, {U"⌡", 0, ')'},
    {U"≈", 0, '~'}, {U"∙·", 0, '.'}, {U"\u00A0", 0, ' '},
};
// clang-format on

const Plain* plainof(char32_t glyph) {
    for (const Plain& p : plainglyphs)
        if (p.glyphs.find(glyph) != std::u32string::npos) return &p;
    return nullptr;
}

// The line-drawing set of xterm: the VT100 graphics, without the solid block.
const char* const xtermacsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// The linux console's, with the solid block.
const char* const linuxacsc = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

} // namespace

TEST(Glyphs, WithoutUtf8EveryByteIsPlainAsciiOrLineDrawing) {
    const auto none = terminal::plainglyphs(nullptr);
    const auto xterm = terminal::plainglyphs(xtermacsc);
    const auto console = terminal::plainglyphs(linuxacsc);
    for (int b = 0; b < 256; ++b) {
        const char32_t glyph = cp437[b];
        char ascii = static_cast<char>(glyph), line = 0;
        if (glyph >= 0x80 || (b >= 0x01 && b < 0x20)) {
            const Plain* p = plainof(glyph);
            ASSERT_NE(p, nullptr) << hex(b) << " has no expectation";
            ascii = p->ascii;
            line = p->line;
        }
        ASSERT_TRUE(ascii >= 0x20 && ascii < 0x7F) << hex(b);
        EXPECT_EQ(terminal::asciiglyph[b], ascii) << hex(b);
        EXPECT_EQ(none[b].glyph, ascii) << hex(b);
        EXPECT_FALSE(none[b].alternate) << hex(b);
        // xterm has every line-drawing character of the table but the solid block.
        const bool inxterm = line != 0 && line != '0';
        EXPECT_EQ(xterm[b].alternate, inxterm) << hex(b);
        EXPECT_EQ(xterm[b].glyph, inxterm ? line : ascii) << hex(b);
        EXPECT_EQ(console[b].alternate, line != 0) << hex(b);
        EXPECT_EQ(console[b].glyph, line != 0 ? line : ascii) << hex(b);
    }
}

TEST(Glyphs, LineDrawingTakesWhatTheTerminalWantsButNoControlOrHighByte) {
    // A terminal that wants other characters for its corner and line, a control code for
    // its vertical line and a PC byte for its block.
    const auto glyphs = terminal::plainglyphs("lAqBx\x01"
                                              "0\xDB");
    EXPECT_EQ(glyphs[0xDA].glyph, 'A'); // ┌
    EXPECT_TRUE(glyphs[0xDA].alternate);
    EXPECT_EQ(glyphs[0xC4].glyph, 'B'); // ─
    EXPECT_TRUE(glyphs[0xC4].alternate);
    EXPECT_EQ(glyphs[0xB3].glyph, '|'); // │
    EXPECT_FALSE(glyphs[0xB3].alternate);
    EXPECT_EQ(glyphs[0xDB].glyph, '#'); // █
    EXPECT_FALSE(glyphs[0xDB].alternate);
    EXPECT_EQ(glyphs[0xBF].glyph, '+'); // ┐: not in this terminal's set
    EXPECT_FALSE(glyphs[0xBF].alternate);
}

// The bytes whose glyphs are of ambiguous width are those Unicode's own list says are.
TEST(Glyphs, AmbiguousWidthAsUnicodeSays) {
    const std::set<char32_t> wide = testing_support::ambiguouswidth();
    ASSERT_FALSE(wide.empty()) << "no /usr/share/unicode/EastAsianWidth.txt (unicode-data)";
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(terminal::ambiguous[b] == 'w', wide.count(cp437[b]) > 0) << hex(b);
}

// Where they are drawn two columns wide, exactly those go out as without UTF-8.
TEST(Glyphs, InUtf8OnlyTheAmbiguousGoOutPlainly) {
    const auto plain = terminal::plainglyphs("qqxx");
    for (bool widened : {false, true}) {
        const auto glyphs = terminal::utf8glyphs(widened, plain);
        for (int b = 0; b < 256; ++b) {
            const bool aside = widened && terminal::ambiguous[b] == 'w';
            EXPECT_EQ(glyphs[b].unicode, !aside) << hex(b);
            if (aside) {
                EXPECT_EQ(glyphs[b].glyph, plain[b].glyph) << hex(b);
                EXPECT_EQ(glyphs[b].alternate, plain[b].alternate) << hex(b);
            }
        }
    }
}

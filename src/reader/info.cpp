#include "console/console.h"
#include "reader/reader.h"

namespace reader {

using console::movedata;
using console::screen;
using console::writef;

namespace {

struct InfoLine {
    std::int16_t row;
    std::int16_t attr;
    const char* text;
};

// clang-format off
const InfoLine infolines[] = {
    {2, 11, "                                 -=QZ=-  Reader"},
    {3, 11, "                                by reader authors"},
    {5, 10, "Commands:"},
    {6, 14, "(F1)          :  Information Screen"},
    {7, 14, "(UP ARROW)    :  Scroll Up"},
    {8, 14, "(DOWN ARROW)  :  Scroll Down"},
    {9, 14, "(PG UP)       :  Scroll Up One Page"},
    {10, 14, "(PG DOWN)     :  Scroll Down One Page"},
    {11, 14, "(HOME)        :  Go to Beginning of File"},
    {12, 14, "(END)         :  Go to End of File"},
    {13, 14, "(F5)          :  Cycle Text Foreground Color"},
    {14, 14, "(F6)          :  Cycle Text Background Color"},
    {15, 14, "(F10)         :  Exit"},
    {25, 31, presskey},
};
// clang-format on

} // namespace

// Only the first byte of the dismissing key is taken: an extended key's scan code then
// reaches the key loop as an ordinary byte.
void showinfo() {
    for (const InfoLine& line : infolines) writef(1, line.row, line.attr, line.text);
    movedata(screen, info, console::screenbytes);
    console::readkey();
    writef(1, 25, 31, bottom);
}

void infoscreen() {
    movedata(screen, scrn, console::screenbytes);
    movedata(info, screen, console::screenbytes);
    console::readkey();
    movedata(scrn, screen, console::screenbytes);
}

} // namespace reader

#pragma once

// The viewer: start-up, the key loop, colour keys, scrolling and paging, the
// information screen, and exit.

#include <cstdint>

#include "console/console.h"
#include "document/document.h"
#include "pc/pc.h"

namespace reader {

constexpr int windowrows = 23;
constexpr int pagelines = 22;
constexpr int lasthead = document::lines - windowrows; // 551

namespace scan = pc::scan;

// Whole rows of 80 characters.
extern const char top[81];
extern const char bottom[81];
extern const char presskey[81];
extern const char clstr[81];

extern std::int32_t head; // the line shown in row 2
extern std::int32_t tail; // one past the line shown in row 24
extern unsigned char ch, ch2;
extern unsigned char scrn[console::screenbytes];
extern unsigned char info[console::screenbytes];

// The program: returns 0 after F10, 1 when the document could not be loaded.
int main();

// Draws document line n into row r in the window's attribute.
void drawline(std::int32_t n, std::int16_t r);

void lineup();
void linedown();
void pageup();
void pagedown();
void gohome();
void goend();

// Draws the information screen, keeps it in `info`, waits for a key byte and puts the
// bottom bar back.
void showinfo();
// Shows `info` over the current screen until a key byte arrives, then restores it.
void infoscreen();

} // namespace reader

#pragma once

// The console as the viewer takes it and hands it back: a screen buffer of its own as the
// alternate screen, the keyboard in raw key events, and everything it changes saved.

#include <windows.h>

#include <string>

namespace windows {

class Console {
  public:
    // Takes the console of standard input and output; on failure leaves it untouched and
    // says why in `problem`.
    bool open(std::string& problem);
    // Hands it back as it was (the shell's buffer active again). Safe to call twice.
    void close();
    // Makes the viewer's buffer as large as its window (so that nothing scrolls), and gives
    // that size; the cursor is set again as it was, which a resize may have undone.
    void measure(int& rows, int& cols);
    void cursor(bool visible);

    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE shell = INVALID_HANDLE_VALUE; // the shell's screen buffer, standard output
    HANDLE own = INVALID_HANDLE_VALUE;   // the viewer's screen buffer
    WORD shellattr = 0x07;               // the shell's text colours

  private:
    bool opened = false;
    bool cursorshown = true;
    DWORD inmode = 0, outmode = 0;
    UINT inputcp = 0, outputcp = 0;
    CONSOLE_CURSOR_INFO shellcursor{};
};

} // namespace windows

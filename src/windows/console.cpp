// Taking the console and handing it back, each as one list of steps.

#include "windows/console.h"

#include <algorithm>

namespace windows {

namespace {

constexpr SHORT gridcols = 80, gridrows = 25;

// The keyboard as key events, with a resize reported: no line editing, no echo, and Ctrl-C
// a key like another (ENABLE_PROCESSED_INPUT off). The mouse is left out, so that QuickEdit
// still selects text (what it is set to is kept, as is the insert mode).
DWORD rawmode(DWORD saved) {
    return ENABLE_WINDOW_INPUT |
           (saved & (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
}

} // namespace

bool Console::open(std::string& problem) {
    if (opened) return true;
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input, &inmode)) {
        problem = "standard input is not a console";
        return false;
    }
    shell = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleMode(shell, &outmode) || !GetConsoleScreenBufferInfo(shell, &info)) {
        problem = "standard output is not a console";
        return false;
    }
    shellattr = info.wAttributes;
    if (!GetConsoleCursorInfo(shell, &shellcursor)) shellcursor = {25, TRUE};
    inputcp = GetConsoleCP();
    outputcp = GetConsoleOutputCP();
    own =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (own == INVALID_HANDLE_VALUE) {
        problem = "cannot make a console screen buffer";
        return false;
    }
    // 80x25 where the window can be made that small; never larger than the window.
    const SHORT wide = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT high = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    const COORD fits = {std::min(wide, gridcols), std::min(high, gridrows)};
    const SMALL_RECT window = {0, 0, static_cast<SHORT>(fits.X - 1),
                               static_cast<SHORT>(fits.Y - 1)};
    if (!SetConsoleWindowInfo(own, TRUE, &window) || !SetConsoleScreenBufferSize(own, fits))
        SetConsoleScreenBufferSize(own, COORD{wide, high});
    if (!SetConsoleMode(input, rawmode(inmode))) {
        CloseHandle(own);
        own = INVALID_HANDLE_VALUE;
        problem = "cannot read the console's keys";
        return false;
    }
    FlushConsoleInputBuffer(input);
    if (!SetConsoleActiveScreenBuffer(own)) {
        SetConsoleMode(input, inmode);
        CloseHandle(own);
        own = INVALID_HANDLE_VALUE;
        problem = "cannot show a console screen buffer";
        return false;
    }
    opened = true;
    cursorshown = true;
    return true;
}

void Console::close() {
    if (!opened) return;
    opened = false;
    SetConsoleActiveScreenBuffer(shell);
    SetConsoleMode(input, inmode);
    SetConsoleMode(shell, outmode);
    SetConsoleCursorInfo(shell, &shellcursor);
    SetConsoleTextAttribute(shell, shellattr);
    if (GetConsoleCP() != inputcp) SetConsoleCP(inputcp);
    if (GetConsoleOutputCP() != outputcp) SetConsoleOutputCP(outputcp);
    CloseHandle(own);
    own = INVALID_HANDLE_VALUE;
}

void Console::measure(int& rows, int& cols) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(own, &info)) {
        rows = gridrows;
        cols = gridcols;
        return;
    }
    const SHORT wide = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT high = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if ((info.dwSize.X != wide || info.dwSize.Y != high) &&
        SetConsoleScreenBufferSize(own, COORD{wide, high}))
        info.dwSize = COORD{wide, high};
    // The window at the buffer's top left, where the grid is.
    const SMALL_RECT window = {0, 0, static_cast<SHORT>(wide - 1), static_cast<SHORT>(high - 1)};
    SetConsoleWindowInfo(own, TRUE, &window);
    rows = std::min(high, info.dwSize.Y);
    cols = std::min(wide, info.dwSize.X);
    cursor(cursorshown);
}

void Console::cursor(bool visible) {
    cursorshown = visible;
    const CONSOLE_CURSOR_INFO c = {shellcursor.dwSize, visible ? TRUE : FALSE};
    SetConsoleCursorInfo(own, &c);
}

} // namespace windows

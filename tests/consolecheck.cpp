// A look into a console from outside: attaches to the console of the latest process of a
// given name (or takes its own) and writes what its active screen buffer holds, cell by cell, with
// the console's modes, code pages and cursor, to a file. The end-to-end tests of the Windows
// console compare that with the PC's screen, where what a terminal shows of the console is
// not to be trusted.
//
// Usage: consolecheck FILE [PROGRAM.EXE [COLUMNS ROWS | key VK CHAR STATE REPEAT]]
// With a size, the active buffer and its window are first made that size, as a user's
// resize of the window does; with a key (its virtual key code, the character it types, the
// dwControlKeyState and the repeat count, in decimal), its press and release are first put
// in the console's input.
// Without a program, the console is the checker's own.
// Exit status: 0 written, 1 no such process, 2 its console could not be read or resized.

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The id of the process of that name started last (the highest id is as good a guess as
// any where there are several; the tests run one).
DWORD findprocess(const wchar_t* name) {
    DWORD found = 0;
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (all == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W p;
    p.dwSize = sizeof p;
    for (BOOL more = Process32FirstW(all, &p); more; more = Process32NextW(all, &p))
        if (_wcsicmp(p.szExeFile, name) == 0 && p.th32ProcessID > found) found = p.th32ProcessID;
    CloseHandle(all);
    return found;
}

HANDLE openconsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Every cell of the buffer, a line a row: each cell its character and attribute in hex.
bool writecells(std::FILE* out, HANDLE buffer, COORD size) {
    std::string row;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(size.X));
    for (SHORT y = 0; y < size.Y; ++y) {
        SMALL_RECT r = {0, y, static_cast<SHORT>(size.X - 1), y};
        if (!ReadConsoleOutputW(buffer, cells.data(), COORD{size.X, 1}, COORD{0, 0}, &r))
            return false;
        row.clear();
        for (const CHAR_INFO& c : cells) {
            char cell[16];
            std::snprintf(cell, sizeof cell, " %04X:%02X",
                          static_cast<unsigned>(c.Char.UnicodeChar),
                          static_cast<unsigned>(c.Attributes & 0xFF));
            row += cell;
        }
        std::fprintf(out, "row%s\n", row.c_str());
    }
    return true;
}

// Makes the buffer and its window `cols` x `rows`, the window at the top left.
bool resize(HANDLE buffer, SHORT cols, SHORT rows) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return false;
    // The window may not be larger than the buffer at any step.
    const COORD larger = {std::max(cols, info.dwSize.X), std::max(rows, info.dwSize.Y)};
    const SMALL_RECT window = {0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    return SetConsoleScreenBufferSize(buffer, larger) &&
           SetConsoleWindowInfo(buffer, TRUE, &window) &&
           SetConsoleScreenBufferSize(buffer, COORD{cols, rows});
}

// Puts a key's press (held for `repeat` presses, as a held key is reported) and its
// release in the console's input, as the keyboard gives them to a program that reads the
// keys itself (ENABLE_PROCESSED_INPUT off).
bool type(HANDLE in, WORD vk, wchar_t ch, DWORD held, WORD repeat) {
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& k = keys[i].Event.KeyEvent;
        k.bKeyDown = i == 0 ? TRUE : FALSE;
        k.wRepeatCount = i == 0 ? repeat : 1;
        k.wVirtualKeyCode = vk;
        k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        k.uChar.UnicodeChar = ch;
        k.dwControlKeyState = held;
    }
    DWORD written = 0;
    return WriteConsoleInputW(in, keys, 2, &written) && written == 2;
}

// Writes the state of the console to `out`.
bool writestate(std::FILE* out, HANDLE in, HANDLE buffer) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    CONSOLE_CURSOR_INFO cursor;
    DWORD inmode = 0, outmode = 0;
    if (!GetConsoleScreenBufferInfo(buffer, &info) || !GetConsoleCursorInfo(buffer, &cursor) ||
        !GetConsoleMode(in, &inmode) || !GetConsoleMode(buffer, &outmode))
        return false;
    std::fprintf(out, "size %d %d\n", info.dwSize.X, info.dwSize.Y);
    std::fprintf(out, "window %d %d %d %d\n", info.srWindow.Left, info.srWindow.Top,
                 info.srWindow.Right, info.srWindow.Bottom);
    std::fprintf(out, "cursor %d %d %d %lu\n", info.dwCursorPosition.X, info.dwCursorPosition.Y,
                 cursor.bVisible ? 1 : 0, cursor.dwSize);
    std::fprintf(out, "attribute %u\n", static_cast<unsigned>(info.wAttributes));
    std::fprintf(out, "modes %lu %lu\n", inmode, outmode);
    std::fprintf(out, "codepages %u %u\n", GetConsoleCP(), GetConsoleOutputCP());
    return writecells(out, buffer, info.dwSize);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    // With no program named, the console is the checker's own: run from the shell, it
    // reads the shell's console as a program started there finds it.
    if (argc >= 3) {
        const DWORD pid = findprocess(argv[2]);
        if (!pid) return 1;
        FreeConsole();
        if (!AttachConsole(pid)) return 2;
    }
    HANDLE in = openconsole(L"CONIN$");
    HANDLE buffer = openconsole(L"CONOUT$"); // the active screen buffer
    bool ok = true;
    if (argc == 5)
        ok = resize(buffer, static_cast<SHORT>(_wtoi(argv[3])), static_cast<SHORT>(_wtoi(argv[4])));
    else if (argc == 8 && std::wcscmp(argv[3], L"key") == 0)
        ok = type(in, static_cast<WORD>(_wtoi(argv[4])), static_cast<wchar_t>(_wtoi(argv[5])),
                  static_cast<DWORD>(_wtoi(argv[6])), static_cast<WORD>(_wtoi(argv[7])));
    // Written whole, then renamed, so that a reader of the file never finds half of it.
    const std::wstring part = std::wstring(argv[1]) + L".part";
    std::FILE* out = ok ? _wfopen(part.c_str(), L"w") : nullptr;
    ok = out && writestate(out, in, buffer);
    if (out) std::fclose(out);
    ok = ok && MoveFileExW(part.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING);
    if (argc >= 3) FreeConsole();
    return ok ? 0 : 2;
}

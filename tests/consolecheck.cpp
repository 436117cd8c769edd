// A look into a console from outside: attaches to the console of the latest process of a
// given name and writes what its active screen buffer holds, cell by cell, with the
// console's modes, code pages and cursor, to a file. The end-to-end tests of the Windows
// console compare that with the PC's screen, where what a terminal shows of the console is
// not to be trusted.
//
// Usage: consolecheck FILE PROGRAM.EXE
// Exit status: 0 written, 1 no such process, 2 its console could not be read.

#include <windows.h>

#include <tlhelp32.h>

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

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    std::FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 2;
    const DWORD pid = findprocess(argv[2]);
    if (!pid) {
        std::fclose(out);
        return 1;
    }
    FreeConsole();
    if (!AttachConsole(pid)) {
        std::fclose(out);
        return 2;
    }
    HANDLE in = openconsole(L"CONIN$");
    HANDLE buffer = openconsole(L"CONOUT$"); // the active screen buffer
    CONSOLE_SCREEN_BUFFER_INFO info;
    CONSOLE_CURSOR_INFO cursor;
    DWORD inmode = 0, outmode = 0;
    bool ok = GetConsoleScreenBufferInfo(buffer, &info) && GetConsoleCursorInfo(buffer, &cursor) &&
              GetConsoleMode(in, &inmode) && GetConsoleMode(buffer, &outmode);
    if (ok) {
        std::fprintf(out, "size %d %d\n", info.dwSize.X, info.dwSize.Y);
        std::fprintf(out, "window %d %d %d %d\n", info.srWindow.Left, info.srWindow.Top,
                     info.srWindow.Right, info.srWindow.Bottom);
        std::fprintf(out, "cursor %d %d %d %lu\n", info.dwCursorPosition.X, info.dwCursorPosition.Y,
                     cursor.bVisible ? 1 : 0, cursor.dwSize);
        std::fprintf(out, "attribute %u\n", static_cast<unsigned>(info.wAttributes));
        std::fprintf(out, "modes %lu %lu\n", inmode, outmode);
        std::fprintf(out, "codepages %u %u\n", GetConsoleCP(), GetConsoleOutputCP());
        ok = writecells(out, buffer, info.dwSize);
    }
    FreeConsole();
    std::fclose(out);
    return ok ? 0 : 2;
}

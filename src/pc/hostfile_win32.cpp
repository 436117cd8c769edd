// The host's files on Windows, through the Win32 API: names in UTF-8 to and from its
// UTF-16, sizes of 64 bits.

#include "pc/hostfile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace pc::hostfile {

namespace {

DWORD failure = ERROR_SUCCESS; // GetLastError of the last failure

std::wstring wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}

std::string narrow(const wchar_t* w, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, length, s.data(), n, nullptr, nullptr);
    return s;
}

} // namespace

// Shared for reading, writing and deleting, so that the file may be renamed or deleted while
// it is shown, as on POSIX systems. Backup semantics let a directory open too, so that it
// is told apart from a file that cannot be opened, as on POSIX systems.
Opened open(const char* name, Handle& handle) {
    handle = none;
    const std::wstring path = wide(name);
    if (path.empty()) {
        failure = *name ? ERROR_NO_UNICODE_TRANSLATION : ERROR_FILE_NOT_FOUND;
        return Opened::failed;
    }
    HANDLE h = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failure = GetLastError();
        return Opened::failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return Opened::notafile;
    }
    handle = reinterpret_cast<Handle>(h);
    return Opened::ok;
}

bool size(Handle handle, std::uint64_t& bytes) {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &n)) {
        failure = GetLastError();
        return false;
    }
    bytes = n.QuadPart > 0 ? static_cast<std::uint64_t>(n.QuadPart) : 0;
    return true;
}

// ReadFile takes a 32-bit count: a larger read is cut to 1 GiB, which the caller goes on from.
std::int64_t read(Handle handle, void* into, std::size_t count) {
    const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(handle), into, ask, &got, nullptr)) return got;
    failure = GetLastError();
    return failure == ERROR_HANDLE_EOF || failure == ERROR_BROKEN_PIPE ? 0 : -1;
}

void close(Handle handle) {
    if (handle != none) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// The system's wording, without the line end and full stop it comes with.
std::string reason() {
    wchar_t text[512];
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, failure,
                       0, text, sizeof text / sizeof text[0], nullptr);
    std::string s = narrow(text, static_cast<int>(n));
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(failure) : s;
}

std::string folder() {
    const DWORD room = GetCurrentDirectoryW(0, nullptr);
    if (room == 0) return {};
    std::wstring name(room, L'\0');
    const DWORD n = GetCurrentDirectoryW(room, name.data());
    return n == 0 || n >= room ? std::string() : narrow(name.data(), static_cast<int>(n));
}

} // namespace pc::hostfile

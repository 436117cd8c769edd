#pragma once

// The host's files as the DOS file services need them: open for reading, size, read, close,
// the reason of the last failure and the current folder. One file of these for each kind of
// host (hostfile_posix.cpp, hostfile_win32.cpp); the build takes the one for its host.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::hostfile {

using Handle = std::intptr_t;
constexpr Handle none = -1;

enum class Opened {
    ok,
    failed,   // see `reason`
    notafile, // it opened, but as a directory, device, pipe...: not a file of bytes
};

// Opens `name` (UTF-8) for reading only, such that the file may still be renamed, deleted
// or written by others while it is open, without blocking on what is not a regular file.
Opened open(const char* name, Handle& handle);
// The file's size in bytes; false on failure (see `reason`).
bool size(Handle handle, std::uint64_t& bytes);
// Reads at most `count` bytes into `into`, waiting out interruptions: the bytes read, 0 at
// the end of the file, -1 on failure (see `reason`).
std::int64_t read(Handle handle, void* into, std::size_t count);
void close(Handle handle);

// Why the last call above that failed did, as the host words it ("No such file or
// directory").
std::string reason();

// The current folder (UTF-8), or empty where it cannot be told.
std::string folder();

} // namespace pc::hostfile

#pragma once

// The DOS file services and far heap that loading a document needs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// The most a far heap allocation may take; larger requests fail as the heap would, so a
// file of more than 64 MiB gives "NEED MORE MEMORY". A document is 574 lines of at most
// 79 characters (some 46 KB); the limit leaves room for any text file a person would call
// one (a line of a megabyte included), while a sparse file of many gigabytes, or a log
// that never ends, cannot take the machine's memory.
constexpr std::uint32_t farheaplimit = 64u * 1024 * 1024;

// Opens a file read-only as a low-level handle; -1 if it cannot be opened or is not a
// regular file (a directory, FIFO or device never blocks the open and is refused).
int open(const char* name);
// The file's length in bytes as stored, all 64 bits of it; 0 if it cannot be told.
std::uint64_t filelength(int handle);
void close(int handle);

// A block from the far heap, kept until the program ends or `farfree`; null for 0 bytes
// or for more than `farheaplimit`.
void* farmalloc(std::uint64_t size);
// Returns a block to the far heap (the viewer keeps its document to the end; a caller
// that loads many documents in one run gives each back). Null or unknown: nothing.
void farfree(void* block);

// What the last file service refused was refused for, as a person would want to be told:
// the file, the directory it was looked for in, and the reason ("marlo.qz in /home/ann:
// No such file or directory", "marlo.qz in /home/ann is empty"); empty if nothing was.
std::string refusal();

// A stream opened in text mode ("rt").
struct TextStream {
    int handle = -1;
    std::uint64_t length = 0;  // the file's length when it was opened
    bool ended = false;        // end of file or Ctrl-Z seen
    bool failed = false;       // a read failed (see `refusal`)
    std::size_t delivered = 0; // bytes of text the last read delivered
};
TextStream* textopen(const char* name);
// Reads up to size * count bytes of text into `buffer` at once, as DOS text mode does: every
// carriage return is dropped, a Ctrl-Z ends the text. The file ends where it ended when it
// was opened, or earlier if it has shrunk since: what is appended later is not read. What
// happens to the file after the read changes nothing of the text read. Returns the whole
// items read.
std::size_t textread(void* buffer, std::size_t size, std::size_t count, TextStream* stream);
// Whether a read of the stream failed (the reason is the `refusal`).
inline bool texterror(const TextStream* stream) { return !stream || stream->failed; }
// Whether the text of the last read holds a byte at offset `at`.
inline bool textat(const TextStream* stream, std::uint64_t at) {
    return stream && at < stream->delivered;
}
// Bytes of text the last read delivered.
inline std::size_t texttell(const TextStream* stream) { return stream ? stream->delivered : 0; }
void textclose(TextStream* stream);

} // namespace pc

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
// The file's length in bytes as stored.
std::uint32_t filelength(int handle);
void close(int handle);

// A block from the far heap, kept until the program ends or `farfree`; null for 0 bytes
// or for more than `farheaplimit`.
void* farmalloc(std::uint32_t size);
// Returns a block to the far heap (the viewer keeps its document to the end; a caller
// that loads many documents in one run gives each back). Null or unknown: nothing.
void farfree(void* block);

// What the last file service refused was refused for, as a person would want to be told:
// the file, the directory it was looked for in, and the reason ("marlo.qz in /home/ann:
// No such file or directory", "marlo.qz in /home/ann is empty"); empty if nothing was.
std::string refusal();

// A stream opened in text mode ("rt").
struct TextStream {
    int fd = -1;
    bool ended = false;            // end of file or Ctrl-Z seen
    std::uint64_t unread = 0;      // bytes of the file as it was opened not yet read
    std::size_t delivered = 0;     // bytes of text in the buffer of the read under way
    unsigned char* into = nullptr; // that buffer
    std::size_t want = 0;          // the bytes of text it takes at most
};
TextStream* textopen(const char* name);
// Reads up to size * count bytes of text into `buffer` as DOS text mode does: every carriage
// return is dropped, a Ctrl-Z ends the text. The file ends where it ended when it was
// opened, or earlier if it has shrunk since: what is appended later is not read. The bytes
// come from the file as they are looked for, not at once: `textat` reads as far as the byte
// it is asked about, `texttell` the rest, so that of a large file only what is looked at is
// read. Precondition: `buffer` stays until the stream is closed.
void textread(void* buffer, std::size_t size, std::size_t count, TextStream* stream);
// Reads the text of the read under way as far as offset `at`, or to its end; true if it
// reaches that far.
bool textfurther(TextStream* stream, std::uint32_t at);
// Whether the text of the read under way holds a byte at offset `at` (it is then in the
// buffer), reading the file as far as that byte first. Inline, since the line table asks
// it of every byte it looks at.
inline bool textat(TextStream* stream, std::uint32_t at) {
    return stream && (at < stream->delivered || textfurther(stream, at));
}
// Bytes of text the read delivers, once it has read what is left of them.
std::size_t texttell(TextStream* stream);
void textclose(TextStream* stream);

} // namespace pc

/*
 * Reads the document whole into one block and hands it out line by line. `load` comes first, then
 * `preppos`, which records in `pos` where lines start; `getstring` cuts a line out of `buffer`
 * between two neighbouring entries. Each such call overwrites the shared `str`.
 */
#include "document/document.h"

#include <cstring>

namespace document {

std::uint64_t buffersize = 0;
unsigned char* buffer = nullptr;
pc::TextStream* in = nullptr;
std::uint32_t pos[lines + 1];
char str[80];
const char* loaderror = nullptr;

namespace {
const char* const filename = "marlo.qz";
}

void load() {
    buffersize = 0;
    buffer = nullptr;
    in = nullptr;
    loaderror = nullptr;

    std::int16_t handle = static_cast<std::int16_t>(pc::open(filename));
    if (handle == -1) {
        loaderror = "PROBLEM OPENING FILE";
        return;
    }
    buffersize = pc::filelength(handle);
    pc::close(handle);

    buffer = static_cast<unsigned char*>(pc::farmalloc(buffersize));
    // An empty file ends here too, since `farmalloc` gives null for 0 bytes.
    if (buffer == nullptr) {
        loaderror = "NEED MORE MEMORY";
        return;
    }

    in = pc::textopen(filename);
    if (in == nullptr) {
        loaderror = "PROBLEM OPENING FILE";
        return;
    }
    // One item of the whole length: a 16-bit count would lose all past 64 KiB.
    pc::textread(buffer, buffersize, 1, in);
    if (pc::texterror(in)) loaderror = "PROBLEM OPENING FILE";
}

void preppos() {
    pos[0] = 0;
    std::uint32_t loop = 0;
    for (int numline = 1; numline <= lines; ++numline) {
        while (pc::textat(in, loop) && buffer[loop] != '\n') ++loop;
        // Steps over the line end: "ab\ncd" gives 0, 3, 5, then 5 for the entries left.
        if (pc::textat(in, loop)) ++loop;
        pos[numline] = loop;
    }
}

// The line end is looked for first, so that the copy is one plain loop.
void getstring(std::int16_t lin) {
    str[0] = 0;
    if (lin < 0 || lin >= lines) return;
    if (pos[lin + 1] <= pos[lin]) return;
    const unsigned char* const from = buffer + pos[lin];
    std::size_t n = pos[lin + 1] - pos[lin];
    // Only a last line that the text ends without a line end keeps its whole span.
    if (const void* end = std::memchr(from, '\n', n))
        n = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - from);
    // Leaves room for the closing zero: 100 characters become 79.
    if (n > sizeof str - 1) n = sizeof str - 1;
    for (std::size_t i = 0; i < n; ++i) str[i] = from[i] == '\t' ? ' ' : static_cast<char>(from[i]);
    str[n] = 0;
}

} // namespace document

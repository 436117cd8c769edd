// The scripted host-file layer (fakehostfile.h).

#include "fakehostfile.h"

#include <cstring>

#include "pc/hostfile.h"

namespace fakehost {

namespace {
Script script;
std::size_t at = 0;    // bytes read so far
// Counts reads, not bytes, and runs on past the end of `pieces`, where the last entry is used
// again.
std::size_t piece = 0; // the next read's piece
int readcount = 0;
int open = 0;
} // namespace

// Call this before each test's first open: the position and counts are shared by all handles and
// live on between tests.
void use(const Script& s) {
    script = s;
    at = piece = 0;
    readcount = open = 0;
}

int reads() { return readcount; }
int handlesopen() { return open; }

} // namespace fakehost

namespace pc::hostfile {

using fakehost::script;

Opened open(const char*, Handle& handle) {
    handle = none;
    if (!script.opens) return Opened::failed;
    if (!script.afile) return Opened::notafile;
    handle = 3;
    ++fakehost::open;
    return Opened::ok;
}

bool size(Handle, std::uint64_t& bytes) {
    // The script's own figure, not bytes.size(), so a file can claim another length than its reads
    // give.
    bytes = script.size;
    return true;
}

std::int64_t read(Handle, void* into, std::size_t count) {
    ++fakehost::readcount;
    long most = static_cast<long>(count);
    if (!script.pieces.empty()) {
        most = script.pieces[fakehost::piece < script.pieces.size() ? fakehost::piece
                                                                    : script.pieces.size() - 1];
        ++fakehost::piece;
    }
    // A failed read has used up its piece and been counted but leaves `at` alone, so the next read
    // goes on with the same bytes.
    if (most < 0) return -1;
    std::size_t n = script.bytes.size() - fakehost::at;
    if (n > count) n = count;
    if (n > static_cast<std::size_t>(most)) n = static_cast<std::size_t>(most);
    // With 7 bytes, pieces {3, 2} and room for 512, the reads give 3, 2, 2 and then 0, the end.
    std::memcpy(into, script.bytes.data() + fakehost::at, n);
    fakehost::at += n;
    return static_cast<std::int64_t>(n);
}

void close(Handle) { --fakehost::open; }

std::string reason() { return script.reason; }

std::string folder() { return script.folder; }

} // namespace pc::hostfile

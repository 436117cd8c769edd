// The DOS file services and far heap, on the host's files (hostfile.h) and memory: the
// rules of DOS text and of the heap are here, the host's ways with files are not.

#include "pc/dosfile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pc/hostfile.h"

namespace pc {

namespace {

std::string refused;          // see `refusal`
std::string lastname;         // the file last opened, or asked to be
std::uint64_t lastlength = 0; // its length, once asked for

// The host's files open, by DOS handle less `firsthandle` (DOS gives 0-4 to its own
// devices); `hostfile::none` where the handle is free.
constexpr int firsthandle = 5;
std::vector<hostfile::Handle> files;

hostfile::Handle hostof(int handle) {
    const int i = handle - firsthandle;
    return i >= 0 && static_cast<std::size_t>(i) < files.size() ? files[static_cast<std::size_t>(i)]
                                                                : hostfile::none;
}

// The file last opened and where it was looked for.
std::string named() {
    const std::string dir = hostfile::folder();
    return lastname + " in " + (dir.empty() ? std::string("the current directory") : dir);
}

} // namespace

std::string refusal() { return refused; }

int open(const char* name) {
    lastname = name;
    lastlength = 0;
    hostfile::Handle host = hostfile::none;
    switch (hostfile::open(name, host)) {
    case hostfile::Opened::ok: break;
    case hostfile::Opened::failed: refused = named() + ": " + hostfile::reason(); return -1;
    case hostfile::Opened::notafile: refused = named() + " is not a regular file"; return -1;
    }
    std::size_t i = 0;
    while (i < files.size() && files[i] != hostfile::none) ++i;
    if (i == files.size()) files.push_back(host);
    files[i] = host;
    return firsthandle + static_cast<int>(i);
}

std::uint64_t filelength(int handle) {
    std::uint64_t bytes = 0;
    if (!hostfile::size(hostof(handle), bytes)) return 0;
    lastlength = bytes;
    return bytes;
}

void close(int handle) {
    const int i = handle - firsthandle;
    if (hostof(handle) == hostfile::none) return;
    hostfile::close(files[static_cast<std::size_t>(i)]);
    files[static_cast<std::size_t>(i)] = hostfile::none;
}

namespace {
// The blocks live until the program ends or frees them, as far heap blocks do on the PC.
std::vector<std::unique_ptr<unsigned char[]>> heap;
} // namespace

// A refused block is put down to the file last opened where it is that file's length, as
// when a whole file is to be read into memory.
void* farmalloc(std::uint64_t size) {
    const bool thatfile = !lastname.empty() && size == lastlength;
    const std::string what = thatfile ? named() : "a block of " + std::to_string(size) + " bytes";
    if (size == 0) {
        refused = what + " is empty";
        return nullptr;
    }
    if (size > farheaplimit) {
        refused = what + " is larger than the 64 MiB the viewer allows itself";
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block) {
        refused = what + ": " + std::strerror(ENOMEM);
        return nullptr;
    }
    heap.push_back(std::move(block));
    return heap.back().get();
}

void farfree(void* block) {
    for (auto it = heap.begin(); it != heap.end(); ++it)
        if (it->get() == block) {
            heap.erase(it);
            return;
        }
}

TextStream* textopen(const char* name) {
    const int handle = open(name);
    if (handle < 0) return nullptr;
    auto* stream = new (std::nothrow) TextStream;
    if (!stream) {
        close(handle);
        return nullptr;
    }
    stream->handle = handle;
    stream->length = filelength(handle);
    return stream;
}

// The file's bytes go straight into the buffer and are made text where they lie: dropping
// a carriage return only moves the rest down, so no second buffer is needed, and of the
// buffer only the pages the file fills are touched. A read of the host may give less than
// asked: it goes on until the file ends or as many of its bytes as the buffer takes are
// read, so that a file that grows is read only as far as it was long when opened.
std::size_t textread(void* buffer, std::size_t size, std::size_t count, TextStream* stream) {
    if (!stream) return 0;
    auto* into = static_cast<unsigned char*>(buffer);
    const std::size_t want =
        size * count < stream->length ? size * count : static_cast<std::size_t>(stream->length);
    std::size_t& got = stream->delivered;
    got = 0;
    std::size_t raw = 0; // the file's bytes read: never more than the buffer takes
    while (raw < want && !stream->ended) {
        const std::int64_t n = hostfile::read(hostof(stream->handle), into + got, want - raw);
        if (n < 0) {
            refused = named() + ": " + hostfile::reason();
            stream->failed = stream->ended = true;
            break;
        }
        if (n == 0) stream->ended = true;
        raw += static_cast<std::size_t>(n);
        unsigned char* from = into + got;
        unsigned char* end = from + n;
        if (auto* z = static_cast<unsigned char*>(
                std::memchr(from, 0x1A, static_cast<std::size_t>(end - from)))) {
            end = z;
            stream->ended = true;
        }
        unsigned char* to = from;
        while (from < end) {
            auto* cr = static_cast<unsigned char*>(
                std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
            unsigned char* const stop = cr ? cr : end;
            if (to != from) std::memmove(to, from, static_cast<std::size_t>(stop - from));
            to += stop - from;
            from = cr ? stop + 1 : stop;
        }
        got = static_cast<std::size_t>(to - into);
    }
    return size == 0 ? 0 : got / size;
}

void textclose(TextStream* stream) {
    if (!stream) return;
    close(stream->handle);
    delete stream;
}

} // namespace pc

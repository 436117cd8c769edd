// The DOS file services and far heap, on the host's files and memory.

#include "pc/dosfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

std::string refused;          // see `refusal`
std::string lastname;         // the file last opened, or asked to be
std::uint64_t lastlength = 0; // its length, once asked for

// The file last opened and where it was looked for.
std::string named() {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::current_path(ec);
    return lastname + " in " + (ec ? std::string("the current directory") : dir.string());
}

} // namespace

std::string refusal() { return refused; }

int open(const char* name) {
    lastname = name;
    lastlength = 0;
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        refused = named() + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refused = named() + " is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint32_t filelength(int handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0 || st.st_size < 0) return 0;
    lastlength = static_cast<std::uint64_t>(st.st_size);
    // Past 4 GiB the length no longer fits; any such file is beyond the far heap anyway.
    if (static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(st.st_size);
}

void close(int handle) {
    if (handle >= 0) ::close(handle);
}

namespace {
// The blocks live until the program ends or frees them, as far heap blocks do on the PC.
std::vector<std::unique_ptr<unsigned char[]>> heap;
} // namespace

// A refused block is put down to the file last opened where it is that file's length, as
// when a whole file is to be read into memory.
void* farmalloc(std::uint32_t size) {
    const bool thatfile = !lastname.empty() && (size == lastlength || size == 0xFFFFFFFFu);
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
    int fd = open(name);
    if (fd < 0) return nullptr;
    auto* stream = new (std::nothrow) TextStream;
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    struct stat st {};
    stream->fd = fd;
    stream->unread =
        fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return stream;
}

void textread(void* buffer, std::size_t size, std::size_t count, TextStream* stream) {
    if (!stream) return;
    stream->into = static_cast<unsigned char*>(buffer);
    stream->want = size * count;
    stream->delivered = 0;
}

namespace {

// Goes on with the read under way until the text holds a byte at offset `at`, or the read
// is done. A file's byte gives at most one byte of text, so no more of the file is read
// than the buffer takes; it is read a page (4 KiB) at a time, so that of a large file only
// the pages before `at` are read and only the buffer's pages that hold them touched.
void readupto(TextStream* stream, std::size_t at) {
    unsigned char chunk[4096]; // small: the stack pages it touches stay part of the footprint
    std::size_t& got = stream->delivered;
    while (got <= at && got < stream->want && !stream->ended) {
        std::size_t ask = stream->want - got < sizeof chunk ? stream->want - got : sizeof chunk;
        if (ask > stream->unread) ask = static_cast<std::size_t>(stream->unread);
        ssize_t n = ask == 0 ? 0 : ::read(stream->fd, chunk, ask);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stream->ended = true;
            break;
        }
        stream->unread -= static_cast<std::uint64_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == 0x1A) {
                stream->ended = true;
                break;
            }
            if (chunk[i] != '\r') stream->into[got++] = chunk[i];
        }
    }
}

} // namespace

bool textfurther(TextStream* stream, std::uint32_t at) {
    readupto(stream, at);
    return at < stream->delivered;
}

std::size_t texttell(TextStream* stream) {
    if (!stream) return 0;
    readupto(stream, stream->want);
    return stream->delivered;
}

void textclose(TextStream* stream) {
    if (!stream) return;
    ::close(stream->fd);
    delete stream;
}

} // namespace pc

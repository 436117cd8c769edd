// The host's files on a POSIX system.

#include "pc/hostfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pc::hostfile {

namespace {
int failure = 0; // errno of the last failure
} // namespace

// Non-blocking, so that a FIFO or a device never holds the open up; not made the
// controlling terminal, and not passed on to programs started.
Opened open(const char* name, Handle& handle) {
    handle = none;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        failure = errno;
        return Opened::failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Opened::notafile;
    }
    handle = fd;
    return Opened::ok;
}

bool size(Handle handle, std::uint64_t& bytes) {
    struct stat st {};
    static_assert(sizeof st.st_size >= 8, "file sizes of 64 bits");
    if (fstat(static_cast<int>(handle), &st) != 0) {
        failure = errno;
        return false;
    }
    bytes = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

std::int64_t read(Handle handle, void* into, std::size_t count) {
    if (count > SSIZE_MAX) count = SSIZE_MAX;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle), into, count);
        if (n >= 0) return n;
        if (errno != EINTR) {
            failure = errno;
            return -1;
        }
    }
}

void close(Handle handle) {
    if (handle != none) ::close(static_cast<int>(handle));
}

std::string reason() { return std::strerror(failure); }

// The current folder however long its name.
std::string folder() {
    for (std::size_t room = 256; room <= (1u << 20); room *= 4) {
        std::vector<char> name(room);
        if (getcwd(name.data(), name.size())) return name.data();
        if (errno != ERANGE) break;
    }
    return {};
}

} // namespace pc::hostfile

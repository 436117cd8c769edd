// Fuzzes the document loader and the line fetch: any file contents, loaded as "marlo.qz"
// and fetched line by line. The address sanitizer catches a read outside the block; the
// checks below catch a line that breaks the promises of the text-mode read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "document/document.h"
#include "pc/dosfile.h"

namespace {

char scratch[] = "/tmp/reader-fuzz-XXXXXX";

void leavescratch() {
    unlink("marlo.qz");
    if (chdir("/") == 0) rmdir(scratch);
}

// Makes a fresh directory the current one for the whole run.
bool enterscratch() {
    if (!mkdtemp(scratch) || chdir(scratch) != 0) std::abort();
    std::atexit(leavescratch);
    return true;
}

void check(bool ok, const char* what, int line) {
    if (ok) return;
    std::fprintf(stderr, "line %d: %s\n", line, what);
    std::abort();
}

void writedocument(const std::uint8_t* data, std::size_t size) {
    const int fd = open("marlo.qz", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0, "cannot write the document", -1);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        check(n > 0, "cannot write the document", -1);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// Line `lin` as the viewer must show it, from the text the read delivers (carriage
// returns dropped, nothing from the first Ctrl-Z on): its first 79 bytes, tabs as
// blanks, up to a NUL. `at` is where the line starts and moves to the next one.
std::string expectedline(const std::string& text, std::size_t& at) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at).substr(0, 79);
    at = end < text.size() ? end + 1 : text.size();
    for (char& c : line)
        if (c == '\t') c = ' ';
    return line.substr(0, line.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = enterscratch();
    (void)ready;
    writedocument(data, size);
    document::load();
    if (size == 0) {
        check(document::loaderror && std::strcmp(document::loaderror, "NEED MORE MEMORY") == 0,
              "an empty file needs more memory", -1);
        return 0;
    }
    check(document::loaderror == nullptr, "the document does not load", -1);

    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i)
        if (data[i] != '\r') text.push_back(static_cast<char>(data[i]));
    document::preppos();
    std::size_t at = 0;
    for (int lin = 0; lin < document::lines; ++lin) {
        document::getstring(static_cast<std::int16_t>(lin));
        const std::size_t length = std::strlen(document::str);
        check(length <= 79, "a line longer than 79 characters", lin);
        check(std::memchr(document::str, '\r', length) == nullptr, "a carriage return", lin);
        check(document::str == expectedline(text, at),
              "a line that is not the text's (text after a Ctrl-Z?)", lin);
    }
    check(pc::texttell(document::in) == text.size(), "the read delivered another length", -1);
    pc::textclose(document::in);
    pc::farfree(document::buffer);
    return 0;
}

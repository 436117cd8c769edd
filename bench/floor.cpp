// The floor of a key's cost: a program that takes the terminal in raw mode, reads each key
// as the viewers do (poll, then read), and writes one frame of the size given for that key
// at once, and does nothing else: no screen image, no diff, no question.
//
// Usage: reader_floor KEY BYTES [KEY BYTES ...]: for each read that is KEY, a frame of
// BYTES bytes (the cursor homed, then text); "q" ends it. Other input writes nothing.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    std::map<std::string, std::string> frames;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::size_t n = static_cast<std::size_t>(std::max(3, std::atoi(argv[i + 1])));
        std::string frame = "\x1b[H";
        for (std::size_t k = 3; k < n; ++k) frame.push_back(static_cast<char>('a' + k % 26));
        frames[argv[i]] = frame;
    }
    termios saved{};
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char buf[256];
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue;
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        const std::string key(buf, static_cast<std::size_t>(n));
        if (key == "q") break;
        const auto f = frames.find(key);
        if (f != frames.end() && write(STDOUT_FILENO, f->second.data(), f->second.size()) < 0)
            break;
    }
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}

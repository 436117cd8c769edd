/*
 * Starts a private Xvfb server, runs X programs against it and compares their windows pixel by
 * pixel. Programs begin in launch: a Process owns a long-running one and ends it on destruction,
 * while XServer::run waits for a short one and returns its output. The XServer constructor must
 * have learnt the display number before environment can direct clients to it. The id found by
 * window is then what press, wheel, redraw and picture work on. Pictures from picture can go to
 * differingcells for a list of differences, or to difference and writeppm for an image.
 */
#include "xsession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The result borrows the strings' storage, so they must outlive it unchanged. The null at the end
// is how exec finds the end of the list.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (const std::string& s : strings) p.push_back(const_cast<char*>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

// fork and exec with the environment given; `extra`, if set, becomes descriptor 3.
int launch(const std::vector<std::string>& argv, const std::vector<std::string>& env, int output,
           int error, int extra = -1) {
    // Built before the fork to keep allocation out of the child, where a heap lock held by another
    // thread at that moment would never be released.
    std::vector<char*> args = pointers(argv), envp = pointers(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(output >= 0 ? output : null, STDOUT_FILENO);
        dup2(error >= 0 ? error : null, STDERR_FILENO);
        // The copy does not inherit close-on-exec, so it stays open in the new program. With extra
        // 7, descriptor 3 is kept and the loop below closes 7 itself.
        if (extra >= 0) dup2(extra, 3);
        for (int fd = extra >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
        setpgid(0, 0); // a group of its own, ended together
        // Should the test be killed outright, the server and the emulators go with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would send no signal; the changed parent id
        // reveals that case.
        if (getppid() != parent) _exit(126);
        // The program is looked up through the PATH of this process, not the one in envp.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // A failed fork gives -1, which both Process and run take as nothing to wait for.
    return pid;
}

// The caller must make sure four bytes exist at this offset. Unsigned bytes keep values from 0x80
// up from being sign-extended.
std::uint32_t be32(const std::string& s, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The lowest set bit's position and the width of a colour mask.
int shiftof(std::uint32_t mask) {
    // A mask of 0xFF0000 gives 16. Zero has no set bit to stop at, so the loop tests for it and
    // the result is 0.
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// A window dump (xwd) of a 24- or 32-bit TrueColor visual, as pixels.
Picture parsexwd(const std::string& dump) {
    Picture p;
    // The header reads below reach byte 79, so a shorter dump, such as the empty output of a
    // failed xwd, must be turned away first.
    if (dump.size() < 100) return p;
    const std::uint32_t headersize = be32(dump, 0), format = be32(dump, 8), width = be32(dump, 16),
                        height = be32(dump, 20), byteorder = be32(dump, 28), bpp = be32(dump, 44),
                        stride = be32(dump, 48), red = be32(dump, 56), green = be32(dump, 60),
                        blue = be32(dump, 64), ncolours = be32(dump, 76);
    // The pixels come after the header and a colour map of 12 bytes an entry: a header of 160
    // bytes with 256 colours puts them at 3232.
    const std::size_t data = headersize + std::size_t{ncolours} * 12;
    if (format != 2 || bpp != 32 || dump.size() < data + std::size_t{stride} * height) return p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.pixels.resize(std::size_t{width} * height);
    const int rs = shiftof(red), gs = shiftof(green), bs = shiftof(blue);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* b =
                reinterpret_cast<const unsigned char*>(dump.data() + data + y * stride + x * 4);
            const std::uint32_t v = byteorder
                                        ? std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                              std::uint32_t{b[2]} << 8 | b[3]
                                        : std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                                              std::uint32_t{b[1]} << 8 | b[0];
            // Each channel is moved from its mask's place to 0xRRGGBB. With a red mask of 0xFF and
            // a blue one of 0xFF0000, 0x332211 becomes 0x112233. Channels are taken to be 8 bits
            // wide; nothing is scaled.
            p.pixels[y * width + x] =
                ((v & red) >> rs) << 16 | ((v & green) >> gs) << 8 | ((v & blue) >> bs);
        }
    }
    return p;
}

} // namespace

void writeppm(const std::filesystem::path& file, const Picture& p) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (std::uint32_t v : p.pixels) {
        const char rgb[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                             static_cast<char>(v)};
        out.write(rgb, 3);
    }
}

// Equal pixels are dimmed to a quarter and the others turn pure red. The mask removes bits shifted
// in from the neighbouring channel: 0xFF8040 becomes 0x3F2010. If the widths differ, everything is
// red, as one index then means different points.
Picture difference(const Picture& a, const Picture& b) {
    Picture d = a;
    for (std::size_t i = 0; i < d.pixels.size(); ++i) {
        const bool same = i < b.pixels.size() && a.width == b.width && a.pixels[i] == b.pixels[i];
        d.pixels[i] = same ? (a.pixels[i] >> 2) & 0x3F3F3F : 0xFF0000;
    }
    return d;
}

// An empty result means equal pictures. Cells are listed in the order the row-by-row scan first
// meets them. cols and rows must be positive and no larger than the picture's sides in pixels, or
// the cell size is zero and the divisions fail.
std::vector<std::string> differingcells(const Picture& a, const Picture& b, int cols, int rows) {
    std::vector<std::string> cells;
    if (a.width != b.width || a.height != b.height) {
        cells.push_back("the pictures are " + std::to_string(a.width) + "x" +
                        std::to_string(a.height) + " and " + std::to_string(b.width) + "x" +
                        std::to_string(b.height));
        return cells;
    }
    // The grid is centred in the window: what is left over is border.
    const int cw = a.width / cols, ch = a.height / rows;
    // A width of 644 with 80 columns gives cells of 8 pixels and a left border of 2.
    const int left = (a.width - cw * cols) / 2, top = (a.height - ch * rows) / 2;
    // For each cell: how many of its pixels differ, and the first of them as "a for b".
    struct Differing {
        std::size_t pixels = 0;
        std::uint32_t shown = 0, wanted = 0;
    };
    // The additional last slot gathers all border pixels; for 80 by 24 cells it is index 1920.
    std::vector<Differing> found(static_cast<std::size_t>(cols * rows) + 1);
    std::vector<std::size_t> order;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * a.width + x);
            if (a.pixels[i] == b.pixels[i]) continue;
            const int col = (x - left) / cw, row = (y - top) / ch;
            // Division rounds towards zero, so x = 0 with a border of 2 also yields column 0;
            // comparing x and y with the border keeps such pixels out of the first cells.
            const bool inside = x >= left && y >= top && col < cols && row < rows;
            const std::size_t k =
                inside ? static_cast<std::size_t>(row * cols + col) : found.size() - 1;
            if (found[k].pixels++ == 0) {
                found[k].shown = a.pixels[i];
                found[k].wanted = b.pixels[i];
                order.push_back(k);
            }
        }
    }
    for (const std::size_t k : order) {
        char colours[64];
        std::snprintf(colours, sizeof colours, " (%zu px, #%06x for #%06x)", found[k].pixels,
                      static_cast<unsigned>(found[k].shown),
                      static_cast<unsigned>(found[k].wanted));
        // Cells are reported from 1, column first: k = 165 with 80 columns is column 5, row 2,
        // printed as "6,3".
        const int col = static_cast<int>(k) % cols, row = static_cast<int>(k) / cols;
        cells.push_back((k == found.size() - 1
                             ? std::string("border")
                             : std::to_string(col + 1) + "," + std::to_string(row + 1)) +
                        colours);
    }
    return cells;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& log, int extra) {
    // If the log cannot be opened, launch receives -1 and sends the errors to /dev/null.
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid = launch(argv, env, -1, err, extra);
    if (err >= 0) close(err);
}

Process::~Process() { kill(); }

// The process held so far is ended first, since overwriting its pid would leave it running.
// Clearing the source's pid keeps its destructor from killing the process just taken over.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        kill();
        pid = other.pid;
        status = other.status;
        other.pid = -1;
    }
    return *this;
}

// True means the process is gone or there was none; false means the deadline passed. Even a zero
// deadline checks once.
bool Process::wait(std::chrono::milliseconds deadline) {
    if (pid <= 0) return true;
    const auto end = Clock::now() + deadline;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid || r < 0) {
            status = r == pid ? st : -1;
            // Once reaped, the id may be given to another process, so it must not be signalled
            // again.
            pid = -1;
            return true;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Ends the process (and the group it leads: the emulator's own children), by its id.
void Process::kill() {
    // An id of 0 or -1 would signal this process's own group or far more. Below, both the group
    // and the process are signalled because a child just forked may not lead its group yet.
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    if (!wait(3s)) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        wait(3s);
    }
}

XServer::XServer(const std::filesystem::path& workdir, int width, int height) : work(workdir) {
    runtime = work / "runtime";
    std::filesystem::create_directories(runtime);
    // XDG_RUNTIME_DIR is expected to be accessible to its owner only.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Glyphs without antialiasing: an antialiased glyph that reaches a fraction of a pixel
    // into the next cell leaves a trace there that depends on which of the two cells was
    // drawn last, and emulators that keep a picture of their own (pterm) never draw it
    // afresh from the cells.
    std::ofstream(work / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
           "<fontconfig>\n"
           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
           "  <match target=\"font\">\n"
           "    <edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>\n"
           "  </match>\n"
           "</fontconfig>\n";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const char* path = std::getenv("PATH");
    server = Process({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                      std::to_string(width) + "x" + std::to_string(height) + "x24", "-noreset"},
                     {std::string("PATH=") + (path ? path : "/usr/bin:/bin")}, work / "xvfb.log",
                     fds[1]);
    // With this copy closed, a server that dies early shows up as end of file instead of using up
    // the 20 seconds.
    close(fds[1]);
    // Xvfb writes the display's number once it takes connections.
    std::string number;
    const auto end = Clock::now() + 20s;
    // The number may arrive in pieces, and only the newline proves it complete. The short poll
    // lets the deadline be checked.
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) display = ":" + number.substr(0, number.find('\n'));
}

// Clients get only these variables. Home and XDG directories below work keep the user's own
// settings from changing the pictures.
std::vector<std::string> XServer::environment() const {
    const char* path = std::getenv("PATH");
    return {"DISPLAY=" + display,
            std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
            "HOME=" + work.string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "FONTCONFIG_FILE=" + (work / "fonts.conf").string(),
            "XDG_CONFIG_HOME=" + (work / "config").string(),
            "XDG_CACHE_HOME=" + (work / "cache").string(),
            "XDG_DATA_HOME=" + (work / "data").string(),
            "NO_AT_BRIDGE=1",
            "GTK_A11Y=none",
            "GDK_BACKEND=x11",
            "GSETTINGS_BACKEND=memory",
            "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8"};
}

std::string XServer::run(const std::vector<std::string>& argv) const {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const int err =
        open((work / "clients.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int pid = launch(argv, environment(), fds[1], err);
    // While this end stayed open, the read loop would never see end of file.
    close(fds[1]);
    if (err >= 0) close(err);
    std::string output;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // Waiting comes after reading, because a program blocked on a full pipe, as with a large
    // window dump, would never exit.
    if (pid > 0) waitpid(pid, nullptr, 0);
    return output;
}

// The title is used as a regular expression and anchored, so "term" does not match "xterm". If
// several windows match, the first listed is taken; 0 means none appeared in time.
unsigned long XServer::window(const std::string& title, std::chrono::milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    do {
        const std::string found =
            run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (!found.empty()) return std::strtoul(found.c_str(), nullptr, 10);
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return 0;
}

void XServer::press(unsigned long window, const std::string& key) const {
    const std::string id = std::to_string(window);
    // The key goes to whichever window has the focus, hence the wait for the focus change first.
    run({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", key});
}

void XServer::wheel(unsigned long window, int button, int notches) const {
    // A click given a window goes as a sent event, which xterm ignores: the pointer goes
    // over the window, and the clicks go where it is. (No --sync: where the pointer is there
    // already, xdotool waits for a move that never comes.) The server takes the move in
    // before the clicks, which come from a client started after it.
    run({"xdotool", "mousemove", "--window", std::to_string(window), "40", "40"});
    // X reports wheel turns as button clicks, by convention 4 for up and 5 for down, so each notch
    // is one click.
    run({"xdotool", "click", "--repeat", std::to_string(notches), "--delay", "10",
         std::to_string(button)});
}

void XServer::redraw(unsigned long window) const {
    const std::string id = std::to_string(window);
    // Mapping the window again makes the server ask its client to repaint it; the first wait
    // ensures it was really gone.
    run({"xdotool", "windowunmap", "--sync", id, "windowmap", "--sync", id});
}

Picture XServer::picture(unsigned long window) const {
    return parsexwd(run({"xwd", "-silent", "-id", std::to_string(window)}));
}

} // namespace testing_support

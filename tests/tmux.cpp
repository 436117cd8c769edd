/*
 * Runs a program in a tmux session of its own, so that a test can press keys and see what the pane
 * then shows. Calls to tmux go through one method, which adds the object's own socket and
 * configuration, and on to a helper that spawns the program and collects its output. The
 * constructor starts the session that the other calls address by name. Keys take effect in their
 * own time, so a test sends them and then polls until the pane, read as plain rows or as parsed
 * cells, is as expected.
 */
#include "tmux.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string runprogram(const std::vector<std::string>& argv, bool capture) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy made as its
    // standard output, since dup2 clears the flag on the copy.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our own write end must go before the reading starts: while it is open, read never reports
    // the end and the loop would hang. Without capture no writer is left, so the loop ends at
    // once.
    close(fds[1]);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // Reaps the child. After a failed spawn there is none, and the output is empty.
    if (rc == 0) waitpid(pid, nullptr, 0);
    return output;
}

bool rowis(const std::vector<std::string>& rows, std::size_t r, const std::string& text) {
    return rows.size() > r && rows[r] == text;
}

// Gives the first line without its newline, so a status file holding "0" compares equal to "0". A
// file not there yet gives an empty string, which lets callers poll for it.
std::string readfile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::vector<std::string> viewercommand(const ViewerStart& start) {
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "COLORTERM",
                                     "TERM=" + start.term,
                                     "LANG=" + start.locale,
                                     "LC_ALL=" + start.locale};
    if (!start.colorterm.empty()) argv.push_back("COLORTERM=" + start.colorterm);
    // The binary follows the script, so sh sees it as $0 and its path needs no quoting in the
    // script. The exit status goes to a file in the current directory, and cat then keeps the pane
    // alive, so that the screen left behind can still be read.
    argv.insert(argv.end(),
                {"sh", "-c", start.prefix + "\"$0\"; echo $? > status; exec cat", start.binary});
    return argv;
}

Tmux::Tmux(const std::filesystem::path& dir, const std::vector<std::string>& argv, int c, int r)
    : cols(c) {
    std::string templ = (std::filesystem::temp_directory_path() / "reader-tmux-XXXXXX").string();
    // mkdtemp fills in the X's in place, so from here on the string names the new directory.
    if (!mkdtemp(templ.data())) std::abort();
    socket = std::filesystem::path(templ) / "socket";
    config = std::filesystem::path(templ) / "tmux.conf";
    // A status line would take a row from the pane. With no escape time, tmux doesn't hold back an
    // Escape to see whether more follows.
    std::ofstream(config) << "set -g status off\n"
                             "set -g escape-time 0\n";
    std::vector<std::string> args = {
        "new-session",     "-d", "-s",        "e2e", "-x", std::to_string(c), "-y",
        std::to_string(r), "-c", dir.string()};
    // Should the test itself be killed, its pane's program still ends in a while, and the
    // server with it, as the server leaves when its last pane does.
    args.insert(args.end(), {"timeout", "-s", "KILL", "300"});
    args.insert(args.end(), argv.begin(), argv.end());
    // The server this starts stays behind; it must not hold a pipe of ours open.
    tmux(args, false);
    const std::string pid = format("#{pid}");
    // With -1 the destructor neither waits for the server nor kills it.
    serverpid = pid.empty() ? -1 : std::atoi(pid.c_str());
}

namespace {

// True while the process runs (a zombie waiting for its parent no longer does).
bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The program's name stands in parentheses and may itself hold blanks or a parenthesis, so the
    // last one is sought. In "12 (tmux: server) S 1" the state letter is two places after it.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

Tmux::~Tmux() {
    tmux({"kill-session", "-t", "e2e"});
    // The server leaves once its last session is gone; make sure of it, by its id.
    for (int i = 0; i < 200 && serverpid > 0 && running(serverpid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (serverpid > 0 && running(serverpid)) kill(serverpid, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(socket.parent_path(), ignored);
}

std::string Tmux::tmux(const std::vector<std::string>& args, bool capture) {
    std::vector<std::string> argv = {"tmux", "-S", socket.string(), "-f", config.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runprogram(argv, capture);
}

std::vector<std::string> Tmux::text() {
    std::vector<std::string> rows;
    const std::string out = tmux({"capture-pane", "-p", "-t", "e2e"});
    std::size_t start = 0;
    // A newline ends a row rather than starting one: "a\n\nb\n" gives "a", "" and "b".
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string row = out.substr(start, end - start);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
        start = end + 1;
    }
    return rows;
}

std::vector<std::vector<PaneCell>> Tmux::cells() {
    // -e keeps the colours and attributes as escape sequences, and -N the trailing blanks, which
    // may have a background of their own.
    return parsepane(tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}), cols);
}

std::string Tmux::format(const std::string& f) {
    std::string out = tmux({"display-message", "-p", "-t", "e2e", f});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void Tmux::keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e"};
    args.insert(args.end(), names.begin(), names.end());
    tmux(args);
}

void Tmux::literal(const std::string& text) { tmux({"send-keys", "-t", "e2e", "-l", text}); }

void Tmux::bytes(const std::string& raw) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
    // Unsigned matters here: as a negative char, 0xC3 would print as "ffffffc3" and be cut to
    // "ff".
    for (unsigned char c : raw) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        args.push_back(hex);
    }
    tmux(args);
}

void Tmux::resize(int c, int r) {
    // Later captures are padded to this width, so it must follow the window's.
    cols = c;
    tmux({"resize-window", "-t", "e2e", "-x", std::to_string(c), "-y", std::to_string(r)});
}

bool Tmux::waitfor(const std::function<bool(const std::vector<std::string>&)>& done,
                   std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The condition is tried before the clock is looked at, so it is tested at least once even
        // with a deadline of zero.
        if (done(text())) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Tmux::waitforformat(const std::string& f, const std::string& value,
                         std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (format(f) == value) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::vector<PaneCell>> parsepane(const std::string& captured, int cols) {
    std::vector<std::vector<PaneCell>> rows(1);
    // The pen carries the attributes in force from one character to the next, across line ends
    // too, and each character's cell starts as a copy of it.
    PaneCell pen;
    std::size_t i = 0;
    while (i < captured.size()) {
        const unsigned char c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            std::size_t j = i + 2;
            std::vector<int> params;
            int value = 0;
            bool have = false;
            // Colons separate like semicolons, and a missing number counts as 0: "38;5;4" gives
            // 38, 5, 4, and an empty list gives a single 0.
            while (j < captured.size() && ((captured[j] >= '0' && captured[j] <= '9') ||
                                           captured[j] == ';' || captured[j] == ':')) {
                if (captured[j] == ';' || captured[j] == ':') {
                    params.push_back(have ? value : 0);
                    value = 0;
                    have = false;
                } else {
                    value = value * 10 + (captured[j] - '0');
                    have = true;
                }
                ++j;
            }
            params.push_back(have ? value : 0);
            if (j < captured.size() && captured[j] == 'm') applysgr(params, pen);
            // j is at the final byte, so this steps past the sequence; one that ends in something
            // other than 'm' leaves the pen alone.
            i = j + 1;
        } else if (c == 0x0E || c == 0x0F) {
            pen.linedrawing = c == 0x0E; // shift out to the line-drawing set, and back
            ++i;
        } else if (c == 0x1B && i + 2 < captured.size() && captured[i + 1] == '(') {
            pen.linedrawing = captured[i + 2] == '0'; // a character set for G0
            i += 3;
        } else if (c == 0x1B) {
            i += 2; // another two-byte escape
        } else {
            // The lead byte tells the length of a UTF-8 character: 0xE2 means three bytes, which
            // together make one cell.
            std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            PaneCell cell = pen;
            cell.glyph = captured.substr(i, len);
            rows.back().push_back(cell);
            i += len;
        }
    }
    // The newline after the last row has opened an empty one, which is dropped. An empty capture
    // thus gives no rows at all.
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    for (auto& row : rows) {
        // capture-pane leaves out trailing default blanks, and erased ones
        PaneCell blank;
        blank.glyph = " ";
        // Marks the cell as filled in here, so that a comparison doesn't take its default colours
        // for what the pane has.
        blank.reported = false;
        while (static_cast<int>(row.size()) < cols) row.push_back(blank);
    }
    return rows;
}

} // namespace testing_support

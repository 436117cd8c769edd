// The program as a user gets it: installed with CMake into a staging directory, its
// manual page rendered by man, and the Debian package built by CPack, unpacked, installed
// into a root of its own and removed again.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

#include "ptyharness.h"
#include "support.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

extern char** environ;

namespace {

const fs::path sourcedir = READER_SOURCE_DIR;
const fs::path builddir = READER_BUILD_DIR;
constexpr const char* termtype = "xterm-256color";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
    int status = -1; // the wait status
    std::string out, err;
    bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    std::string describe() const {
        return "status " + std::to_string(status) + "; stdout:\n" + out + "\nstderr:\n" + err;
    }
};

// Runs a program (no shell) in `dir` with `env` ("NAME=value") added to the environment,
// its output kept in files of `dir` while it runs.
Ran run(const std::vector<std::string>& argv, const fs::path& dir,
        const std::vector<std::string>& env = {}) {
    const fs::path out = dir / ".out", err = dir / ".err";
    std::vector<std::string> envstrings(env);
    for (char** e = environ; *e; ++e) envstrings.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envstrings) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Ran ran;
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
        waitpid(pid, &ran.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    ran.out = slurp(out);
    ran.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return ran;
}

// The key F10 as the terminal sends it in keypad mode (the terminal's entry read once).
const std::string& f10() {
    static const std::string key = [] {
        int err = 0;
        if (setupterm(termtype, STDOUT_FILENO, &err) != OK) return std::string();
        const char* s = tigetstr("kf10");
        return std::string(s && s != reinterpret_cast<char*>(-1) ? s : "");
    }();
    return key;
}

// What a run of the viewer in an 80x25 pseudo-terminal showed, and how it ended.
struct Session {
    std::string output;
    bool shown = false; // the document's first window appeared
    int status = -1;
};

// Runs `binary` in `dir`, which holds a `numbered` document, dismisses the information
// screen, waits for the document's first window and leaves with F10.
Session view(const fs::path& binary, const fs::path& dir) {
    Session s;
    harness::Pty pty({.argv = {binary.string()},
                      .dir = dir,
                      .env = {std::string("TERM=") + termtype, "LC_ALL=C.UTF-8", "COLORTERM"}});
    if (!pty.started()) return s;
    if (pty.waitfor("Commands:")) {
        pty.write("\r");
        s.shown = pty.waitfor("line 000") && pty.waitfor("line 022");
        pty.write(f10());
    }
    s.status = pty.wait(10s).value_or(-1);
    s.output = pty.output;
    return s;
}

// The version the title bar shows, "(ver X)".
std::string shownversion(const std::string& output) {
    const std::size_t at = output.find("(ver ");
    if (at == std::string::npos) return {};
    const std::size_t end = output.find(')', at);
    return end == std::string::npos ? std::string() : output.substr(at + 5, end - at - 5);
}

// Every file and directory under `root`, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(e.path(), root).string());
    return names;
}

std::string join(const std::set<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + "\n";
    return s;
}

// What is installed under the prefix /usr, directories included.
const std::set<std::string> installed = {
    "usr",
    "usr/bin",
    "usr/bin/reader",
    "usr/share",
    "usr/share/doc",
    "usr/share/doc/reader",
    "usr/share/doc/reader/README.md",
    "usr/share/doc/reader/marlo.qz",
    "usr/share/man",
    "usr/share/man/man1",
    "usr/share/man/man1/reader.1",
};

// The installed files that are copies of the source tree's.
const struct {
    const char* installed;
    const char* source;
} copies[] = {
    {"usr/share/man/man1/reader.1", "doc/reader.1"},
    {"usr/share/doc/reader/marlo.qz", "marlo.qz"},
    {"usr/share/doc/reader/README.md", "README.md"},
};

// Checks a tree installed at `root`: the files in place and the viewer that runs. Gives
// what the viewer showed.
std::string checkinstalled(const fs::path& root, const ScratchDir& dir) {
    EXPECT_EQ(join(tree(root)), join(installed));
    for (const auto& c : copies)
        EXPECT_TRUE(slurp(root / c.installed) == slurp(sourcedir / c.source))
            << c.installed << " is a copy of " << c.source;
    const fs::path binary = root / "usr/bin/reader";
    EXPECT_EQ(access(binary.c_str(), X_OK), 0) << "executable";
    const fs::path docdir = dir.path() / "document";
    fs::create_directory(docdir);
    std::ofstream(docdir / "marlo.qz", std::ios::binary) << numbered(30);
    const Session s = view(binary, docdir);
    EXPECT_TRUE(s.shown) << "the document's first window:\n" << s.output;
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0)
        << "status after F10: " << s.status;
    return s.output;
}

} // namespace

TEST(Install, IntoAStagingDirectoryPutsEachFileInPlaceAndTheViewerRuns) {
    ScratchDir dir;
    const fs::path stage = dir.path() / "stage";
    const Ran ran = run({READER_CMAKE, "--install", builddir.string(), "--prefix", "/usr"},
                        dir.path(), {"DESTDIR=" + stage.string()});
    ASSERT_TRUE(ran.ok()) << ran.describe();
    checkinstalled(stage, dir);
}

TEST(ManPage, RendersWithoutWarningsAndDescribesEveryKeyAndSection) {
    ScratchDir dir;
    const std::string page = (sourcedir / "doc/reader.1").string();
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "MANWIDTH=80", "MANPAGER=cat"};
    const Ran groff = run({"groff", "-man", "-ww", "-z", page}, dir.path(), env);
    EXPECT_TRUE(groff.ok() && groff.err.empty()) << groff.describe();
    const Ran man = run({"man", "--warnings", "-l", page}, dir.path(), env);
    ASSERT_TRUE(man.ok()) << man.describe();
    EXPECT_EQ(man.err, "") << "warnings";

    // Each section's heading at the start of a line, in this order.
    std::size_t at = 0;
    std::map<std::string, std::size_t> starts;
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "ENVIRONMENT",
                                "EXIT STATUS", "SIGNALS", "SEE ALSO"}) {
        const std::size_t found = man.out.find(std::string("\n") + heading + "\n", at);
        ASSERT_NE(found, std::string::npos) << heading << " after the previous section\n"
                                            << man.out;
        starts[heading] = at = found;
    }
    // Each key as the tag of its own paragraph in KEYS.
    std::istringstream keys(man.out.substr(starts["KEYS"], starts["FILES"] - starts["KEYS"]));
    std::set<std::string> tags;
    for (std::string line; std::getline(keys, line);) {
        std::istringstream words(line);
        std::string first;
        if (line.rfind("       ", 0) == 0 && line.size() > 7 && line[7] != ' ' && words >> first)
            tags.insert(first);
    }
    for (const char* key : {"Up", "Down", "PgUp", "PgDn", "Home", "End", "F1", "F5", "F6", "F10"})
        EXPECT_TRUE(tags.count(key)) << key << " described in KEYS";
    EXPECT_NE(man.out.find("Every other key does nothing"), std::string::npos);
    for (const char* status : {"0", "1", "2"})
        EXPECT_NE(man.out.find(std::string("\n       ") + status + "      ", starts["EXIT STATUS"]),
                  std::string::npos)
            << "exit status " << status;
}

TEST(Package, BuildsAndInstallsRunsAndRemovesWithoutATrace) {
    ScratchDir dir;
    const fs::path out = dir.path() / "packages";
    const Ran cpack = run({READER_CPACK, "-G", "DEB", "--config",
                           (builddir / "CPackConfig.cmake").string(), "-B", out.string()},
                          dir.path());
    ASSERT_TRUE(cpack.ok()) << cpack.describe();

    // Its name is the Debian one: package, version, architecture.
    const Ran arch = run({"dpkg", "--print-architecture"}, dir.path());
    ASSERT_TRUE(arch.ok()) << arch.describe();
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb") debs.push_back(e.path());
    ASSERT_EQ(debs.size(), 1u);
    const fs::path deb = debs[0];
    const std::string name = deb.filename().string();

    const auto field = [&](const char* f) {
        const Ran r = run({"dpkg-deb", "-f", deb.string(), f}, dir.path());
        std::string v = r.out;
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        return v;
    };
    const std::string version = field("Version");
    EXPECT_EQ(field("Package"), "reader");
    std::string architecture = arch.out;
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    EXPECT_EQ(name, "reader_" + version + "_" + architecture + ".deb");
    EXPECT_NE(field("Maintainer"), "");
    EXPECT_NE(field("Description"), "");
    EXPECT_NE(field("Depends").find("libc6"), std::string::npos)
        << "dependencies worked out: " << field("Depends");

    // Nothing run at install or removal, no configuration file left behind on removal.
    const fs::path control = dir.path() / "control";
    ASSERT_TRUE(run({"dpkg-deb", "-e", deb.string(), control.string()}, dir.path()).ok());
    EXPECT_EQ(join(tree(control)), join({"control", "md5sums"}));

    // Unpacked: the files in place, the viewer runs and shows the version packaged.
    const fs::path unpacked = dir.path() / "unpacked";
    const Ran x = run({"dpkg-deb", "-x", deb.string(), unpacked.string()}, dir.path());
    ASSERT_TRUE(x.ok()) << x.describe();
    const std::string shown = checkinstalled(unpacked, dir);
    EXPECT_EQ(shownversion(shown), version) << "the package's version is the title bar's";
    EXPECT_NE(slurp(sourcedir / "doc/reader.1").find("\"reader " + version + "\""),
              std::string::npos)
        << "the manual page's version is the package's";

    // Installed by dpkg into a root of its own and purged: nothing is left but dpkg's own
    // records.
    const fs::path root = dir.path() / "root";
    const fs::path admin = root / "var/lib/dpkg";
    fs::create_directories(admin / "info");
    fs::create_directories(admin / "updates");
    std::ofstream(admin / "status").close();
    const std::vector<std::string> dpkg = {"dpkg",
                                           "--instdir=" + root.string(),
                                           "--admindir=" + admin.string(),
                                           "--log=/dev/null",
                                           "--force-not-root",
                                           "--force-depends"};
    std::vector<std::string> install(dpkg), purge(dpkg);
    install.insert(install.end(), {"-i", deb.string()});
    purge.insert(purge.end(), {"-P", "reader"});
    const Ran in = run(install, dir.path());
    ASSERT_TRUE(in.ok()) << in.describe();
    std::set<std::string> there = tree(root);
    std::erase_if(there, [](const std::string& n) { return n.rfind("var", 0) == 0; });
    EXPECT_EQ(join(there), join(installed));
    const Ran gone = run(purge, dir.path());
    ASSERT_TRUE(gone.ok()) << gone.describe();
    there = tree(root);
    std::erase_if(there, [](const std::string& n) { return n.rfind("var", 0) == 0; });
    EXPECT_EQ(join(there), "") << "left after removal";
    EXPECT_EQ(slurp(admin / "status"), "") << "no record of the package left";
}

// The program as a user gets it: installed with CMake into a staging directory, its
// manual page rendered by man, and the Debian package built by CPack, checked by lintian,
// unpacked, installed into a root of its own and removed again; in each, the desktop
// entry started as a desktop would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

#include "process.h"
#include "ptyharness.h"
#include "support.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

const fs::path sourcedir = READER_SOURCE_DIR;
const fs::path builddir = READER_BUILD_DIR;
constexpr const char* termtype = "xterm-256color";

// This process's PATH with the system folders after it: dpkg runs ldconfig and
// start-stop-daemon, which are there and not on an ordinary user's PATH.
std::vector<std::string> withsbin() {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path ? path : "/usr/bin:/bin") +
            ":/usr/local/sbin:/usr/sbin:/sbin"};
}

// What gzip -dc gives of `file`.
std::string gunzip(const fs::path& file) {
    const Ran r = run({"gzip", "-dc", file.string()}, file.parent_path());
    EXPECT_TRUE(r.ok()) << file << ": " << r.describe();
    return r.out;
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

// Runs `command` (found on `path`, where given) in `dir`, dismisses the information screen,
// waits for the document's first window to show each of `shown` and leaves with F10.
Session view(const std::vector<std::string>& command, const fs::path& dir,
             const std::vector<std::string>& shown, const std::string& path = "") {
    Session s;
    std::vector<std::string> argv = command;
    std::vector<std::string> env = {std::string("TERM=") + termtype, "LC_ALL=C.UTF-8", "COLORTERM"};
    if (!path.empty()) {
        env.push_back("PATH=" + path);
        // As the shell would find a bare command name: the first folder of `path` with it.
        if (argv[0].find('/') == std::string::npos) {
            std::istringstream folders(path);
            for (std::string folder; std::getline(folders, folder, ':');)
                if (access((fs::path(folder) / argv[0]).c_str(), X_OK) == 0) {
                    argv[0] = (fs::path(folder) / argv[0]).string();
                    break;
                }
        }
    }
    harness::Pty pty({.argv = argv, .dir = dir, .env = env});
    if (!pty.started()) return s;
    if (pty.waitfor("Commands:")) {
        pty.write("\r");
        s.shown = std::all_of(shown.begin(), shown.end(),
                              [&](const std::string& text) { return pty.waitfor(text); });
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
    "usr/share/applications",
    "usr/share/applications/reader.desktop",
    "usr/share/doc",
    "usr/share/doc/reader",
    "usr/share/doc/reader/README.md",
    "usr/share/doc/reader/changelog.gz",
    "usr/share/doc/reader/copyright",
    "usr/share/doc/reader/marlo.qz",
    "usr/share/man",
    "usr/share/man/man1",
    "usr/share/man/man1/reader.1.gz",
};

// `text` with every `from` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The value of `key` in the [Desktop Entry] group of a desktop entry.
std::string desktopvalue(const std::string& entry, const std::string& key) {
    std::istringstream entrylines(entry);
    bool group = false;
    for (std::string line; std::getline(entrylines, line);) {
        if (!line.empty() && line[0] == '[') group = line == "[Desktop Entry]";
        if (group && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// The desktop entry installed at `root` (for the prefix /usr) is valid, and its command,
// started in a terminal from the folder it names, shows the document installed there.
void checkdesktop(const fs::path& root) {
    const fs::path file = root / "usr/share/applications/reader.desktop";
    const Ran valid = run({"desktop-file-validate", file.string()}, root);
    EXPECT_TRUE(valid.ok() && valid.out.empty() && valid.err.empty()) << valid.describe();
    const std::string entry = slurp(file);
    EXPECT_EQ(desktopvalue(entry, "Terminal"), "true");
    const std::string folder = desktopvalue(entry, "Path");
    EXPECT_EQ(folder, "/usr/share/doc/reader");
    std::vector<std::string> command;
    std::istringstream words(desktopvalue(entry, "Exec"));
    for (std::string w; words >> w;)
        if (w[0] != '%') command.push_back(w);
    ASSERT_FALSE(command.empty()) << entry;
    const char* path = std::getenv("PATH");
    const Session s = view(command, root / fs::path(folder).relative_path(), {"Welcome."},
                           (root / "usr/bin").string() + ":" + (path ? path : ""));
    EXPECT_TRUE(s.shown) << "the shipped document's first window:\n" << s.output;
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0)
        << "status after F10: " << s.status;
}

// Checks a tree installed at `root` for the prefix /usr: the files in place, each naming
// the folder the document is in, and the viewer that runs. Gives what the viewer showed.
std::string checkinstalled(const fs::path& root, const ScratchDir& dir) {
    EXPECT_EQ(join(tree(root)), join(installed));
    const fs::path doc = root / "usr/share/doc/reader";
    EXPECT_TRUE(slurp(doc / "marlo.qz") == slurp(sourcedir / "marlo.qz"));
    EXPECT_TRUE(slurp(doc / "README.md") == replaced(slurp(sourcedir / "README.md"),
                                                     "/usr/local/share/doc/reader",
                                                     "/usr/share/doc/reader"))
        << "the README, naming the document's folder";
    const std::string page = gunzip(root / "usr/share/man/man1/reader.1.gz");
    EXPECT_NE(page.find("cd /usr/share/doc/reader && reader"), std::string::npos) << page;
    EXPECT_EQ(page.find('@'), std::string::npos) << "nothing left to fill in:\n" << page;
    // The licence in Debian's machine-readable form, its text that of LICENSE.
    const std::string copyright = slurp(doc / "copyright"), licence = slurp(sourcedir / "LICENSE");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u)
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 reader authors\nLicense: Expat\n"),
              std::string::npos)
        << copyright;
    std::istringstream paragraphs(
        licence.substr(licence.find("\n\n", licence.find("Copyright (c)"))));
    for (std::string line; std::getline(paragraphs, line);)
        EXPECT_NE(copyright.find("\n " + (line.empty() ? "." : line) + "\n"), std::string::npos)
            << "the licence's line \"" << line << "\"\n"
            << copyright;
    const fs::path binary = root / "usr/bin/reader";
    EXPECT_EQ(access(binary.c_str(), X_OK), 0) << "executable";
    const fs::path docdir = dir.path() / "document";
    fs::create_directory(docdir);
    std::ofstream(docdir / "marlo.qz", std::ios::binary) << numbered(30);
    const Session s = view({binary.string()}, docdir, {"line 000", "line 022"});
    EXPECT_TRUE(s.shown) << "the document's first window:\n" << s.output;
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0)
        << "status after F10: " << s.status;
    checkdesktop(root);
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
    // Installed under a prefix of its own, it and the README name the document's folder
    // there.
    ScratchDir dir;
    const fs::path stage = dir.path() / "stage", prefix = "/opt/reader-test";
    const Ran ran = run({READER_CMAKE, "--install", builddir.string(), "--prefix", prefix.string()},
                        dir.path(), {"DESTDIR=" + stage.string()});
    ASSERT_TRUE(ran.ok()) << ran.describe();
    const fs::path installed = stage / prefix.relative_path();
    const std::string folder = (prefix / "share/doc/reader").string();
    EXPECT_NE(slurp(installed / "share/doc/reader/README.md").find("cd " + folder + " && reader"),
              std::string::npos);
    const std::string page = (dir.path() / "reader.1").string();
    std::ofstream(page) << gunzip(installed / "share/man/man1/reader.1.gz");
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
                                "EXIT STATUS", "SIGNALS", "COPYRIGHT", "SEE ALSO"}) {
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
    for (const char* text : {"cd /opt/reader-test/share/doc/reader && reader",
                             "/opt/reader-test/share/doc/reader/marlo.qz",
                             "/opt/reader-test/share/doc/reader/copyright"})
        EXPECT_NE(man.out.find(text), std::string::npos) << text << "\n" << man.out;
    EXPECT_NE(man.out.find("MIT", starts["COPYRIGHT"]), std::string::npos) << "the licence named";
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

    // lintian finds no error and nothing to warn of; what it says for information is shown.
    const Ran lintian = run({"lintian", "--display-info", deb.string()}, dir.path());
    std::istringstream said(lintian.out);
    for (std::string line; std::getline(said, line);) {
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
        if (line.rfind("I: ", 0) == 0) std::cout << "lintian: " << line << "\n";
    }
    EXPECT_TRUE(lintian.ok()) << lintian.describe();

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
    EXPECT_NE(
        gunzip(unpacked / "usr/share/man/man1/reader.1.gz").find("\"reader " + version + "\""),
        std::string::npos)
        << "the manual page's version is the package's";
    EXPECT_EQ(gunzip(unpacked / "usr/share/doc/reader/changelog.gz")
                  .rfind("reader (" + version + ") unstable; urgency=medium\n", 0),
              0u)
        << "the changelog's latest entry is the package's version";
    // Every line of the description fits in 80 columns.
    std::istringstream described(field("Description"));
    for (std::string line; std::getline(described, line);) EXPECT_LE(line.size(), 80u) << line;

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
    const Ran in = run(install, dir.path(), withsbin());
    ASSERT_TRUE(in.ok()) << in.describe();
    std::set<std::string> there = tree(root);
    std::erase_if(there, [](const std::string& n) { return n.rfind("var", 0) == 0; });
    EXPECT_EQ(join(there), join(installed));
    const Ran gone = run(purge, dir.path(), withsbin());
    ASSERT_TRUE(gone.ok()) << gone.describe();
    there = tree(root);
    std::erase_if(there, [](const std::string& n) { return n.rfind("var", 0) == 0; });
    EXPECT_EQ(join(there), "") << "left after removal";
    EXPECT_EQ(slurp(admin / "status"), "") << "no record of the package left";
}

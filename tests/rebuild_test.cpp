// The program built anew from the clone's files as git lists them, nothing else: twice, in
// different folders, for the same binary and the same package; and on a fresh minimal
// Debian root, made by debootstrap from the archive apt-get uses here, where a newcomer's
// ./run.sh as root, an ordinary user's, and a plain CMake build each end in the viewer,
// shown in a pseudo-terminal whose other end is a terminal model (libvterm). The root runs
// in a mount namespace of its own, so that no mount outlives it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <vterm.h>

#include "process.h"
#include "ptyharness.h"
#include "support.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

const fs::path sourcedir = READER_SOURCE_DIR;

// Splits `text` at blanks and line ends.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A list of Debian packages that tools/setup.sh names ("build_packages", ...), run from
// `dir`.
std::vector<std::string> packages(const std::string& list, const fs::path& dir) {
    const Ran r = run({"bash", "-c", ". \"$0/tools/setup.sh\" && echo \"${" + list + "[@]}\"",
                       sourcedir.string()},
                      dir);
    EXPECT_TRUE(r.ok()) << r.describe();
    return words(r.out);
}

// Copies the files git lists in the source tree, and only those, into `to`.
void copyclone(const fs::path& to) {
    fs::create_directories(to);
    const Ran ls = run({"git", "-C", sourcedir.string(), "ls-files", "-z"}, to);
    ASSERT_TRUE(ls.ok()) << ls.describe();
    std::istringstream names(ls.out);
    for (std::string name; std::getline(names, name, '\0');) {
        const fs::path from = sourcedir / name, copy = to / name;
        fs::create_directories(copy.parent_path());
        if (fs::is_symlink(from))
            fs::copy_symlink(from, copy);
        else
            fs::copy_file(from, copy); // with its permissions: run.sh stays executable
    }
}

TEST(Reproducible, TwoBuildsInDifferentFoldersGiveTheSameBinaryAndPackage) {
    ScratchDir dir;
    // The commit's time, as a distribution's build of it takes it.
    const Ran when =
        run({"git", "-C", sourcedir.string(), "log", "-1", "--format=%ct"}, dir.path());
    ASSERT_TRUE(when.ok()) << when.describe();
    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=" + words(when.out).at(0)};
    // The build folder inside the sources in one, beside them at another depth in the other.
    const struct {
        fs::path source, build;
    } builds[] = {{dir.path() / "one/reader", dir.path() / "one/reader/build"},
                  {dir.path() / "two/a/source", dir.path() / "two/b"}};
    std::vector<std::string> binaries, debs;
    for (const auto& b : builds) {
        ASSERT_NO_FATAL_FAILURE(copyclone(b.source));
        fs::create_directories(b.build);
        for (const std::vector<std::string>& step :
             {std::vector<std::string>{READER_CMAKE, "-S", b.source.string(), "-B",
                                       b.build.string(), "-DBUILD_TESTING=OFF"},
              {READER_CMAKE, "--build", b.build.string(), "--target", "reader", "-j4"},
              {READER_CPACK, "-G", "DEB", "--config", (b.build / "CPackConfig.cmake").string(),
               "-B", (b.build / "packages").string()}}) {
            const Ran r = run(step, b.build, env);
            ASSERT_TRUE(r.ok()) << step[1] << " in " << b.build << ": " << r.describe();
        }
        binaries.push_back(slurp(b.build / "reader"));
        std::string deb;
        for (const auto& e : fs::directory_iterator(b.build / "packages"))
            if (e.path().extension() == ".deb") deb = slurp(e.path());
        debs.push_back(deb);
    }
    EXPECT_FALSE(binaries[0].empty());
    EXPECT_TRUE(binaries[0] == binaries[1]) << "the binaries differ: cmp " << builds[0].build
                                            << "/reader " << builds[1].build << "/reader";
    EXPECT_FALSE(debs[0].empty());
    EXPECT_TRUE(debs[0] == debs[1]) << "the packages differ, in " << builds[0].build
                                    << "/packages and " << builds[1].build << "/packages";
}

// The first "deb" source of apt-get here that has bookworm among its suites: a line of
// /etc/apt/sources.list (or a .list beside it), or a stanza of a deb822 .sources file.
std::string archive() {
    std::vector<fs::path> lists = {"/etc/apt/sources.list"}, stanzas;
    if (fs::is_directory("/etc/apt/sources.list.d"))
        for (const auto& e : fs::directory_iterator("/etc/apt/sources.list.d")) {
            if (e.path().extension() == ".list") lists.push_back(e.path());
            if (e.path().extension() == ".sources") stanzas.push_back(e.path());
        }
    for (const fs::path& file : lists) {
        std::istringstream in(slurp(file));
        for (std::string line; std::getline(in, line);) {
            std::string source = line.substr(0, line.find('#'));
            const std::size_t open = source.find('['), close = source.find(']');
            if (open < close && close != std::string::npos) // the options
                source.erase(open, close - open + 1);
            const std::vector<std::string> w = words(source);
            if (w.size() > 2 && w[0] == "deb" && w[2] == "bookworm") return w[1];
        }
    }
    for (const fs::path& file : stanzas) {
        std::istringstream in(slurp(file) + "\n\n");
        std::string types, uris, suites, enabled;
        for (std::string line; std::getline(in, line);) {
            if (line.find_first_not_of(" \t") == std::string::npos) {
                const auto has = [](const std::string& list, const std::string& w) {
                    for (const std::string& x : words(list))
                        if (x == w) return true;
                    return false;
                };
                if (has(types, "deb") && has(suites, "bookworm") && enabled != "no" &&
                    !words(uris).empty())
                    return words(uris)[0];
                types = uris = suites = enabled = "";
                continue;
            }
            const std::size_t colon = line.find(':');
            if (line[0] == '#' || colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon), value = line.substr(colon + 1);
            if (key == "Types") types = value;
            if (key == "URIs") uris = value;
            if (key == "Suites") suites = value;
            if (key == "Enabled") enabled = words(value).empty() ? "" : words(value)[0];
        }
    }
    return {};
}

// Where debootstrap's download of a minimal root is kept between runs.
fs::path cachedir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    return xdg && *xdg ? fs::path(xdg) / "reader" : fs::path("/var/cache/reader");
}

// The packages of a minimal bookworm root, downloaded by one test at a time and again
// once they are a month old, as the archive moves on.
fs::path basetarball(const std::string& mirror, const fs::path& scratch) {
    const fs::path cache = cachedir();
    fs::create_directories(cache);
    const fs::path tarball = cache / "debootstrap-bookworm-minbase.tgz";
    const int lock = open((cache / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    flock(lock, LOCK_EX);
    std::error_code none;
    const auto made = fs::last_write_time(tarball, none);
    if (none || fs::file_time_type::clock::now() - made > std::chrono::hours(24 * 30)) {
        const fs::path partial = cache / "debootstrap-bookworm-minbase.tgz.partial";
        const Ran download =
            run({"debootstrap", "--variant=minbase", "--make-tarball=" + partial.string(),
                 "bookworm", (scratch / "download").string(), mirror},
                scratch);
        EXPECT_TRUE(download.ok()) << download.describe();
        if (download.ok()) fs::rename(partial, tarball);
    }
    close(lock);
    return tarball;
}

// A command line, the shell's `command` in the login environment of `user` (as `runuser
// -l` gives it: the user's home as the directory, Debian's PATH for the user, TERM kept),
// run inside `root` in a mount namespace of its own with /proc, /dev and /dev/pts bound in.
std::vector<std::string> inroot(const fs::path& root, const std::string& user,
                                const std::string& command) {
    return {"/usr/bin/unshare",
            "--mount",
            "--propagation",
            "private",
            "--",
            "/bin/sh",
            "-c",
            "mount --bind /proc \"$0/proc\" && mount --bind /dev \"$0/dev\" && "
            "mount --bind /dev/pts \"$0/dev/pts\" && exec chroot \"$0\" \"$@\"",
            root.string(),
            "runuser",
            "-l",
            user,
            "-c",
            command};
}

// A command in an 80x25 pseudo-terminal whose other end is a terminal model that answers
// the program's questions as a terminal does; its keyboard is the model's.
class Screen {
  public:
    explicit Screen(const std::vector<std::string>& command)
        : pty({.argv = command, .env = {"TERM=xterm-256color"}}) {
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, answer, this);
        screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    // What the command started in its terminal's session goes with it.
    ~Screen() {
        if (pty.started() && !pty.reaped()) kill(-pty.pid(), SIGKILL);
        vterm_free(vt);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Row `row` (1-based) as the model shows it, without trailing blanks.
    std::string row(int row) const {
        char text[4 * 80 + 1] = {};
        const std::size_t n =
            vterm_screen_get_text(screen, text, sizeof text - 1, VTermRect{row - 1, row, 0, 80});
        return trimmed(std::string(text, n));
    }
    std::string rows() const {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += row(r) + "\n";
        return all;
    }

    // Takes in what the command writes until `shown` holds, or by the deadline.
    template <class Shown> bool waitfor(Shown shown, Clock::duration deadline) {
        const auto until = Clock::now() + deadline;
        while (!shown() && Clock::now() < until && take(50ms)) {
        }
        return shown();
    }

    void key(VTermKey k) { vterm_keyboard_key(vt, k, VTERM_MOD_NONE); }

    // Waits for the command to end, the model taking its output meanwhile; its wait
    // status, or nothing by the deadline.
    std::optional<int> end(Clock::duration deadline) {
        const auto until = Clock::now() + deadline;
        std::optional<int> status;
        while (!(status = pty.wait(0ms)) && !pty.closed() && Clock::now() < until) take(20ms);
        if (!status) status = pty.wait(std::max(until - Clock::now(), Clock::duration::zero()));
        return status;
    }

    const std::string& output() const { return pty.output; }

  private:
    // What the command writes within `wait` goes to the model; false once the terminal
    // is closed.
    bool take(Clock::duration wait) {
        const std::string got = pty.read(wait);
        if (!got.empty()) vterm_input_write(vt, got.data(), got.size());
        return !pty.closed();
    }
    // The model's answers and keys go to the command.
    static void answer(const char* s, std::size_t len, void* user) {
        static_cast<Screen*>(user)->pty.write(std::string_view(s, len));
    }

    harness::Pty pty;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
};

// The viewer comes up in `s` within `startup`: its information screen between the title
// bar and the prompt for a key, then after Enter the document's window above the key
// hints; F10 ends it, and the command, with status 0.
void viewershows(Screen& s, Clock::duration startup) {
    const auto tail = [&] {
        return s.rows() + "--- the last of what it wrote:\n" +
               s.output().substr(s.output().size() > 3000 ? s.output().size() - 3000 : 0);
    };
    ASSERT_TRUE(s.waitfor(
        [&] { return s.row(1) == trimmed(topbar) && s.row(25) == trimmed(presskeybar); }, startup))
        << "the information screen:\n"
        << tail();
    s.key(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.waitfor(
        [&] {
            bool text = false;
            for (int r = 2; r <= 24; ++r) text = text || !s.row(r).empty();
            return s.row(1) == trimmed(topbar) && s.row(25) == trimmed(bottombar) && text;
        },
        20s))
        << "the document's window:\n"
        << tail();
    s.key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    const std::optional<int> status = s.end(30s);
    ASSERT_TRUE(status) << "still running after F10:\n" << tail();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << " after F10:\n"
        << tail();
}

// How long a newcomer's first ./run.sh may take to show the viewer: the packages fetched
// and installed, the viewer built.
constexpr auto firstrun = 15min;

// A minimal Debian root of the test's own, with the clone in root's home and in that of
// an ordinary user, "tester". (Not in the scratch directory: the root is removed only
// when nothing is mounted in it.)
class FreshRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, for debootstrap, mount and chroot";
        std::string templ = (fs::temp_directory_path() / "reader-root-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(templ.data()));
        root = templ;
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        mirror = archive();
        ASSERT_FALSE(mirror.empty()) << "no bookworm archive in apt-get's sources";
        const fs::path tarball = basetarball(mirror, dir.path());
        ASSERT_TRUE(fs::exists(tarball));
        const Ran made =
            run({"debootstrap", "--variant=minbase", "--unpack-tarball=" + tarball.string(),
                 "bookworm", root.string(), mirror},
                dir.path());
        ASSERT_TRUE(made.ok()) << made.describe();
        ASSERT_NO_FATAL_FAILURE(copyclone(root / "root/reader"));
        ASSERT_NO_FATAL_FAILURE(copyclone(root / "home/tester/reader"));
        asroot("useradd --create-home tester && chown -R tester:tester /home/tester");
    }
    void TearDown() override {
        if (root.empty()) return;
        const std::string mounts = slurp("/proc/self/mounts");
        EXPECT_EQ(mounts.find(root.string()), std::string::npos) << "left mounted:\n" << mounts;
        if (mounts.find(root.string()) == std::string::npos) fs::remove_all(root);
    }

    // Runs the shell's `command` as root in the fresh root; it must succeed.
    Ran asroot(const std::string& command) {
        Ran r = run(inroot(root, "root", command), dir.path());
        EXPECT_TRUE(r.ok()) << command << ": " << r.describe();
        return r;
    }
    // Installs packages as root: apt-get's lists first, then `install`.
    void aptget(const std::string& install) {
        asroot("apt-get update && DEBIAN_FRONTEND=noninteractive " + install);
    }

    ScratchDir dir;
    fs::path root;
    std::string mirror;
};

TEST_F(FreshRoot, RunShAsRootInstallsWhatTheBuildNeedsAndShowsTheViewer) {
    Screen s(inroot(root, "root", "cd reader && ./run.sh"));
    ASSERT_NO_FATAL_FAILURE(viewershows(s, firstrun));
    // Nothing that only the tests need came with it.
    const Ran there = asroot("cd reader && . tools/setup.sh && for p in \"${test_packages[@]}\"; "
                             "do dpkg-query -W -f='${Status} '$p'\\n' $p 2>/dev/null; done; true");
    for (const std::string& p : packages("test_packages", dir.path()))
        EXPECT_EQ(there.out.find("install ok installed " + p + "\n"), std::string::npos)
            << p << " installed";
}

TEST_F(FreshRoot, AsAUserRunShNamesThePackagesAndWithThoseInstalledShowsTheViewer) {
    // Each script names what it lacks in one line to copy, and stops.
    const auto named = [&](const std::string& script) {
        const Ran r = run(inroot(root, "tester", "cd reader && " + script), dir.path());
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.describe();
        const std::string line = "install them with: sudo ";
        const std::size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.describe();
        return at == std::string::npos
                   ? std::string()
                   : r.err.substr(at + line.size(), r.err.find('\n', at) - at - line.size());
    };
    const std::vector<std::string> build = packages("build_packages", dir.path());
    std::vector<std::string> all = build;
    // The fresh root has no node: the browser tests' node and npm are named too, and
    // the Windows build's packages after the rest.
    for (const char* list : {"test_packages", "node_packages", "fuzz_packages", "windows_packages"})
        for (const std::string& p : packages(list, dir.path()))
            if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
    const std::string install = named("./run.sh");
    std::vector<std::string> expected = {"apt-get", "install", "-y"};
    expected.insert(expected.end(), build.begin(), build.end());
    EXPECT_EQ(words(install), expected) << install;
    std::vector<std::string> named_all = words(named("./test.sh"));
    std::vector<std::string> expected_all = {"apt-get", "install", "-y"};
    expected_all.insert(expected_all.end(), all.begin(), all.end());
    EXPECT_EQ(named_all, expected_all);

    ASSERT_FALSE(install.empty());
    aptget(install);
    Screen s(inroot(root, "tester", "cd reader && ./run.sh"));
    viewershows(s, firstrun);
}

TEST_F(FreshRoot, PlainCMakeBuildWithOnlyTheBuildPackagesGivesAWorkingViewer) {
    std::string install = "apt-get install -y --no-install-recommends";
    for (const std::string& p : packages("build_packages", dir.path())) install += " " + p;
    aptget(install);
    const Ran built = run(
        inroot(root, "tester", "cd reader && cmake -S . -B b && cmake --build b -j4"), dir.path());
    ASSERT_TRUE(built.ok()) << built.describe();
    // The tests are left out, each missing need named in a line with its package.
    EXPECT_NE(built.out.find("-- GoogleTest not found: the tests skipped (Debian package "
                             "libgtest-dev)\n"),
              std::string::npos)
        << built.out;
    std::istringstream out(built.out);
    for (std::string line; std::getline(out, line);) {
        if (line.find(" not found") != std::string::npos) {
            EXPECT_NE(line.find(" skipped (Debian package"), std::string::npos) << line;
        }
    }
    Screen s(inroot(root, "tester", "cd reader && exec b/reader"));
    viewershows(s, 30s);
}

} // namespace

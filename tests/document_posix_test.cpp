#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

#include "document/document.h"
#include "support.h"

// The load on POSIX files: what only they have (FIFOs, devices, symbolic links, the
// kernel's count of bytes read), and the host's exact reasons.

using namespace testing_support;

TEST(Document, LoadFailures) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* error;
        std::string reason;
    } cases[] = {
        {"missing", [](const fs::path&) {}, "PROBLEM OPENING FILE", ": No such file or directory"},
        {"directory", [](const fs::path& f) { fs::create_directory(f); }, "PROBLEM OPENING FILE",
         " is not a regular file"},
        {"FIFO, without blocking", [](const fs::path& f) { mkfifo(f.c_str(), 0600); },
         "PROBLEM OPENING FILE", " is not a regular file"},
        {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         "PROBLEM OPENING FILE", " is not a regular file"},
        {"link to itself", [](const fs::path& f) { fs::create_symlink(f.filename(), f); },
         "PROBLEM OPENING FILE", ": Too many levels of symbolic links"},
        {"link to nothing", [](const fs::path& f) { fs::create_symlink("gone", f); },
         "PROBLEM OPENING FILE", ": No such file or directory"},
        {"empty", sparsefile(0), "NEED MORE MEMORY", " is empty"},
        {"one byte over the far heap's limit", sparsefile(pc::farheaplimit + 1ull),
         "NEED MORE MEMORY", overlimit},
        {"sparse, 4 GiB", sparsefile(1ull << 32), "NEED MORE MEMORY", overlimit},
        {"sparse, 64 GiB", sparsefile(64ull << 30), "NEED MORE MEMORY", overlimit},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        c.make(dir.path() / "marlo.qz");
        document::load();
        EXPECT_STREQ(document::loaderror, c.error) << c.what;
        EXPECT_EQ(document::buffer, nullptr) << c.what << ": nothing allocated";
        EXPECT_EQ(pc::refusal(), "marlo.qz in " + fs::current_path().string() + c.reason) << c.what;
    }
}

namespace {

// Bytes this process has read from files so far (the kernel's count, /proc/self/io).
std::uint64_t bytesread() {
    std::ifstream in("/proc/self/io");
    std::string field;
    std::uint64_t n = 0;
    while (in >> field >> n)
        if (field == "rchar:") return n;
    return 0;
}

} // namespace

TEST(Document, ALargeFileIsReadWholeByTheLoadAndNeverAfter) {
    // The 574 lines and more, then text up to the far heap's limit: the load reads all of
    // the file, once, so that what is shown is the file as it was then; the line table and
    // the lines read nothing more.
    const struct {
        const char* what;
        std::string start;
    } cases[] = {
        {"LF, 600 lines", numbered(600, "\n")},
        {"CR LF, 600 lines", numbered(600)},
        {"long lines",
         [] {
             std::string s;
             for (int i = 0; i < 600; ++i)
                 s += std::string(300, static_cast<char>('a' + i % 26)) + "\r\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("marlo.qz", c.start);
        std::filesystem::resize_file(dir.path() / "marlo.qz", pc::farheaplimit);
        std::size_t needed = 0; // the file's bytes up to the 574th line end
        for (int lf = 0; lf < 574; ++needed)
            if (c.start[needed] == '\n') ++lf;
        const std::uint64_t before = bytesread();
        document::load();
        const std::uint64_t loaded = bytesread();
        ASSERT_EQ(document::loaderror, nullptr) << c.what;
        EXPECT_EQ(document::buffersize, pc::farheaplimit) << c.what;
        EXPECT_GE(loaded - before, pc::farheaplimit) << c.what << ": the whole file";
        EXPECT_LE(loaded - before, pc::farheaplimit + 512) << c.what << ": once, and this count";
        document::preppos();
        std::ostringstream lines;
        for (int i = 0; i < 574; ++i) {
            document::getstring(static_cast<std::int16_t>(i));
            lines << document::str << "\n";
        }
        EXPECT_LE(bytesread() - loaded, 512u)
            << c.what << ": nothing after the load but this count";
        std::string want;
        for (std::size_t i = 0; i < needed; ++i)
            if (c.start[i] != '\r') want += c.start[i];
        EXPECT_EQ(lines.str(), [&] {
            std::string shown;
            std::istringstream in(want);
            for (std::string line; std::getline(in, line);) shown += line.substr(0, 79) + "\n";
            return shown;
        }()) << c.what;
        pc::textclose(document::in);
        pc::farfree(document::buffer);
    }
}

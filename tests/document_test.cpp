/*
 * Runs the document's load and line fetch on real files. Each test puts a marlo.qz in a scratch
 * directory, since the load takes no path, and then calls load, preppos and getstring in that
 * order. The results come back through the document's globals: loaderror is null on success, and
 * str holds the line fetched last. After a successful load the stream and the buffer must be
 * released, while a refused one is expected to leave no buffer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "document/document.h"
#include "support.h"

using namespace testing_support;

namespace {

// Loads `bytes` as the document and returns its lines as the viewer fetches them.
std::vector<std::string> lines(const std::string& bytes) {
    ScratchDir dir;
    dir.write("marlo.qz", bytes);
    document::load();
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns one; hence the separate check of loaderror below.
    EXPECT_EQ(document::loaderror, nullptr);
    std::vector<std::string> out;
    if (document::loaderror) return out;
    document::preppos();
    for (int i = 0; i < document::lines; ++i) {
        document::getstring(static_cast<std::int16_t>(i));
        // Copied at once, as the next getstring puts its line in the same str.
        out.emplace_back(document::str);
    }
    pc::textclose(document::in);
    pc::farfree(document::buffer);
    return out;
}

std::string filler(int from) { return numbered(574).substr(static_cast<std::size_t>(from) * 10); }

} // namespace

TEST(Document, CrLfAndLfGiveTheSameLines) {
    const auto crlf = lines(numbered(574, "\r\n"));
    const auto lf = lines(numbered(574, "\n"));
    ASSERT_EQ(crlf.size(), 574u);
    EXPECT_EQ(crlf, lf);
    EXPECT_EQ(crlf[0], "line 000");
    EXPECT_EQ(crlf[573], "line 573");
}

TEST(Document, TextModeAndLineFetch) {
    struct Case {
        const char* what;
        std::string first; // the bytes of line 0 with its line end
        std::string shown;
    };
    // The string with a NUL is given its length, 6, or the std::string would end at "ab".
    const Case cases[] = {
        {"lone CR inside a line", "ab\rcd\r\n", "abcd"},
        {"tab is one blank", "\tx\t\ty\n", " x  y"},
        {"empty line", "\n", ""},
        {"NUL ends what is shown", std::string("ab\0cd\n", 6), "ab"},
        {"longer than 79 shows the first 79", std::string(100, 'x') + "\n", std::string(79, 'x')},
        {"exactly 79", std::string(79, 'y') + "\n", std::string(79, 'y')},
        {"bytes above 7Fh kept", "\xC9\xCD\xBB\xB0\n", "\xC9\xCD\xBB\xB0"},
    };
    for (const Case& c : cases) {
        const auto got = lines(c.first + filler(1));
        ASSERT_EQ(got.size(), 574u) << c.what;
        EXPECT_EQ(got[0], c.shown) << c.what;
        EXPECT_EQ(got[1], "line 001") << c.what;
        EXPECT_EQ(got[573], "line 573") << c.what;
    }
}

TEST(Document, CtrlZEndsTheText) {
    // Ten whole lines, then a line cut short by Ctrl-Z. The 574 lines behind it would fill the
    // rows from 11 on if reading went past the mark.
    const auto got = lines(numbered(10) + "line 0\x1a" + "hidden\r\n" + numbered(574));
    EXPECT_EQ(got[9], "line 009");
    EXPECT_EQ(got[10], "line 0");
    for (int i = 11; i < 574; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], "") << i;
}

TEST(Document, MissingLinesAreBlank) {
    const auto got = lines(numbered(3) + "no line feed");
    EXPECT_EQ(got[2], "line 002");
    EXPECT_EQ(got[3], "no line feed");
    for (int i = 4; i < 574; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], "") << i;
}

TEST(Document, LinesPastTheLastAreNeverReached) {
    const auto got = lines(numbered(600));
    EXPECT_EQ(got[573], "line 573");
}

TEST(Document, FileLargerThan64KiBIsReadWhole) {
    std::string big;
    for (int i = 0; i < 574; ++i) big += std::string(200, static_cast<char>('a' + i % 26)) + "\r\n";
    ASSERT_GT(big.size(), 65536u);
    const auto got = lines(big);
    EXPECT_EQ(got[573], std::string(79, static_cast<char>('a' + 573 % 26)));
}

TEST(Document, LoadFailuresOnEveryHost) {
    // What every host's files give alike: the message, and on standard error the file and
    // its directory, then the reason where the host gives one (in its own words); sizes of
    // 4 GiB and more, whose low 32 bits are small or nothing, included.
    namespace fs = std::filesystem;
    // 3 GiB is past what a signed 32-bit size can hold; 4 GiB and 10 bytes would pass for a
    // 10-byte file if only the low 32 bits counted.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* error;
        std::string reason; // empty: a reason in the host's words
    } cases[] = {
        {"missing", [](const fs::path&) {}, "PROBLEM OPENING FILE", {}},
        {"directory", [](const fs::path& f) { fs::create_directory(f); }, "PROBLEM OPENING FILE",
         " is not a regular file"},
        {"empty", sparsefile(0), "NEED MORE MEMORY", " is empty"},
        {"one byte over the far heap's limit", sparsefile(pc::farheaplimit + 1ull),
         "NEED MORE MEMORY", overlimit},
        {"sparse, 3 GiB", sparsefile(3ull << 30), "NEED MORE MEMORY", overlimit},
        {"sparse, 4 GiB and 10 bytes", sparsefile((4ull << 30) + 10), "NEED MORE MEMORY",
         overlimit},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        c.make(dir.path() / "marlo.qz");
        document::load();
        EXPECT_STREQ(document::loaderror, c.error) << c.what;
        EXPECT_EQ(document::buffer, nullptr) << c.what << ": nothing allocated";
        const std::string named = "marlo.qz in " + fs::current_path().string();
        if (c.reason.empty()) {
            EXPECT_EQ(pc::refusal().substr(0, named.size() + 2), named + ": ") << c.what;
            // Something must follow the colon and blank, but its wording is left to the host.
            EXPECT_GT(pc::refusal().size(), named.size() + 2) << c.what;
        } else {
            EXPECT_EQ(pc::refusal(), named + c.reason) << c.what;
        }
    }
}

TEST(Document, FileAtTheFarHeapsLimitLoads) {
    ScratchDir dir;
    // Binary, so that no host writes a CR before the line feed: the text read leaves CRs out, and
    // the count checked at the end would then fall one short of the limit.
    std::ofstream(dir.path() / "marlo.qz", std::ios::binary) << "first\n";
    std::filesystem::resize_file(dir.path() / "marlo.qz", pc::farheaplimit);
    document::load();
    ASSERT_EQ(document::loaderror, nullptr);
    document::preppos();
    document::getstring(0);
    EXPECT_STREQ(document::str, "first");
    document::getstring(1);
    EXPECT_STREQ(document::str, "") << "the rest is NUL bytes and no line feed";
    // With no CR and no Ctrl-Z in the file, the text is as long as the file itself.
    EXPECT_EQ(pc::texttell(document::in), pc::farheaplimit);
    pc::textclose(document::in);
    pc::farfree(document::buffer);
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/dosfile.h"
#include "support.h"

using namespace testing_support;

namespace {

// Opens "doc" holding `bytes` as a text stream, does `meanwhile` to the file, then reads
// up to `want` bytes in one read.
std::string readafter(const std::string& bytes, void (*meanwhile)(const std::filesystem::path&),
                      std::size_t want) {
    ScratchDir dir;
    dir.write("doc", bytes);
    pc::TextStream* in = pc::textopen("doc");
    EXPECT_NE(in, nullptr);
    if (!in) return {};
    meanwhile(dir.path() / "doc");
    std::string got(want, '\0');
    pc::textread(got.data(), want, 1, in);
    got.resize(pc::texttell(in));
    pc::textclose(in);
    return got;
}

} // namespace

TEST(DosFileTextStream, FileChangedWhileOpen) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        void (*meanwhile)(const fs::path&);
        std::size_t want;
        std::string got;
    } cases[] = {
        {"unchanged", [](const fs::path&) {}, 100, "abcdefgh"},
        {"shrunk to 3 bytes", [](const fs::path& f) { fs::resize_file(f, 3); }, 100, "abc"},
        {"shrunk to nothing", [](const fs::path& f) { fs::resize_file(f, 0); }, 100, ""},
        {"grown: the new end is not read",
         [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; }, 100, "abcdefgh"},
        {"grown, but never more than was asked",
         [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; }, 5, "abcde"},
        {"renamed, a longer file in its place: the open one is read",
         [](const fs::path& f) {
             fs::rename(f, f.parent_path() / "old");
             std::ofstream(f) << "0123456789012345";
         },
         100, "abcdefgh"},
#ifndef _WIN32
        // Windows keeps the name of a file deleted while open until it is closed (wine does
        // too): there a file made in its place is that same file, or cannot be made.
        {"replaced by a longer file: the open one is read",
         [](const fs::path& f) {
             fs::remove(f);
             std::ofstream(f) << "0123456789012345";
         },
         100, "abcdefgh"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(readafter("abcdefgh", c.meanwhile, c.want), c.got) << c.what;
}

TEST(DosFileFarHeap, RefusesNothingAndTooMuchAndTakesBlocksBack) {
    EXPECT_EQ(pc::farmalloc(0), nullptr);
    EXPECT_EQ(pc::farmalloc(pc::farheaplimit + 1), nullptr);
    EXPECT_EQ(pc::farmalloc(0xFFFFFFFFu), nullptr);
    auto* block = static_cast<unsigned char*>(pc::farmalloc(16));
    ASSERT_NE(block, nullptr);
    block[15] = 1; // the whole block is there
    pc::farfree(block);
    pc::farfree(nullptr);
    pc::farfree(block); // gone already: nothing happens
}

TEST(DosFileTextStream, OneReadTakesTheWholeText) {
    // The text is the file's less its carriage returns, up to the first Ctrl-Z, all of it
    // there once the read returns, whatever the file's size; carriage returns and a Ctrl-Z
    // at the edges of a page.
    std::string page(4095, 'a');
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"CR as the last byte of a page", page + "\r\nb"},
        {"CR as the first byte of a page", page + "x\rb\n"},
        {"Ctrl-Z as the first byte of a page", page + "x\x1a" + "hidden"},
        {"Ctrl-Z as the last byte of a page", page + "\x1a" + "hidden"},
        {"only carriage returns", std::string(9000, '\r')},
        {"three pages", std::string(12288, 'c')},
        {"a megabyte and a bit, CR LF",
         [] {
             std::string s;
             while (s.size() < (1u << 20) + 5) s += "0123456789abcdef\r\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        std::string text;
        for (char ch : c.file) {
            if (ch == '\x1a') break;
            if (ch != '\r') text += ch;
        }
        ScratchDir dir;
        dir.write("doc", c.file);
        pc::TextStream* in = pc::textopen("doc");
        ASSERT_NE(in, nullptr);
        std::string block(c.file.size(), '\0');
        EXPECT_EQ(pc::textread(block.data(), block.size(), 1, in), text.size() == c.file.size())
            << c.what << ": one whole item only where nothing was dropped";
        EXPECT_FALSE(pc::texterror(in)) << c.what;
        ASSERT_EQ(pc::texttell(in), text.size()) << c.what;
        EXPECT_EQ(block.substr(0, text.size()), text) << c.what;
        EXPECT_TRUE(pc::textat(in, text.size() - 1) || text.empty()) << c.what;
        EXPECT_FALSE(pc::textat(in, text.size())) << c.what;
        pc::textclose(in);
    }
}

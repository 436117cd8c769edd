// The DOS text rules and the document's load over a scripted host-file layer: reads that
// come in pieces or fail, sizes past 32 bits, what the host opens but is no file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/document.h"
#include "fakehostfile.h"
#include "pc/dosfile.h"

namespace {

// Loads the scripted file as the document: the load's message, or the first line.
std::string load(const fakehost::Script& script) {
    fakehost::use(script);
    document::load();
    if (document::loaderror) return document::loaderror;
    document::preppos();
    document::getstring(0);
    return document::str;
}

void unload() {
    pc::textclose(document::in);
    pc::farfree(document::buffer);
    document::in = nullptr;
    document::buffer = nullptr;
}

} // namespace

TEST(DosTextRules, ReadsInPiecesGiveTheSameText) {
    // The host may give a read less than it was asked for: the text is the same whatever
    // the pieces, carriage returns and a Ctrl-Z at their edges included.
    const std::string file = "ab\r\ncd\r\r\n\r\nef\x1a"
                             "gh\r\n";
    const std::string text = "ab\ncd\n\nef";
    const std::vector<long> pieces[] = {{}, {1}, {2}, {3}, {2, 1}, {4, 1, 1000}, {5}, {7}};
    for (const auto& p : pieces) {
        std::string shown;
        for (long n : p) shown += std::to_string(n) + " ";
        fakehost::use({true, true, file, file.size(), p});
        pc::TextStream* in = pc::textopen("doc");
        ASSERT_NE(in, nullptr);
        std::string block(file.size(), '\0');
        pc::textread(block.data(), block.size(), 1, in);
        EXPECT_FALSE(pc::texterror(in)) << "pieces " << shown;
        EXPECT_EQ(block.substr(0, pc::texttell(in)), text) << "pieces " << shown;
        pc::textclose(in);
        EXPECT_EQ(fakehost::handlesopen(), 0) << "pieces " << shown;
    }
}

TEST(DosTextRules, AFailedReadIsAProblemOpeningTheFileWithItsReason) {
    const std::string file = std::string(5000, 'x') + "\r\n";
    const struct {
        const char* what;
        std::vector<long> pieces;
        std::size_t said; // what the size says is more than there is
    } cases[] = {
        {"the first read", {-1}, 0},
        {"after a first piece", {4096, -1}, 0},
        {"the read past the bytes there are, when the size said more", {5002, -1}, 100},
    };
    for (const auto& c : cases) {
        fakehost::Script script{true, true, file, file.size() + c.said, c.pieces};
        script.reason = "Input/output error";
        EXPECT_EQ(load(script), "PROBLEM OPENING FILE") << c.what;
        EXPECT_EQ(pc::refusal(), "marlo.qz in C:\\fake: Input/output error") << c.what;
        unload();
    }
}

TEST(DosTextRules, AfterTheLoadNothingIsRead) {
    const std::string file = "first\r\nsecond\r\n";
    EXPECT_EQ(load({true, true, file, file.size(), {3}}), "first");
    const int reads = fakehost::reads();
    for (int lin = 0; lin < document::lines; ++lin)
        document::getstring(static_cast<std::int16_t>(lin));
    document::preppos();
    EXPECT_EQ(fakehost::reads(), reads);
    unload();
}

TEST(DosTextRules, SizesPast32BitsNeedMoreMemory) {
    // All 64 bits of a size count: a size whose low 32 bits are small (or zero) is still
    // beyond the far heap.
    const std::string over = " is larger than the 64 MiB the viewer allows itself";
    const struct {
        const char* what;
        std::uint64_t size;
        std::string reason;
    } cases[] = {
        {"4 GiB and 10 bytes", (4ull << 30) + 10, over},
        {"3 GiB", 3ull << 30, over},
        {"4 GiB", 4ull << 30, over},
        {"2^63", 1ull << 63, over},
        {"empty", 0, " is empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load({true, true, "0123456789", c.size, {}}), "NEED MORE MEMORY") << c.what;
        EXPECT_EQ(document::buffer, nullptr) << c.what;
        EXPECT_EQ(pc::refusal(), "marlo.qz in C:\\fake" + c.reason) << c.what;
        EXPECT_EQ(fakehost::handlesopen(), 0) << c.what;
    }
}

TEST(DosTextRules, WhatTheHostRefusesOrIsNoFile) {
    fakehost::Script missing;
    missing.opens = false;
    missing.reason = "No such file or directory";
    EXPECT_EQ(load(missing), "PROBLEM OPENING FILE");
    EXPECT_EQ(pc::refusal(), "marlo.qz in C:\\fake: No such file or directory");
    fakehost::Script directory;
    directory.afile = false;
    EXPECT_EQ(load(directory), "PROBLEM OPENING FILE");
    EXPECT_EQ(pc::refusal(), "marlo.qz in C:\\fake is not a regular file");
    fakehost::Script nowhere;
    nowhere.opens = false;
    nowhere.folder.clear();
    nowhere.reason = "Access is denied";
    EXPECT_EQ(load(nowhere), "PROBLEM OPENING FILE");
    EXPECT_EQ(pc::refusal(), "marlo.qz in the current directory: Access is denied");
}

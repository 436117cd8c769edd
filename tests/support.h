#pragma once

// Test support: a recorder in place of the terminal, and documents in a scratch directory.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace testing_support {

using Image = std::array<unsigned char, pc::screenbytes>;

constexpr int ext(unsigned char scan) { return pc::key::extended | scan; }

// Stands in for the terminal: gives the scripted keys, then reports the keyboard gone,
// and keeps the screen as it was at every key wait.
class Recorder final : public pc::Display {
  public:
    explicit Recorder(std::vector<int> keys) : script(std::move(keys)) {}
    void show(const unsigned char* image) override;
    void cursor(bool visible) override { cursorstates.push_back(visible); }
    int key() override;
    void clear() override { ++clears; }

    std::vector<Image> screens;
    std::vector<bool> cursorstates;
    int clears = 0;
    std::size_t keysread = 0;

  private:
    std::vector<int> script;
};

struct Outcome {
    int status = -1;
    Recorder recorder{{}};
    Image final{}; // screen memory when the program ended
};

// Runs the program in the current directory with the scripted keys.
Outcome runreader(std::vector<int> keys);

// The characters of row y (1-based) of an image.
std::string rowtext(const Image& image, int y);
unsigned char attrat(const Image& image, int x, int y);
// True when every cell of row y has attribute `attr`.
bool rowattr(const Image& image, int y, unsigned char attr);

// For a table of files to load: makes a sparse file of `size` bytes (the length, no blocks),
// so that sizes of gigabytes cost nothing.
std::function<void(const std::filesystem::path&)> sparsefile(std::uint64_t size);

// What the viewer says on standard error of a file beyond the far heap's limit.
inline const std::string overlimit = " is larger than the 64 MiB the viewer allows itself";

// A document of `count` lines "line NNN" with the given line end.
std::string numbered(int count, const std::string& eol = "\r\n");

// A fresh directory that is the current one for the test's lifetime.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    void write(const std::string& name, const std::string& bytes) const;
    const std::filesystem::path& path() const { return dir; }

  private:
    std::filesystem::path dir;
    std::filesystem::path previous;
};

// A test whose current directory holds a `numbered` document of 574 lines as marlo.qz.
class WithDocument : public ::testing::Test {
  protected:
    void SetUp() override { dir.write("marlo.qz", numbered(574)); }
    ScratchDir dir;
};

// A parameterised test's name from its case's terminal type and size.
template <class Case> std::string casename(const ::testing::TestParamInfo<Case>& info) {
    std::string n = std::string(info.param.term) + "_" + std::to_string(info.param.cols) + "x" +
                    std::to_string(info.param.rows);
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
}

// An 80-character row: `text` padded with blanks.
std::string padded(const std::string& text);

// The viewer's bars as whole rows: the title, the key hints, and the information screen's
// last row. (Inline, so that tables of other files may use them as they start.)
inline const std::string topbar = padded(std::string(26, ' ') + "-=QZ=-  Reader  (ver 0.0001f)");
inline const std::string bottombar =
    padded("  Press (F10) to Exit / Press (F1) for Infoscreen            (c) reader authors");
inline const std::string presskeybar = padded("  Press Any Key To Continue...");

// `row` without its trailing blanks, as a pane's text has it.
std::string trimmed(const std::string& row);

// The grid row (1-based) that row `row` (1-based) of a terminal of `rows` rows shows: from 3
// rows up to 24 the last one shows grid row 25, the bar that says which keys to press.
constexpr int gridrowshown(int row, int rows) {
    return rows >= 3 && rows < 25 && row == rows ? 25 : row;
}

// The image shows a document of `numbered` lines from line `head` in rows 2-24, in
// attribute `attr`, between the two bars.
::testing::AssertionResult showspage(const Image& image, int head, unsigned char attr);

// What a terminal of `rows` x `cols` shows of the program's screen `image`, row by row:
// each cell's character and attribute, or attribute -1 for the terminal's own blank
// outside the grid. (The one place that says which of the grid's rows a terminal of
// fewer than 25 rows shows.)
struct ViewCell {
    unsigned char ch = ' ';
    int attr = -1;
};
std::vector<std::vector<ViewCell>> expectedview(const Image& image, int rows, int cols);

// The line number shown in row y of a `numbered` document, or -1.
int lineat(const Image& image, int y);

} // namespace testing_support

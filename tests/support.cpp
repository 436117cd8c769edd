/*
 * Runs the reader without a real screen or keyboard and gives the tests ways to read what it drew.
 * runreader attaches a Recorder, whose key feeds the script and whose show stores each image; the
 * row helpers, showspage and expectedview then work on those images. An image has 160 bytes per
 * row, a character and its attribute for each of 80 columns, and the helpers count rows and
 * columns from 1. ScratchDir supplies a temporary working folder for files.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "reader/reader.h"

namespace testing_support {

void Recorder::show(const unsigned char* image) {
    Image copy;
    std::memcpy(copy.data(), image, copy.size());
    screens.push_back(copy);
}

// Once the script is used up, each further call returns `gone`.
int Recorder::key() {
    if (keysread < script.size()) return script[keysread++];
    return pc::key::gone;
}

Outcome runreader(std::vector<int> keys) {
    Outcome run;
    run.recorder = Recorder(std::move(keys));
    pc::attach(&run.recorder);
    run.status = reader::main();
    // Video memory is copied once main has returned, then the recorder is detached, because it
    // lives in `run`, a local of this function.
    std::memcpy(run.final.data(), pc::videoram, run.final.size());
    pc::attach(nullptr);
    return run;
}

std::string rowtext(const Image& image, int y) {
    std::string text;
    for (int x = 1; x <= 80; ++x)
        text.push_back(static_cast<char>(image[(y - 1) * 160 + (x - 1) * 2]));
    return text;
}

unsigned char attrat(const Image& image, int x, int y) {
    return image[(y - 1) * 160 + (x - 1) * 2 + 1];
}

bool rowattr(const Image& image, int y, unsigned char attr) {
    for (int x = 1; x <= 80; ++x)
        if (attrat(image, x, y) != attr) return false;
    return true;
}

std::string numbered(int count, const std::string& eol) {
    std::string text;
    char line[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "line %03d", i);
        text += line + eol;
    }
    return text;
}

std::string trimmed(const std::string& row) {
    const std::size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? "" : row.substr(0, end + 1);
}

int lineat(const Image& image, int y) {
    const std::string row = rowtext(image, y);
    int n = -1;
    if (std::sscanf(row.c_str(), "line %d", &n) != 1) return -1;
    return n;
}

::testing::AssertionResult showspage(const Image& image, int head, unsigned char attr) {
    if (rowtext(image, 1) != topbar || !rowattr(image, 1, 31))
        return ::testing::AssertionFailure() << "top bar is \"" << rowtext(image, 1) << "\"";
    if (rowtext(image, 25) != bottombar || !rowattr(image, 25, 31))
        return ::testing::AssertionFailure() << "bottom bar is \"" << rowtext(image, 25) << "\"";
    // Row 2 holds line `head` and row 24 line `head` + 22. Comparing with the padded text also
    // catches leftovers to the right of a line.
    for (int row = 2; row <= 24; ++row) {
        char line[32];
        std::snprintf(line, sizeof line, "line %03d", head + row - 2);
        if (rowtext(image, row) != padded(line))
            return ::testing::AssertionFailure()
                   << "row " << row << " is \"" << rowtext(image, row) << "\", not " << line;
        if (!rowattr(image, row, attr))
            return ::testing::AssertionFailure()
                   << "row " << row << " is not in attribute " << int(attr);
    }
    return ::testing::AssertionSuccess();
}

std::string padded(const std::string& text) {
    std::string row = text.substr(0, 80);
    row.resize(80, ' ');
    return row;
}

// A folder of a name no other has in the temporary folder, the owner's only, made in
// standard C++ so that the tests run on every host.
ScratchDir::ScratchDir() {
    namespace fs = std::filesystem;
    std::random_device random;
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another draw.
    do dir = fs::temp_directory_path() / ("reader-test-" + std::to_string(random()));
    while (!fs::create_directory(dir));
    fs::permissions(dir, fs::perms::owner_all);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
}

ScratchDir::~ScratchDir() {
    // The working directory is moved out first, since some systems refuse to remove a folder in
    // use. The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Binary mode keeps line ends as given, and the temporary stream closes at the end of the
// statement, so the file is written out on return.
void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

} // namespace testing_support

namespace testing_support {

std::vector<std::vector<ViewCell>> expectedview(const Image& image, int rows, int cols) {
    std::vector<std::vector<ViewCell>> view(static_cast<std::size_t>(rows),
                                            std::vector<ViewCell>(static_cast<std::size_t>(cols)));
    for (int row = 0; row < rows && row < 25; ++row)
        for (int col = 0; col < cols && col < 80; ++col) {
            // gridrowshown works with rows counted from 1, hence the + 1 and - 1. Grid row 1,
            // column 2, both from 0, is at (80 + 2) * 2 = 164. Cells beyond 25 rows or 80 columns
            // keep ViewCell's default.
            const int g = gridrowshown(row + 1, rows) - 1;
            const std::size_t at = static_cast<std::size_t>(g * 80 + col) * 2;
            view[row][col] = {image[at], image[at + 1]};
        }
    return view;
}

std::function<void(const std::filesystem::path&)> sparsefile(std::uint64_t size) {
    return [size](const std::filesystem::path& file) {
        // resize_file needs an existing file, so an empty one is made first; the added length
        // reads as zeros.
        std::ofstream(file).close();
        std::filesystem::resize_file(file, size);
    };
}

} // namespace testing_support

#pragma once

// Test support: a program run to its end, its output kept; a file's bytes.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The bytes of a file; empty where it cannot be read.
std::string slurp(const std::filesystem::path& p);

// How a program ended and what it wrote.
struct Ran {
    int status = -1; // the wait status
    std::string out, err;
    bool ok() const;
    std::string describe() const;
};

// Runs a program (no shell, found on PATH) in `dir` with `env` ("NAME=value") set in the
// environment, standard input /dev/null, its output kept in files of `dir` while it runs.
Ran run(const std::vector<std::string>& argv, const std::filesystem::path& dir,
        const std::vector<std::string>& env = {});

} // namespace testing_support

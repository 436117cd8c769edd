#pragma once

// A host-file layer of the test's own in place of the host's (src/pc/hostfile.h), for the
// DOS text rules above it: every open gives the same scripted file, whose reads come in
// the pieces the script says and may fail.

#include <cstdint>
#include <string>
#include <vector>

namespace fakehost {

struct Script {
    bool opens = true;        // false: the open fails (see `reason`)
    bool afile = true;        // false: it opens as a directory or device
    std::string bytes;        // what the reads give
    std::uint64_t size = 0;   // what the size says it is
    std::vector<long> pieces; // the most each read gives in turn (the last one for the
                              // rest); -1: that read fails
    std::string reason = "Input/output error";
    std::string folder = "C:\\fake";
};

// The script of the file from now on, and a count of reads and handles open from zero.
void use(const Script& script);
int reads();
int handlesopen();

} // namespace fakehost

// The line that names a problem, the same from every room.

#include "pc/host.h"

#include <cstdio>
#include <string>

#include "pc/dosfile.h"

namespace host {

void report(const char* problem) {
    const std::string why = pc::refusal();
    std::fprintf(stderr, "reader: %s%s%s\n", problem, why.empty() ? "" : ": ", why.c_str());
}

} // namespace host

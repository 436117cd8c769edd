// The Windows console room's start and stop (see pc/host.h). A stand-in until the console
// display is in: it says so and starts nothing, so that the build, the package and the
// shared tests have a program to take.

#include "pc/host.h"

#include "pc/pc.h"

bool host::start() {
    report("the Windows console is not supported by this build yet");
    return false;
}

void host::stop(const char* problem) {
    pc::attach(nullptr);
    if (problem) report(problem);
}

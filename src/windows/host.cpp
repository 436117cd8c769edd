// The Windows console's start and stop of the viewer, and the console's own events: Ctrl-C
// and Ctrl-Break do nothing; closing the window, logging off and shutting down hand the
// console back before the process ends.

#include "pc/host.h"

#include <string>

#include "pc/pc.h"
#include "windows/display.h"

namespace host {

namespace {

windows::Display room;

// Runs on a thread of its own, while the main thread may be using the console.
BOOL WINAPI onevent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    room.close();
    return FALSE; // the process ends, as it would have
}

} // namespace

bool start() {
    std::string problem;
    if (!room.open(problem)) {
        report(problem.c_str());
        return false;
    }
    SetConsoleCtrlHandler(onevent, TRUE);
    pc::attach(&room);
    return true;
}

void stop(const char* problem) {
    room.close();
    SetConsoleCtrlHandler(onevent, FALSE);
    pc::attach(nullptr);
    if (problem) report(problem);
}

} // namespace host

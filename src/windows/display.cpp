// The console's key loop and screen, and the hand-back at the end.

#include "windows/display.h"

#include <algorithm>

#include "windows/keyboard.h"

namespace windows {

bool Display::open(std::string& problem) {
    std::lock_guard<std::mutex> hold(lock);
    if (!console.open(problem)) return false;
    screen.attach(console.own, console.shellattr);
    measure();
    opened = true;
    gone = false;
    deferred = false;
    keys.clear();
    escapedigit = pc::EscapeDigit();
    return true;
}

void Display::close() {
    std::lock_guard<std::mutex> hold(lock);
    if (!opened) return;
    opened = false;
    const bool cleared = screen.cleared();
    console.close();
    // Written once the shell's buffer shows again, so that a console that draws only what
    // changes draws this too.
    if (cleared)
        clearbuffer(console.shell, console.shellattr);
    else
        leaveshown(console.shell, screen.last(), console.shellattr);
}

void Display::measure() {
    int rows = 0, cols = 0;
    console.measure(rows, cols);
    screen.resize(rows, cols);
}

bool Display::inputwaiting() const {
    DWORD n = 0;
    return !keys.empty() || (GetNumberOfConsoleInputEvents(console.input, &n) && n > 0);
}

void Display::show(const unsigned char* image) {
    std::lock_guard<std::mutex> hold(lock);
    if (!opened) return;
    deferred = inputwaiting();
    if (deferred)
        screen.keep(image);
    else
        screen.show(image);
}

void Display::cursor(bool visible) {
    std::lock_guard<std::mutex> hold(lock);
    if (opened) console.cursor(visible);
}

void Display::clear() {
    std::lock_guard<std::mutex> hold(lock);
    if (!opened) return;
    deferred = false;
    screen.clear();
}

// One input record: a key's presses (as many as its repeat count), or a resize, which
// draws everything again.
void Display::take(const INPUT_RECORD& record, Clock::time_point at) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        measure();
        if (!deferred) screen.show(screen.last());
        return;
    }
    if (record.EventType != KEY_EVENT) return;
    const int k = pckey(record.Event.KeyEvent);
    if (k == pc::key::none) return;
    const WORD presses = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1);
    for (WORD n = 0; n < presses; ++n) {
        escapedigit.press(k, at);
        for (int ready = escapedigit.next(at); ready != pc::key::none; ready = escapedigit.next(at))
            keys.push_back(ready);
    }
}

int Display::key() {
    for (;;) {
        DWORD wait = INFINITE;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!opened || gone) return pc::key::gone;
            if (keys.empty()) {
                const int k = escapedigit.next(Clock::now());
                if (k != pc::key::none) keys.push_back(k);
            }
            if (!keys.empty()) {
                const int k = keys.front();
                keys.pop_front();
                return k;
            }
            if (deferred && !inputwaiting()) {
                deferred = false;
                screen.show(screen.last());
            }
            const int left = escapedigit.timeleft(Clock::now());
            if (left >= 0) wait = static_cast<DWORD>(left);
        }
        // Waited for without the lock, so that a console event's thread can hand the console
        // back meanwhile; woken too when an Escape has waited long enough for a digit.
        const DWORD woken = WaitForSingleObject(console.input, wait);
        if (woken == WAIT_TIMEOUT) continue;
        std::lock_guard<std::mutex> hold(lock);
        INPUT_RECORD records[64];
        DWORD n = 0;
        if (woken != WAIT_OBJECT_0 || !ReadConsoleInputW(console.input, records, 64, &n)) {
            gone = true;
            return pc::key::gone;
        }
        const Clock::time_point at = Clock::now();
        for (DWORD i = 0; opened && i < n; ++i) take(records[i], at);
    }
}

} // namespace windows

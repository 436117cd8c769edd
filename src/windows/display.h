#pragma once

// The Windows console as the PC's screen and keyboard.

#include <deque>
#include <mutex>
#include <string>

#include "pc/escapedigit.h"
#include "pc/pc.h"
#include "windows/console.h"
#include "windows/screen.h"

namespace windows {

class Display final : public pc::Display {
  public:
    bool open(std::string& problem);
    // Hands the console back, the shell's buffer showing what the viewer left: cleared
    // after a cls, otherwise its last screen. Safe to call twice, and from the thread of a
    // console event while the main thread uses the console: each use holds the lock.
    void close();

    // While key presses are queued (read, or still in the console's input) the screen
    // waits for the image after the last of them, as a held key is drawn.
    void show(const unsigned char* image) override;
    void cursor(bool visible) override;
    int key() override;
    void clear() override;

  private:
    bool inputwaiting() const;
    using Clock = pc::EscapeDigit::Clock;
    void take(const INPUT_RECORD& record, Clock::time_point at);
    void measure();

    std::mutex lock;
    Console console;
    Screen screen;
    bool opened = false;
    bool gone = false;
    bool deferred = false; // the latest image is not written yet
    std::deque<int> keys;  // presses read, not yet given
    pc::EscapeDigit escapedigit;
};

} // namespace windows

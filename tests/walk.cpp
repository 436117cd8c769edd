/*
 * Supplies what the terminal tests share: a key script and a generated document. The tests record
 * the screen before each key, then replay the script in a terminal and compare step by step. Both
 * runs need the same keys and text, so nothing here is random.
 */
#include "walk.h"

#include <cstdio>

#include "support.h"

namespace testing_support {

using namespace pc;

// F10 stays last because it ends the viewer.
const std::vector<WalkKey> walk = {
    {' ', "space", nullptr}, // dismisses the information screen
    {ext(scan::pgdn), "Next", "knp"},
    {ext(scan::down), "Down", "kcud1"},
    {ext(scan::up), "Up", "kcuu1"},
    {ext(scan::end), "End", "kend"},
    {ext(scan::pgup), "Prior", "kpp"},
    {ext(scan::home), "Home", "khome"},
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f6), "F6", "kf6"},
    // bright foregrounds, then dim ones after them: bold must go where it stands for bright
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f5), "F5", "kf5"},
    {ext(scan::f1), "F1", "kf1"},
    {' ', "space", nullptr}, // leaves the information screen
    {ext(scan::f10), "F10", "kf10"},
};

std::string walkdocument() {
    std::string doc;
    for (int i = 0; i < 574; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "%*sline %03d", i % 9, "", i);
        std::string line = head;
        if (i % 13 == 0) {
            line = "\xC9" + std::string(77, '\xCD') + "\xBB";
        } else if (i % 7 == 3) {
            line = "\xB3 \xDB\xB0 " + std::string(i % 50, ' ') + "\xC4\xC5\xC4";
        } else if (i % 5 == 1) {
            line += std::string(i % 60, '=') + " end";
        } else {
            // Filler stops at the first length not below the target: for i = 2 the target is 74
            // and the line ends at 77.
            for (int k = 0; static_cast<int>(line.size()) < (i * 37) % 80; ++k)
                line += k % 3 == 2 ? "         " : " word";
        }
        // Filler can overshoot, so the cut holds rows to 79 bytes.
        doc += line.substr(0, 79) + "\r\n";
    }
    return doc;
}

} // namespace testing_support

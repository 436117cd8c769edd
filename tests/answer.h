#pragma once

// The terminal's answer to the device status question that follows a painter's frame.

#include "terminal/flow.h"
#include "terminal/painter.h"

namespace testing_support {

// Answers the oldest device status question `painter` has asked, now.
inline void answer(terminal::Painter& painter) {
    int tag = 0;
    painter.questions().answered({terminal::keys::Report::status, 0, 0},
                                 terminal::Flow::Clock::now(), tag);
}

} // namespace testing_support

#include "terminalentry.h"

#include <clocale>
#include <cstdlib>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace testing_support {

bool takeentry(const char* term) {
    setenv("LC_ALL", "C.UTF-8", 1);
    int err = 0;
    return setupterm(term, STDERR_FILENO, &err) == OK;
}

void dropentry() {
    if (cur_term) del_curterm(cur_term);
    cur_term = nullptr;
    unsetenv("LC_ALL");
    std::setlocale(LC_CTYPE, "C");
}

} // namespace testing_support

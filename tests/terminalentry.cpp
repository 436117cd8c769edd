/*
 * Makes a terminfo entry the current one without a terminal and drops it again, and builds private
 * entries by running tic on a source file written for it. Each take needs its drop, as curses
 * keeps the current entry in one pointer for the whole process.
 */
#include "terminalentry.h"

#include <clocale>
#include <cstdlib>
#include <unistd.h>

#include <fstream>

#include <curses.h>
#include <term.h>

#include "process.h"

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

std::string compilestringentries(const std::filesystem::path& dir) {
    const std::filesystem::path source = dir / "strings.src";
    // What an entry states before `use=` wins over the same capability in xterm-256color, so only
    // one string differs.
    std::ofstream(source) << stringrep << "|a repeat that formats a string,\n"
                          << "\trep=%p1%s%p2%d, use=xterm-256color,\n"
                          << stringcup << "|a cursor move that formats strings,\n"
                          << "\tcup=\\E[%p1%s;%p2%sH, use=xterm-256color,\n"
                          << stringcsr << "|a scroll region that takes a string's length,\n"
                          << "\tcsr=\\E[%p1%l%d;%p2%dr, use=xterm-256color,\n";
    const Ran tic = run({"tic", "-x", "-o", dir.string(), source.string()}, dir);
    return tic.ok() ? "" : tic.describe();
}

} // namespace testing_support

// The terminal profile, read once from the terminfo entry, the locale and the environment.

#include "terminal/profile.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include <curses.h>
#include <term.h>

#include "terminal/params.h"

namespace terminal {

namespace {

// One capability: its terminfo name and the field of the profile it fills.
struct Field {
    const char* name;
    const char* Profile::*string = nullptr;
    bool Profile::*flag = nullptr;
    int Profile::*number = nullptr;
};

// The strings that take parameters, and how many numbers the viewer gives each (rep: the
// character, then the count).
struct Parameters {
    const char* Profile::*string;
    int count;
};

// clang-format off
const Parameters parameters[] = {
    {&Profile::cup, 2}, {&Profile::csr, 2},  {&Profile::rep, 2},  {&Profile::setaf, 1},
    {&Profile::setab, 1}, {&Profile::indn, 1}, {&Profile::rin, 1}, {&Profile::il, 1},
    {&Profile::dl, 1},  {&Profile::cuf, 1},  {&Profile::hpa, 1},  {&Profile::ech, 1},
};
// clang-format on

// clang-format off
const Field fields[] = {
    {"cup", &Profile::cup},     {"clear", &Profile::clear}, {"sgr0", &Profile::sgr0},
    {"setaf", &Profile::setaf}, {"setab", &Profile::setab}, {"bold", &Profile::bold},
    {"rev", &Profile::rev},     {"civis", &Profile::civis}, {"cnorm", &Profile::cnorm},
    {"rmam", &Profile::rmam},   {"smam", &Profile::smam},   {"smacs", &Profile::smacs},
    {"rmacs", &Profile::rmacs}, {"acsc", &Profile::acsc},   {"enacs", &Profile::enacs},
    {"smkx", &Profile::smkx},   {"rmkx", &Profile::rmkx},   {"smcup", &Profile::smcup},
    {"rmcup", &Profile::rmcup}, {"el", &Profile::el},
    {"csr", &Profile::csr},     {"ind", &Profile::ind},     {"indn", &Profile::indn},
    {"ri", &Profile::ri},       {"rin", &Profile::rin},     {"il", &Profile::il},
    {"il1", &Profile::il1},     {"dl", &Profile::dl},       {"dl1", &Profile::dl1},
    {"cr", &Profile::cr},       {"cud1", &Profile::cud1},   {"cuf", &Profile::cuf},
    {"hpa", &Profile::hpa},     {"rep", &Profile::rep},     {"ech", &Profile::ech},
    {"kf1", &Profile::kf1},     {"kf2", &Profile::kf2},     {"kf3", &Profile::kf3},
    {"kf4", &Profile::kf4},     {"kf5", &Profile::kf5},     {"kf6", &Profile::kf6},
    {"kf7", &Profile::kf7},     {"kf8", &Profile::kf8},     {"kf9", &Profile::kf9},
    {"kf10", &Profile::kf10},   {"kf11", &Profile::kf11},   {"kf12", &Profile::kf12},
    {"khome", &Profile::khome}, {"kcuu1", &Profile::kcuu1}, {"kpp", &Profile::kpp},
    {"kcub1", &Profile::kcub1}, {"kcuf1", &Profile::kcuf1}, {"kend", &Profile::kend},
    {"kcud1", &Profile::kcud1}, {"knp", &Profile::knp},     {"kich1", &Profile::kich1},
    {"kdch1", &Profile::kdch1},
    {"am", nullptr, &Profile::am},     {"xenl", nullptr, &Profile::xenl},
    {"bce", nullptr, &Profile::bce},
    {"colors", nullptr, nullptr, &Profile::colors}, {"lines", nullptr, nullptr, &Profile::rows},
    {"cols", nullptr, nullptr, &Profile::cols},
};
// clang-format on

} // namespace

const char* capability(const char* name) {
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

const char* repeatlast(const Profile& profile) {
    constexpr const char* character = "%p1%c";
    const std::size_t n = std::strlen(character);
    return profile.rep && std::strncmp(profile.rep, character, n) == 0 && profile.rep[n]
               ? profile.rep + n
               : nullptr;
}

Profile readprofile() {
    Profile p;
    for (const Field& f : fields) {
        if (f.string) p.*f.string = capability(f.name);
        if (f.flag) p.*f.flag = tigetflag(f.name) > 0;
        if (f.number) p.*f.number = tigetnum(f.name);
    }
    // A string that does not take the numbers it is given is as good as none: formatted, it
    // could read anything.
    for (const Parameters& s : parameters)
        if (p.*s.string && !takesnumbers(p.*s.string, s.count)) p.*s.string = nullptr;
    p.colours =
        colourmode(p.colors, p.setaf && p.setab, std::getenv("TERM"), std::getenv("COLORTERM"));
    std::setlocale(LC_CTYPE, "");
    p.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return p;
}

} // namespace terminal

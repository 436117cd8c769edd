// Measures the viewer side by side with less: each is started in a pseudo-terminal of 80x25,
// in turns, over several runs, fed the same keys, and timed, counted and weighed from the
// outside. Prints the medians as Markdown tables, the ratio of each figure to less's, the
// byte minimum of each key on the viewer's layout, and which targets are met. The far end of
// each pseudo-terminal is a model of a terminal that answers the viewers' queries; it is
// read as fast as they write, and then, for a few walks, at the pace of a 9600-baud line
// (whose pseudo-terminal declares that speed, as a serial line does) and over a far but fast
// link. The CPU per key is set beside a floor's too (floor.cpp: the same reads, one write of
// the viewer's frame size per key), user and system time apart.
//
// Usage: reader_bench READER_BINARY DOCUMENT [RUNS] [--slow-runs=N] [--no-answers]

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "document/document.h"
#include "peer.h"
#include "ptyharness.h"
#include "terminal/glyphs.h"

#include <curses.h>
#include <term.h>
#undef lines // term.h's name for a terminfo number; the document's line count is meant here

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int quietms = 50;       // no output for this long: the viewer has answered
constexpr int deadlinems = 5000;  // an answer that takes longer is a failure
constexpr int idlems = 1000;      // how long the viewers are watched doing nothing
constexpr int slowquietms = 1000; // on the slow line: no output for this long ends a walk
constexpr double baud = 9600, linebytes = baud / 10; // a byte is 10 bits on a serial line
constexpr std::size_t linechunk = 64;                // the slow line reads this much at a time
// A far but fast link, as ssh across a continent: 1 MB/s, this many ms each way.
constexpr double farbytes = 1e6;
constexpr int fardelays[] = {150, 300};
constexpr std::size_t readsize = 65536; // a fast line reads up to this much
const char* const benchterm = "xterm-256color";

// Whether the terminal answers the viewers' queries; without, it is one that answers none.
bool answering = true;
// Whether it repeats a character (`CSI Pn b`); without, it drops the repeat, as rxvt-unicode
// does, and so the viewer's start-up question finds it does not repeat.
bool repeating = true;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "reader_bench: %s\n", why.c_str());
    std::exit(1);
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A terminfo string of the benchmark's terminal, as the program under test would find it.
std::string cap(const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) fail(std::string("no ") + name);
    return s;
}

std::string cup(int row, int col) { return tparm(cap("cup").c_str(), row, col); }

// The processors the viewers and the benchmark run on, the same for every run so that
// neither viewer meets other caches or wake-up paths; -1 where there is only one.
int viewercpu = -1;

void pincpus() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    int first = -1, second = -1;
    for (int i = 0; i < CPU_SETSIZE && second < 0; ++i)
        if (CPU_ISSET(i, &allowed)) (first < 0 ? first : second) = i;
    if (second < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) viewercpu = second;
}

// What one answer cost: bytes written, time to the last of them, CPU used meanwhile.
struct Sample {
    double bytes = 0, latency = 0, cpu = 0; // latency and CPU in microseconds
};

// What reached the terminal in a walk over a line: the bytes, the time from the first key to
// the last change of the screen and from the last key to it, and the screen at the end.
struct Walk {
    double bytes = 0, complete = 0, afterlast = 0; // in seconds
    bench::Screen screen;
};

// A line between the terminal and the viewer: `rate` bytes a second to the terminal (0: as
// fast as the viewer writes), and `delay` each way. `speed`: the speed the pseudo-terminal
// declares, as a serial line declares its own (B0: the kernel's default, 38400 baud, as a
// pseudo-terminal nobody set has, and so the fast line and the far link).
struct Link {
    double rate = 0;
    Clock::duration delay{};
    speed_t speed = B0;
};

// One viewer running in a pseudo-terminal of 80x25.
class Session {
  public:
    // The viewer's environment is `env` alone; its terminal declares `speed` (B0: the
    // kernel's default).
    Session(const std::vector<std::string>& argv, const fs::path& dir,
            const std::vector<std::string>& env, speed_t speed = B0)
        : pty({.argv = argv,
               .dir = dir,
               .env = env,
               .inherit = false,
               .modes = declare(speed),
               .last = pin}),
          started(pty.startedat) {
        if (!pty.started()) fail("no pseudo-terminal: " + std::string(std::strerror(errno)));
    }

    // Reads until the output has been quiet for `quietms` (with `waitfirst`, after a first
    // byte); the latency runs from `since` to the last byte read.
    Sample settle(Clock::time_point since, long long cpubefore, bool waitfirst = false) {
        Sample s;
        Clock::time_point last = since;
        const Clock::time_point deadline = since + std::chrono::milliseconds(deadlinems);
        for (;;) {
            const int wait = waitfirst && s.bytes == 0 ? deadlinems : quietms;
            const std::string got = pty.read(std::chrono::milliseconds(wait), readsize);
            if (got.empty()) break;
            last = Clock::now();
            s.bytes += static_cast<double>(got.size());
            answer(peer.feed(got.data(), got.size()));
            if (last > deadline) fail("a viewer does not stop writing");
        }
        s.latency = micros(last - since);
        s.cpu = static_cast<double>(cpu() - cpubefore) / 1000.0;
        return s;
    }

    Sample first() { return settle(started, 0, true); }

    // From the start until the screen shows `text` and the output has then been quiet for
    // `quietms`: what a slow start would otherwise split into two answers (the empty screen
    // drawn, then long after it the next).
    Sample until(const std::string& text) {
        Sample s;
        const auto shows = [&] {
            for (const std::string& row : peer.screen().rows)
                if (row.find(text) != std::string::npos) return true;
            return false;
        };
        while (!shows()) {
            s = settle(started, 0, true);
            if (Clock::now() > started + std::chrono::milliseconds(deadlinems))
                fail("the screen never shows \"" + text + "\"");
        }
        return s;
    }

    Sample press(const std::string& keys) {
        const long long before = cpu();
        const Clock::time_point at = Clock::now();
        send(keys);
        return settle(at, before);
    }

    // Presses `key` `presses` times, `gapms` apart at the terminal, while the line carries
    // the keys and the answers to the viewer and its output to the terminal (on a line of a
    // rate, `linechunk` bytes at a time, one after the other); a chunk is on the screen, and
    // its queries answered, once the line has carried all of it. Ends when, the keys sent,
    // the line has been idle `idlems`.
    Walk walk(const std::string& key, int presses, int gapms, const Link& link,
              int idlems = slowquietms) {
        Walk w;
        const Clock::time_point start = Clock::now();
        const auto gap = std::chrono::milliseconds(gapms);
        Clock::time_point active = start, changed = start;
        bench::Screen shown = peer.screen();
        // What is on the line, each with when it arrives: to the terminal, to the viewer.
        std::deque<std::pair<Clock::time_point, std::string>> out, in;
        auto toviewer = [&](const std::string& bytes, Clock::time_point now) {
            if (!bytes.empty()) in.emplace_back(now + link.delay, bytes);
        };
        Clock::time_point onto = start; // when the line has taken the last chunk read
        int sent = 0;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (sent < presses && now >= start + sent * gap) {
                toviewer(key, now);
                ++sent;
                active = now;
                continue;
            }
            if (!in.empty() && now >= in.front().first) {
                send(in.front().second);
                in.pop_front();
                continue;
            }
            if (!out.empty() && now >= out.front().first) {
                const Clock::time_point due = out.front().first;
                toviewer(peer.feed(out.front().second.data(), out.front().second.size()), due);
                out.pop_front();
                active = due;
                bench::Screen screen = peer.screen();
                if (!(screen == shown)) {
                    shown = std::move(screen);
                    changed = due;
                }
                continue;
            }
            const Clock::time_point quiet = active + std::chrono::milliseconds(idlems);
            if (sent == presses && out.empty() && in.empty() && now >= quiet) break;
            if (now > start + std::chrono::seconds(120)) fail("a walk does not end");
            Clock::time_point next = quiet;
            if (!out.empty()) next = std::min(next, out.front().first);
            if (!in.empty()) next = std::min(next, in.front().first);
            if (sent < presses) next = std::min(next, start + sent * gap);
            // On a line of a rate nothing more is read while a chunk goes onto it.
            if (link.rate > 0 && now < onto) {
                std::this_thread::sleep_until(std::min(next, onto));
                continue;
            }
            const std::string chunk = pty.read(std::max(next - now, Clock::duration{}),
                                               link.rate > 0 ? linechunk : readsize);
            if (chunk.empty()) {
                if (pty.closed()) fail("a viewer ended during a walk");
                continue;
            }
            const Clock::time_point got = Clock::now();
            const auto n = static_cast<double>(chunk.size());
            w.bytes += n;
            const auto transfer = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(link.rate > 0 ? n / link.rate : 0));
            onto = std::max(got, onto) + transfer;
            out.emplace_back(onto + link.delay, chunk);
        }
        const Clock::time_point lastkey = start + std::max(presses - 1, 0) * gap;
        w.complete = std::chrono::duration<double>(changed - start).count();
        w.afterlast = std::chrono::duration<double>(changed - lastkey).count();
        w.screen = std::move(shown);
        return w;
    }

    // CPU time the viewer has used so far, in nanoseconds: the scheduler's count, or where
    // the kernel keeps none the (coarser) user and system times.
    long long cpu() const {
        std::ifstream in("/proc/" + std::to_string(pty.pid()) + "/schedstat");
        long long ns = 0;
        if (in >> ns) return ns;
        const long ticks = harness::cputicks(pty.pid());
        return ticks < 0 ? 0 : ticks * 1000000000LL / sysconf(_SC_CLK_TCK);
    }

    // Peak resident memory in KiB.
    double peak() const {
        std::ifstream in("/proc/" + std::to_string(pty.pid()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
        return 0;
    }

    // Sends the quit key, waits for the end; the CPU time of the whole run in microseconds
    // (`user` and `system`: the kernel's split of it, in microseconds too).
    double quit(const std::string& keys) {
        press(keys);
        rusage ru{};
        if (!pty.wait(std::chrono::milliseconds(deadlinems), &ru)) fail("a viewer does not end");
        auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
        user = us(ru.ru_utime);
        system = us(ru.ru_stime);
        return user + system;
    }
    double user = 0, system = 0;

  private:
    void send(const std::string& keys) {
        if (!pty.write(keys)) fail("cannot write to the viewer");
    }

    // The terminal's modes with its speed `speed`, where that is not B0.
    static std::function<void(termios&)> declare(speed_t speed) {
        if (speed == B0) return {};
        return [speed](termios& t) {
            cfsetospeed(&t, speed);
            cfsetispeed(&t, speed);
        };
    }

    // In the child: the viewer on the processor kept for it.
    static void pin(const char*) {
        if (viewercpu < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(viewercpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }

    // The terminal's answers go back as it gives them; a viewer that has ended misses them.
    void answer(const std::string& said) { pty.write(said); }

    harness::Pty pty;
    Clock::time_point started;
    bench::Peer peer{25, 80, answering, repeating};
};

// The keys of the benchmark, as the terminal sends them in keypad-transmit mode (both
// viewers switch it on).
struct Keys {
    std::string down = cap("kcud1"), up = cap("kcuu1"), pgdn = cap("knp"), pgup = cap("kpp"),
                home = cap("khome"), end = cap("kend"), f1 = cap("kf1"), f5 = cap("kf5"),
                f10 = cap("kf10");
};

// The document as the viewer shows it, and the least a line costs to send once the cursor
// is at its row: its glyphs in UTF-8, each run of blanks inside it as blanks or as a move
// over them (whichever is shorter), the blanks after its end not at all.
struct Document {
    std::vector<std::string> text; // UTF-8, trailing blanks removed
    std::vector<double> costs;

    explicit Document(const fs::path& dir) {
        const fs::path here = fs::current_path();
        fs::current_path(dir);
        document::load();
        fs::current_path(here);
        if (document::loaderror) fail(std::string("document: ") + document::loaderror);
        document::preppos();
        for (int i = 0; i < document::lines; ++i) {
            document::getstring(static_cast<std::int16_t>(i));
            std::string line;
            double cost = 0;
            int blanks = 0;
            for (const char* p = document::str; *p; ++p) {
                char bytes[4];
                const std::size_t n =
                    terminal::utf8(terminal::cp437[static_cast<unsigned char>(*p)], bytes);
                line.append(bytes, n);
                if (*p == ' ') {
                    ++blanks;
                    continue;
                }
                if (blanks > 0)
                    cost += static_cast<double>(std::min<std::size_t>(
                        static_cast<std::size_t>(blanks),
                        std::string(tparm(cap("cuf").c_str(), blanks)).size()));
                blanks = 0;
                cost += static_cast<double>(n);
            }
            line.erase(line.find_last_not_of(' ') + 1);
            text.push_back(line);
            costs.push_back(cost);
        }
    }
    double cost(int line) const { return costs[static_cast<std::size_t>(line)]; }
};

// The byte minimum of each key on the viewer's layout (rows 2-24 show lines head..head+22),
// with the view's position followed as the viewer moves it.
struct Minimum {
    const Document& doc;
    int head = 0;
    static constexpr int window = 23, last = 574 - 23;

    // Lines head..head+22 written from row 2 down as `cat` would: one cursor move to the
    // first, each text, a line end between them.
    double window_text() const {
        double n = static_cast<double>(cup(1, 0).size());
        for (int i = 0; i < window; ++i) n += doc.cost(head + i) + (i > 0 ? 2 : 0);
        return n;
    }
    // The rows showing lines new to the window, written that way.
    double newlines(int from, int count) const {
        double n = static_cast<double>(cup(1, 0).size());
        for (int i = 0; i < count; ++i) n += doc.cost(from + i) + (i > 0 ? 2 : 0);
        return n;
    }
    double down() {
        if (head >= last) return 0;
        ++head;
        return static_cast<double>(cup(23, 0).size() + cap("ind").size()) +
               doc.cost(head + window - 1);
    }
    double up() {
        if (head <= 0) return 0;
        --head;
        return static_cast<double>(cup(1, 0).size() + cap("ri").size()) + doc.cost(head);
    }
    double pgdn() {
        if (head + window + 22 > 574) return end();
        head += 22;
        return newlines(head + 1, 22);
    }
    double pgup() {
        if (head - 22 < 0) return home();
        head -= 22;
        return newlines(head, 22);
    }
    double home() {
        head = 0;
        return window_text();
    }
    double end() {
        head = last;
        return window_text();
    }
    // F5 from attribute `attr`: one colour change and the window's text.
    double f5(int attr) const {
        const int fg = (attr + 1) & 0x0F;
        const int ansi = (fg & 0x0A) | ((fg & 1) << 2) | ((fg & 4) >> 2);
        return static_cast<double>(std::string(tparm(cap("setaf").c_str(), ansi)).size()) +
               window_text();
    }
    // Many Downs at once: the window of the end state, from scratch when nothing is kept.
    double held(int presses) {
        head = std::min(head + presses, last);
        return window_text();
    }
};

struct Figures {
    std::map<std::string, std::vector<Sample>> keys;
    std::map<std::string, std::vector<double>> minimum, single;
    std::vector<double> firstframe, startbytes, runcpu, peak, idlecpu;
};

const char* const order[] = {"Down",
                             "Up",
                             "PgDn",
                             "PgUp",
                             "Home",
                             "End",
                             "F5",
                             "F1 round trip",
                             "30 x Down held",
                             "10 x PgDn held",
                             "dismiss info screen"};

// One run of one viewer: start, the keys in a fixed order, idling, quitting.
void run(bool ours, const std::vector<std::string>& argv, const fs::path& dir,
         const std::vector<std::string>& env, const Keys& k, const Document& doc, Figures& f) {
    Session s(argv, dir, env);
    Minimum m{doc};
    const Sample start = s.first();
    f.firstframe.push_back(start.latency);
    f.startbytes.push_back(start.bytes);
    auto record = [&](const char* name, const std::string& keys, double min) {
        const Sample x = s.press(keys);
        f.keys[name].push_back(x);
        if (ours) f.minimum[name].push_back(min);
    };
    if (ours) record("dismiss info screen", "\r", 0);
    for (int i = 0; i < 30; ++i) record("Down", k.down, m.down());
    for (int i = 0; i < 30; ++i) record("Up", k.up, m.up());
    for (int i = 0; i < 5; ++i) record("PgDn", k.pgdn, m.pgdn());
    for (int i = 0; i < 5; ++i) record("PgUp", k.pgup, m.pgup());
    for (int i = 0; i < 3; ++i) {
        record("End", k.end, m.end());
        record("Home", k.home, m.home());
    }
    if (ours) {
        for (int i = 0; i < 3; ++i) record("F5", k.f5, m.f5(10 + i));
        for (int i = 0; i < 3; ++i) {
            Sample a = s.press(k.f1);
            const Sample b = s.press("\r");
            a.bytes += b.bytes;
            a.latency += b.latency;
            a.cpu += b.cpu;
            f.keys["F1 round trip"].push_back(a);
        }
    }
    std::string burst;
    for (int i = 0; i < 30; ++i) burst += k.down;
    const int from = m.head;
    record("30 x Down held", burst, m.held(30));
    if (ours) {
        // What the same presses would cost one by one.
        Minimum one{doc, from};
        double sum = 0;
        for (int i = 0; i < 30; ++i) sum += one.down();
        f.single["30 x Down held"].push_back(sum);
    }
    std::string pages;
    for (int i = 0; i < 10; ++i) pages += k.pgdn;
    record("10 x PgDn held", pages, m.held(220));
    const long long before = s.cpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(idlems));
    f.idlecpu.push_back(static_cast<double>(s.cpu() - before) / 1000.0);
    f.peak.push_back(s.peak());
    f.runcpu.push_back(s.quit(ours ? k.f10 : "q"));
}

// One run of the floor: the same keys as the viewers' Down, Up and PgDn, each answered by
// one write of a frame of the size the viewer sends for it.
void runfloor(const std::vector<std::string>& argv, const fs::path& dir,
              const std::vector<std::string>& env, const Keys& k, Figures& f) {
    Session s(argv, dir, env);
    s.first();
    for (int i = 0; i < 30; ++i) f.keys["Down"].push_back(s.press(k.down));
    for (int i = 0; i < 30; ++i) f.keys["Up"].push_back(s.press(k.up));
    for (int i = 0; i < 5; ++i) f.keys["PgDn"].push_back(s.press(k.pgdn));
    f.runcpu.push_back(s.quit("q"));
}

// The keys whose CPU is set beside the floor's, and how a long walk of each presses them:
// `key` `presses` times in each of `rounds` rounds, each round begun with `from`.
struct Split {
    const char* name;
    std::string Keys::*key;
    std::string Keys::*from;
    int presses, rounds;
};
const Split splits[] = {{"Down", &Keys::down, &Keys::home, 540, 3},
                        {"Up", &Keys::up, &Keys::end, 540, 3},
                        {"PgDn", &Keys::pgdn, &Keys::home, 24, 60}};
constexpr int splitgapms = 4;    // the presses of a long walk, this far apart
constexpr int splitidlems = 100; // and each round ends once the output has been quiet so long

// User and system CPU per key of each of `splits`, in microseconds: from the kernel's split of
// a long walk's CPU (counted in ticks, so only a walk of many presses says anything), less
// that of a run that presses no key.
std::vector<std::pair<double, double>> splitcpu(bool ours, const std::vector<std::string>& argv,
                                                const fs::path& dir,
                                                const std::vector<std::string>& env, const Keys& k,
                                                const std::string& quitkey) {
    const Link fast;
    auto session = [&](const Split* sp, double& user, double& system) {
        Session s(argv, dir, env);
        s.walk("", 0, 0, fast);
        if (ours) s.walk("\r", 1, 0, fast);
        for (int r = 0; sp && r < sp->rounds; ++r) {
            s.press(k.*(sp->from));
            s.walk(k.*(sp->key), sp->presses, splitgapms, fast, splitidlems);
        }
        s.quit(quitkey);
        user = s.user;
        system = s.system;
    };
    double baseuser = 0, basesystem = 0;
    session(nullptr, baseuser, basesystem);
    std::vector<std::pair<double, double>> perkey;
    for (const Split& sp : splits) {
        double user = 0, system = 0;
        session(&sp, user, system);
        const double n = sp.presses * sp.rounds;
        perkey.emplace_back(std::max(0.0, user - baseuser) / n,
                            std::max(0.0, system - basesystem) / n);
    }
    return perkey;
}

// The walks over a line, one after the other in one session.
struct Case {
    const char* name;
    std::string Keys::*key;
    int presses, gapms;
};
const std::vector<Case> cases = {{"10 x PgDn, 0.1 s apart", &Keys::pgdn, 10, 100},
                                 {"30 x Down, 0.05 s apart", &Keys::down, 30, 50}};
// A held key repeats some 30 times a second.
const std::vector<Case> farcases = {{"30 x Down, 0.05 s apart", &Keys::down, 30, 50},
                                    {"Down held, 30 x 0.033 s apart", &Keys::down, 30, 33}};

struct Line {
    explicit Line(const std::vector<Case>& cases)
        : cases(cases), bytes(cases.size()), complete(cases.size()), afterlast(cases.size()),
          exact(cases.size()) {}
    const std::vector<Case>& cases;
    std::vector<std::vector<double>> bytes, complete, afterlast;
    std::vector<int> exact;
    std::vector<bench::Screen> reference; // the final screens over a fast line
};

// One run of one viewer over `link`: start, the information screen dismissed (the viewer
// only), then the walks of `f`. With a fast link, the final screens become the reference
// the other runs are held to.
void walks(bool ours, const std::vector<std::string>& argv, const fs::path& dir,
           const std::vector<std::string>& env, const Keys& k, const Link& link, Line& f) {
    Session s(argv, dir, env, link.speed);
    s.walk("", 0, 0, link);
    if (ours) s.walk("\r", 1, 0, link);
    const bool fast = link.rate == 0 && link.delay == Clock::duration{};
    for (std::size_t c = 0; c < f.cases.size(); ++c) {
        const Case& cs = f.cases[c];
        Walk w = s.walk(k.*cs.key, cs.presses, cs.gapms, link);
        if (fast) {
            f.reference.push_back(std::move(w.screen));
            continue;
        }
        f.bytes[c].push_back(w.bytes);
        f.complete[c].push_back(w.complete);
        f.afterlast[c].push_back(w.afterlast);
        const bench::Screen& want = f.reference[c];
        if (w.screen == want) {
            ++f.exact[c];
            continue;
        }
        // Where it went wrong, for whoever works on it: the first row that differs.
        std::size_t r = 0;
        while (r < want.rows.size() && w.screen.rows[r] == want.rows[r]) ++r;
        if (r < want.rows.size())
            std::fprintf(stderr, "\nreader_bench: %s, %s: row %zu shows \"%s\", not \"%s\"\n",
                         argv[0].c_str(), cs.name, r + 1, w.screen.rows[r].c_str(),
                         want.rows[r].c_str());
        else
            std::fprintf(stderr, "\nreader_bench: %s, %s: attributes or colours differ\n",
                         argv[0].c_str(), cs.name);
    }
}

// Whether the viewer's reference screens show the document's lines where its layout puts
// them (rows 2-24, the view moved as the keys move it); if not, names the first wrong row.
std::string misshown(const Line& f, const Document& doc) {
    Minimum m{doc};
    for (std::size_t c = 0; c < f.cases.size(); ++c) {
        for (int i = 0; i < f.cases[c].presses; ++i)
            f.cases[c].key == &Keys::pgdn ? m.pgdn() : m.down();
        const auto& rows = f.reference[c].rows;
        for (int r = 0; r < Minimum::window; ++r)
            if (rows[static_cast<std::size_t>(r + 1)] !=
                doc.text[static_cast<std::size_t>(m.head + r)])
                return std::string(f.cases[c].name) + ": row " + std::to_string(r + 2) +
                       " shows \"" + rows[static_cast<std::size_t>(r + 1)] + "\", not line " +
                       std::to_string(m.head + r + 1);
    }
    return "";
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double median(const std::vector<Sample>& v, double Sample::*field) {
    std::vector<double> x;
    for (const Sample& s : v) x.push_back(s.*field);
    return median(x);
}

std::string fmt(double v, int decimals = 0) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string ratio(double ours, double theirs) {
    if (theirs <= 0) return "n/a";
    return fmt(ours / theirs, 2);
}

std::string machine() {
    std::string cpu = "unknown processor";
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    utsname u{};
    uname(&u);
    return cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " CPUs, Linux " +
           u.release;
}

std::string version(const std::string& command) {
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return "?";
    char buf[256] = {};
    if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
    pclose(p);
    std::string s = buf;
    s.erase(s.find_last_not_of("\r\n") + 1);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    int slowruns = 3;
    bool known = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-answers")
            answering = false;
        else if (a == "--no-repeats")
            repeating = false;
        else if (a.rfind("--slow-runs=", 0) == 0)
            slowruns = std::max(0, std::atoi(a.c_str() + 12));
        else if (a.rfind("--", 0) == 0)
            known = false;
        else
            args.push_back(a);
    }
    if (!known || args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: reader_bench READER_BINARY DOCUMENT [RUNS] "
                             "[--slow-runs=N] [--no-answers] [--no-repeats]\n");
        return 2;
    }
    const fs::path reader = fs::absolute(args[0]), source = fs::absolute(args[1]);
    const fs::path floor = fs::read_symlink("/proc/self/exe").parent_path() / "reader_floor";
    if (!fs::exists(floor)) fail("no " + floor.string());
    const int runs = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 7;
    int err = 0;
    if (setupterm(benchterm, STDOUT_FILENO, &err) != OK)
        fail("no terminfo entry for xterm-256color");
    const std::string less = version("command -v less");
    if (less.empty()) fail("less is not installed");

    // Each viewer in a directory of its own: the viewer gets the document as it ships, in
    // code page 437; less the same lines in UTF-8, the terminal's encoding, so that both
    // draw the same characters.
    char templ[] = "/tmp/reader-bench-XXXXXX";
    if (!mkdtemp(templ)) fail("mkdtemp");
    const fs::path scratch = templ, ours = scratch / "reader", theirs = scratch / "less";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    fs::copy_file(source, ours / "marlo.qz");
    const Document doc(ours);
    {
        std::ofstream out(theirs / "marlo.qz", std::ios::binary);
        for (const std::string& line : doc.text) out << line << '\n';
    }

    std::vector<std::string> env = {"TERM=" + std::string(benchterm),
                                    "LANG=C.UTF-8",
                                    "LC_ALL=C.UTF-8",
                                    "HOME=" + scratch.string(),
                                    "XDG_CONFIG_HOME=" + scratch.string(),
                                    "LESSHISTFILE=-",
                                    "PATH=/usr/bin:/bin"};
    pincpus();
    const Keys k;
    Figures figures[3]; // 0: the viewer, 1: less, 2: the floor
    std::vector<std::string> floorargv = {floor.string()};
    for (int i = 0; i <= runs; ++i) {
        Figures warm[3];
        Figures* into = i == 0 ? warm : figures; // the first round only warms the caches
        run(true, {reader.string()}, ours, env, k, doc, into[0]);
        run(false, {less, "marlo.qz"}, theirs, env, k, doc, into[1]);
        if (i == 0) // the floor writes what the viewer wrote for each key in the first round
            for (const auto& [name, key] :
                 {std::pair{"Down", k.down}, {"Up", k.up}, {"PgDn", k.pgdn}}) {
                floorargv.push_back(key);
                floorargv.push_back(fmt(median(into[0].keys.at(name), &Sample::bytes)));
            }
        runfloor(floorargv, ours, env, k, into[2]);
        std::fprintf(stderr, "\rreader_bench: run %d of %d", i, runs);
    }
    std::fprintf(stderr, "\n");
    // User and system time apart, from long walks.
    const auto splitmine = splitcpu(true, {reader.string()}, ours, env, k, k.f10);
    const auto splitless = splitcpu(false, {less, "marlo.qz"}, theirs, env, k, "q");
    const auto splitfloor = splitcpu(false, floorargv, ours, env, k, "q");

    // A large document: the shipped lines, then more up to a million lines or the 64 MiB
    // the viewer allows itself; its start, in turns with the shipped one's.
    const fs::path large = scratch / "large";
    fs::create_directories(large);
    {
        std::ifstream in(source, std::ios::binary);
        const std::string shipped{std::istreambuf_iterator<char>(in), {}};
        std::ofstream out(large / "marlo.qz", std::ios::binary);
        std::size_t size = 0;
        for (long n = 0; n < 1000000 / 574 && size + shipped.size() <= 64u << 20; ++n) {
            out << shipped;
            size += shipped.size();
        }
    }
    const double largesize = static_cast<double>(fs::file_size(large / "marlo.qz"));
    std::vector<double> startms[2], peakkib[2]; // 0: shipped, 1: large
    for (int i = 0; i <= runs; ++i)
        for (int which : {0, 1}) {
            Session s({reader.string()}, which ? large : ours, env);
            const Sample first = s.until("Information Screen");
            const double peak = s.peak();
            s.quit("\r" + k.f10); // the first key leaves the information screen
            if (i == 0) continue; // the first round only warms the caches
            startms[which].push_back(first.latency / 1000);
            peakkib[which].push_back(peak);
        }

    // The slow line, in turns too; first each viewer's final screens over a fast line.
    Line slow[2] = {Line(cases), Line(cases)};
    std::string wrong;
    // The slow line's pseudo-terminal declares 9600 baud, as a serial line of that speed
    // does (and as sshd makes the pseudo-terminal of a client on one).
    const Link fast, slowline{linebytes, {}, B9600};
    if (slowruns > 0) {
        walks(true, {reader.string()}, ours, env, k, fast, slow[0]);
        walks(false, {less, "marlo.qz"}, theirs, env, k, fast, slow[1]);
        wrong = misshown(slow[0], doc);
        for (int i = 1; i <= slowruns; ++i) {
            walks(true, {reader.string()}, ours, env, k, slowline, slow[0]);
            walks(false, {less, "marlo.qz"}, theirs, env, k, slowline, slow[1]);
            std::fprintf(stderr, "\rreader_bench: slow-line run %d of %d", i, slowruns);
        }
        std::fprintf(stderr, "\n");
    }
    // The far links, in turns too, each held to the final screens over a fast line.
    std::vector<std::array<Line, 2>> far;
    for (std::size_t d = 0; d < std::size(fardelays) && slowruns > 0; ++d) {
        far.push_back({Line(farcases), Line(farcases)});
        walks(true, {reader.string()}, ours, env, k, fast, far[d][0]);
        walks(false, {less, "marlo.qz"}, theirs, env, k, fast, far[d][1]);
        const Link link{farbytes, std::chrono::milliseconds(fardelays[d])};
        for (int i = 1; i <= slowruns; ++i) {
            walks(true, {reader.string()}, ours, env, k, link, far[d][0]);
            walks(false, {less, "marlo.qz"}, theirs, env, k, link, far[d][1]);
            std::fprintf(stderr, "\rreader_bench: far link %d ms, run %d of %d", fardelays[d], i,
                         slowruns);
        }
        std::fprintf(stderr, "\n");
    }
    fs::remove_all(scratch);

    const Figures &a = figures[0], &b = figures[1];
    std::printf("Machine: %s. %s. Terminal %s, 80x25, %s; %d runs of each in turns; medians; "
                "an answer ends after %d ms without output.\n\n",
                machine().c_str(), version(less + " --version").c_str(), benchterm,
                answering
                    ? (repeating ? "answering queries" : "answering queries, dropping repeats")
                    : "answering no query",
                runs, quietms);

    std::printf("| Key | Bytes | less | Ratio | Minimum | x Minimum | Latency ms | less "
                "| Ratio | CPU us | less | Ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::map<std::string, double> bytes, lessbytes, cpu, lesscpu, overmin;
    for (const char* name : order) {
        const auto& mine = a.keys.at(name);
        const bool has = b.keys.count(name) > 0;
        const std::vector<Sample> none;
        const auto& theirs = has ? b.keys.at(name) : none;
        bytes[name] = median(mine, &Sample::bytes);
        cpu[name] = median(mine, &Sample::cpu);
        lessbytes[name] = has ? median(theirs, &Sample::bytes) : 0;
        lesscpu[name] = has ? median(theirs, &Sample::cpu) : 0;
        std::string minimum = "-", times = "-";
        // The ratio of the two medians shown beside it, so that the columns agree.
        if (a.minimum.count(name) && median(a.minimum.at(name)) > 0) {
            overmin[name] = bytes[name] / median(a.minimum.at(name));
            minimum = fmt(median(a.minimum.at(name)));
            times = fmt(overmin[name], 2);
        }
        auto dash = [&](const std::string& s) { return has ? s : std::string("n/a"); };
        std::printf(
            "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", name,
            fmt(bytes[name]).c_str(), dash(fmt(lessbytes[name])).c_str(),
            dash(ratio(bytes[name], lessbytes[name])).c_str(), minimum.c_str(), times.c_str(),
            fmt(median(mine, &Sample::latency) / 1000, 2).c_str(),
            dash(fmt(median(theirs, &Sample::latency) / 1000, 2)).c_str(),
            dash(ratio(median(mine, &Sample::latency), median(theirs, &Sample::latency))).c_str(),
            fmt(cpu[name]).c_str(), dash(fmt(lesscpu[name])).c_str(),
            dash(ratio(cpu[name], lesscpu[name])).c_str());
    }

    // CPU per key beside less's and the floor's, the total measured per press (as above),
    // split into user and system time as the long walks of each key split theirs.
    const Figures& fl = figures[2];
    std::printf("\nCPU per key in us, beside the floor (%s: the same reads, one write of the "
                "viewer's bytes per key, nothing else); user and system time split as the "
                "kernel split long walks of the key (1620 Downs, 1620 Ups, 1440 PgDns, less a run "
                "of no key; where it counts CPU time in ticks, as most do, only roughly).\n\n",
                "reader_floor");
    std::printf(
        "| Key | reader | user | system | less | user | system | floor | user | system "
        "| x less | x floor |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::map<std::string, double> floorcpu;
    for (std::size_t i = 0; i < std::size(splits); ++i) {
        const char* name = splits[i].name;
        floorcpu[name] = median(fl.keys.at(name), &Sample::cpu);
        auto apart = [](double total, const std::pair<double, double>& us) {
            const double sum = us.first + us.second;
            const double user = sum > 0 ? total * us.first / sum : 0;
            return fmt(total) + " | " + fmt(user) + " | " + fmt(std::max(0.0, total - user) + 0.0);
        };
        std::printf(
            "| %s | %s | %s | %s | %s | %s |\n", name, apart(cpu[name], splitmine[i]).c_str(),
            apart(lesscpu[name], splitless[i]).c_str(),
            apart(floorcpu[name], splitfloor[i]).c_str(), ratio(cpu[name], lesscpu[name]).c_str(),
            ratio(cpu[name], floorcpu[name]).c_str());
    }

    std::printf("\n| Whole run | reader | less | Ratio |\n|---|---:|---:|---:|\n");
    auto line = [](const char* what, double x, double y, int decimals) {
        std::printf("| %s | %s | %s | %s |\n", what, fmt(x, decimals).c_str(),
                    fmt(y, decimals).c_str(), ratio(x, y).c_str());
    };
    line("Time to first frame, ms", median(a.firstframe) / 1000, median(b.firstframe) / 1000, 2);
    line("Bytes at start-up", median(a.startbytes), median(b.startbytes), 0);
    line("CPU for the whole run, ms", median(a.runcpu) / 1000, median(b.runcpu) / 1000, 2);
    line("Peak resident memory, KiB", median(a.peak), median(b.peak), 0);
    line("CPU while idle for 1 s, us", median(a.idlecpu), median(b.idlecpu), 0);

    std::vector<double> slowtime(cases.size()), lessslowtime(cases.size());
    if (slowruns > 0) {
        std::printf("\nSlow line: %.0f baud, %.0f bytes a second read %zu at a time, %d runs of "
                    "each in turns; medians; the time from the first key to the last change of "
                    "the screen; exact: the final screen as over a fast line.\n\n",
                    baud, linebytes, linechunk, slowruns);
        if (!wrong.empty())
            std::printf("The viewer's final screen over a fast line is wrong: %s.\n\n",
                        wrong.c_str());
        std::printf("| Slow line | Bytes | less | Ratio | Final screen s | less | Ratio | Exact "
                    "| less |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const double x = median(slow[0].bytes[c]), y = median(slow[1].bytes[c]);
            const double t = slowtime[c] = median(slow[0].complete[c]);
            const double u = lessslowtime[c] = median(slow[1].complete[c]);
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %d of %d | %d of %d |\n",
                        cases[c].name, fmt(x).c_str(), fmt(y).c_str(), ratio(x, y).c_str(),
                        fmt(t, 2).c_str(), fmt(u, 2).c_str(), ratio(t, u).c_str(),
                        wrong.empty() ? slow[0].exact[c] : 0, slowruns, slow[1].exact[c], slowruns);
        }
    }
    if (!far.empty()) {
        std::printf("\nFar link: %.0f bytes a second, the delay each way as shown, %d runs of each "
                    "in turns; medians; the time from the last key (at the terminal) to the last "
                    "change of the screen; exact: the final screen as over a fast line.\n\n",
                    farbytes, slowruns);
        std::printf("| Far link | Walk | Bytes | less | Final screen s | less | Ratio | Exact "
                    "| less |\n|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
        for (std::size_t d = 0; d < far.size(); ++d)
            for (std::size_t c = 0; c < farcases.size(); ++c) {
                const double x = median(far[d][0].bytes[c]), y = median(far[d][1].bytes[c]);
                const double t = median(far[d][0].afterlast[c]), u = median(far[d][1].afterlast[c]);
                std::printf("| %d ms | %s | %s | %s | %s | %s | %s | %s | %d of %d | %d of %d |\n",
                            fardelays[d], farcases[c].name, fmt(x).c_str(), fmt(y).c_str(),
                            ratio(x, y).c_str(), fmt(t, 2).c_str(), fmt(u, 2).c_str(),
                            ratio(t, u).c_str(), far[d][0].exact[c], slowruns, far[d][1].exact[c],
                            slowruns);
            }
    }

    std::printf("\nA large document, %.1f MiB (the shipped one over and over): the start, to "
                "the information screen, beside the shipped one's.\n\n"
                "| Start-up | large | shipped | Ratio |\n|---|---:|---:|---:|\n",
                largesize / (1 << 20));
    line("Time to first frame, ms", median(startms[1]), median(startms[0]), 2);
    line("Peak resident memory, KiB", median(peakkib[1]), median(peakkib[0]), 0);

    std::printf("\n| Target | Figures | Met |\n|---|---|---|\n");
    auto target = [](const std::string& what, const std::string& figures, bool met) {
        std::printf("| %s | %s | %s |\n", what.c_str(), figures.c_str(), met ? "yes" : "no");
    };
    // The document is read whole at start, into memory: a large one costs its size beyond
    // the shipped one's, and its read the start's time, which is to stay under the tenth
    // of a second within which a start still looks immediate.
    const double largemib = largesize / (1 << 20);
    for (int m = 0; m < 2; ++m) {
        const double x = median(m ? peakkib[1] : startms[1]),
                     y = median(m ? peakkib[0] : startms[0]);
        target(std::string("Large document: ") +
                   (m ? "peak memory within the shipped one's and its size"
                      : "time to first frame under 100 ms"),
               fmt(x, m ? 0 : 2) + (m ? " vs " + fmt(y) + " KiB, " : " ms, ") + fmt(largemib, 1) +
                   " MiB",
               m ? x <= y + largesize / 1024 * 1.05 : x < 100);
    }
    target("Time to first frame no more than less's",
           fmt(median(a.firstframe) / 1000, 2) + " ms vs " + fmt(median(b.firstframe) / 1000, 2) +
               " ms",
           median(a.firstframe) <= median(b.firstframe));
    target("Peak memory no more than less's",
           fmt(median(a.peak)) + " KiB vs " + fmt(median(b.peak)) + " KiB",
           median(a.peak) <= median(b.peak));
    for (const char* name : {"Down", "Up", "PgDn", "PgUp", "Home", "End"})
        target(std::string("CPU per key no more than less's: ") + name,
               fmt(cpu[name]) + " us vs " + fmt(lesscpu[name]) + " us", cpu[name] <= lesscpu[name]);
    for (const Split& sp : splits)
        target(std::string("CPU per key at most 0.7 x less's and 1.3 x the floor's: ") + sp.name,
               fmt(cpu[sp.name]) + " us vs " + fmt(lesscpu[sp.name]) + " us (less), " +
                   fmt(floorcpu[sp.name]) + " us (floor)",
               cpu[sp.name] <= 0.7 * lesscpu[sp.name] && cpu[sp.name] <= 1.3 * floorcpu[sp.name]);
    // Bytes against the minimum as in the table: the median bytes over the median minimum.
    auto overminimum = [&](const char* name) {
        return fmt(bytes[name]) + " / " + fmt(median(a.minimum.at(name))) +
               " bytes = " + fmt(overmin[name], 3) + " x";
    };
    for (const char* name : {"Down", "Up"})
        target(std::string(name) + " within 1.25 x the minimum and below less's bytes",
               overminimum(name) + "; less " + fmt(lessbytes[name]) + " bytes",
               overmin[name] <= 1.25 && bytes[name] < lessbytes[name]);
    // A terminal that drops repeats gets blanks erased instead, a little further off.
    const double pages = repeating ? 1.1 : 1.15;
    for (const char* name : {"PgDn", "PgUp", "Home", "End", "10 x PgDn held"})
        target(std::string(name) + " within " + fmt(pages, 2) + " x the minimum", overminimum(name),
               overmin[name] <= pages);
    for (const char* name :
         {"Down", "Up", "PgDn", "PgUp", "Home", "End", "30 x Down held", "10 x PgDn held"})
        target(std::string(name) + ": bytes no more than less's",
               fmt(bytes[name]) + " vs " + fmt(lessbytes[name]), bytes[name] <= lessbytes[name]);
    const double held = overmin["30 x Down held"];
    target("30 Downs at once near the minimum of the end state (within 1.25 x), not 30 presses",
           overminimum("30 x Down held") + "; 30 single presses would need at least " +
               fmt(median(a.single.at("30 x Down held"))),
           held <= 1.25);
    target("No CPU while idle", fmt(median(a.idlecpu)) + " us in 1 s", median(a.idlecpu) < 100);
    if (slowruns > 0) {
        const double t = slowtime[0], u = lessslowtime[0]; // the ten pages
        const int exact = wrong.empty() ? slow[0].exact[0] : 0;
        target("Slow line, 10 x PgDn: the final screen complete within 3 s, in at most 0.35 x "
               "less's time, and exact",
               fmt(t, 2) + " s vs " + fmt(u, 2) + " s (" + ratio(t, u) + " x); exact in " +
                   std::to_string(exact) + " of " + std::to_string(slowruns) + " runs",
               t <= 3 && t <= 0.35 * u && exact == slowruns);
    }
    for (std::size_t d = 0; d < far.size(); ++d)
        for (std::size_t c = 0; c < farcases.size(); ++c) {
            const double t = median(far[d][0].afterlast[c]), u = median(far[d][1].afterlast[c]);
            target("Far link, " + std::to_string(fardelays[d]) + " ms each way, " +
                       farcases[c].name + ": the final screen within 1.05 x less's, and exact",
                   fmt(t, 2) + " s vs " + fmt(u, 2) + " s (" + ratio(t, u) + " x); exact in " +
                       std::to_string(far[d][0].exact[c]) + " of " + std::to_string(slowruns) +
                       " runs",
                   t <= 1.05 * u && far[d][0].exact[c] == slowruns);
        }
    return 0;
}

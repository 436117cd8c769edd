// A terminfo string that takes numbers, formatted once per set-up for the grid's numbers.

#include "terminal/form.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terminal {

namespace {

// How many bytes all of `strings` have alike from where `from` gives each: its start, or
// its end, read backwards.
template <typename From> std::size_t alike(const std::vector<std::string>& strings, From from) {
    std::size_t n = strings.front().size();
    for (const std::string& s : strings)
        n = static_cast<std::size_t>(
            std::mismatch(from(s), from(s) + static_cast<long>(std::min(n, s.size())),
                          from(strings.front()))
                .first -
            from(s));
    return n;
}

// How many bytes all of `strings` begin with alike, and how many they end with alike.
std::size_t prefix(const std::vector<std::string>& strings) {
    return alike(strings, [](const std::string& s) { return s.begin(); });
}

std::size_t suffix(const std::vector<std::string>& strings) {
    return alike(strings, [](const std::string& s) { return s.rbegin(); });
}

std::size_t shortest(const std::vector<std::string>& strings) {
    std::size_t n = strings.front().size();
    for (const std::string& s : strings) n = std::min(n, s.size());
    return n;
}

// A few numbers of [lo, hi): its ends, and either side of where a number's decimal digits
// grow, with one or two added or taken (as strings do).
std::vector<int> samples(int lo, int hi) {
    std::vector<int> v;
    for (const int n : {lo, lo + 1, lo + 2, 8, 9, 10, 11, 12, 98, 99, 100, 101, hi - 2, hi - 1})
        if (n >= lo && n < hi && std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
    std::sort(v.begin(), v.end());
    return v;
}

// How the bytes a number puts in follow from it, as far as the samples show: as a decimal
// number or as one byte, with something added; or not at all.
struct Rule {
    enum { none, decimal, byte } how = none;
    int add = 0;
};

Rule rulefor(const std::vector<int>& numbers, const std::vector<std::string>& parts, int lo,
             int hi) {
    const std::string& first = parts.front();
    int value = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), value);
    bool decimal = error == std::errc() && end == first.data() + first.size();
    bool byte = first.size() == 1;
    const int add = decimal ? value - numbers.front()
                    : byte  ? static_cast<unsigned char>(first[0]) - numbers.front()
                            : 0;
    // (a byte of 0 would end the string)
    byte = byte && lo + add >= 1 && hi - 1 + add <= 0xFF;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        decimal = decimal && parts[i] == std::to_string(numbers[i] + add);
        byte = byte && parts[i].size() == 1 &&
               static_cast<unsigned char>(parts[i][0]) == numbers[i] + add;
    }
    if (decimal) return {Rule::decimal, add};
    if (byte) return {Rule::byte, add};
    return {};
}

// Copies `s` into `into`, where it fits.
template <std::size_t most> bool keep(Form::Bytes<most>& into, const std::string& s) {
    if (s.size() >= most) return false;
    into.n = static_cast<unsigned char>(s.size());
    std::memcpy(into.bytes, s.data(), s.size());
    return true;
}

// Fills `table` with the bytes each number of [lo, hi) puts in: by `rule`, or where there is
// none, those of `format(n)` less its first `skip` and last `cut` bytes.
template <class Table, class Format>
bool fill(Table& table, int lo, int hi, const Rule& rule, std::size_t skip, std::size_t cut,
          Format format) {
    for (int n = lo; n < hi; ++n) {
        std::string bytes;
        if (rule.how == Rule::decimal) {
            bytes = std::to_string(n + rule.add);
        } else if (rule.how == Rule::byte) {
            bytes = std::string(1, static_cast<char>(n + rule.add));
        } else {
            const std::string x = format(n);
            if (x.size() < skip + cut) return false;
            bytes = x.substr(skip, x.size() - skip - cut);
        }
        if (!keep(table[static_cast<std::size_t>(n - lo)], bytes)) return false;
    }
    return true;
}

} // namespace

void Form::setup(const char* c, const Params& p, int f, int t, int s) {
    cap = c;
    params = &p;
    from = f;
    to = t;
    seconds = s;
    apart = false;
    fewest = 0;
    if (!cap || to <= from || seconds < 1) return;
    if (std::strstr(cap, "$<")) return; // padding goes out as tputs sends it
    // What is known of the string: as formatted, with the numbers.
    struct Known {
        int a, b;
        std::string bytes;
    };
    std::vector<Known> known;
    const auto format = [&](int a, int b) {
        known.push_back({a, b, p(cap, a, b)});
        return known.back().bytes;
    };
    // The string with a few first numbers (and the second 0), and a few second numbers.
    const std::vector<int> as = samples(from, to), bs = samples(0, seconds);
    std::vector<std::string> byfirst, bysecond;
    for (const int a : as) byfirst.push_back(format(a, 0));
    for (const int b : bs) bysecond.push_back(format(from, b));
    std::vector<std::string> all = byfirst;
    all.insert(all.end(), bysecond.begin(), bysecond.end());
    // The head all begin with and the tail all end with; between them the first number's
    // bytes, the middle, then the second number's.
    const std::size_t h = prefix(all), t0 = std::min(suffix(all), shortest(all) - h);
    const std::size_t after = std::min(suffix(byfirst), shortest(byfirst) - h);
    const std::size_t before = std::min(prefix(bysecond), shortest(bysecond) - t0);
    const std::string& origin = byfirst.front(); // with `from` and 0
    const std::size_t firstn = origin.size() - h - after;
    if (before < h + firstn) return; // the second number's bytes come first
    std::vector<std::string> firstparts, secondparts;
    for (const std::string& x : byfirst) firstparts.push_back(x.substr(h, x.size() - h - after));
    for (const std::string& x : bysecond)
        secondparts.push_back(x.substr(before, x.size() - before - t0));
    const bool fits = keep(head, origin.substr(0, h)) &&
                      keep(middle, origin.substr(h + firstn, before - h - firstn)) &&
                      keep(tail, origin.substr(origin.size() - t0)) &&
                      fill(first, from, to, rulefor(as, firstparts, from, to), h, after,
                           [&](int a) { return format(a, 0); }) &&
                      fill(second, 0, seconds, rulefor(bs, secondparts, 0, seconds), before, t0,
                           [&](int b) { return format(from, b); });
    if (!fits || padded()) return;
    fixed = head.n + middle.n + tail.n;
    // Where there are two numbers, either is tried with the other at its far end, and the
    // samples of both together.
    if (seconds > 1 && to - from > 1) {
        for (const int a : as) format(a, seconds - 1);
        for (const int b : bs) format(to - 1, b);
        for (std::size_t i = 0; i < as.size(); ++i) format(as[i], bs[i % bs.size()]);
    }
    // Put together as formatted, every time.
    apart = true;
    std::string made;
    for (const Known& k : known) {
        made.clear();
        Output out(made);
        put(out, k.a, k.b);
        out.flush();
        if (made != k.bytes) {
            apart = false;
            return;
        }
    }
    const auto shorter = [](const auto& x, const auto& y) { return x.n < y.n; };
    fewest = fixed + std::min_element(first.begin(), first.begin() + (to - from), shorter)->n +
             std::min_element(second.begin(), second.begin() + seconds, shorter)->n;
}

// Whether the parts could be put together into a "$<", which tputs takes for padding: one
// has it, or one ends with its '$' where one begins with its '<'.
bool Form::padded() const {
    bool dollar = false, angle = false;
    const auto look = [&](const char* bytes, unsigned char n) {
        const std::string_view s(bytes, n);
        if (s.find("$<") != std::string_view::npos) dollar = angle = true;
        if (n > 0 && s.back() == '$') dollar = true;
        if (n > 0 && s.front() == '<') angle = true;
    };
    look(head.bytes, head.n);
    look(middle.bytes, middle.n);
    look(tail.bytes, tail.n);
    for (int a = from; a < to; ++a) look(first[a - from].bytes, first[a - from].n);
    for (int b = 0; b < seconds; ++b) look(second[b].bytes, second[b].n);
    return dollar && angle;
}

[[gnu::hot]] void Form::put(Output& out, int a, int b) const {
    if (!kept(a, b)) {
        out.put(formatted(a, b).c_str());
        return;
    }
    // Each part copied whole into room enough for the longest of each, then counted on by
    // its length.
    char bytes[sizeof head.bytes * 3 + sizeof first[0].bytes * 2];
    char* at = bytes;
    const auto add = [&at](const auto& part) {
        std::memcpy(at, part.bytes, sizeof part.bytes);
        at += part.n;
    };
    add(head);
    add(first[static_cast<std::size_t>(a - from)]);
    add(middle);
    add(second[static_cast<std::size_t>(b)]);
    add(tail);
    out.add(bytes, static_cast<std::size_t>(at - bytes));
}

const std::string& Form::formatted(int a, int b) const { return (*params)(cap, a, b); }

} // namespace terminal

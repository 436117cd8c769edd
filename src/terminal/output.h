#pragma once

// The bytes for the terminal: gathered as they are made, then written to its descriptor at
// once.

#include <cstddef>
#include <string>

namespace terminal {

// Appends terminfo string `s` to `into` as tputs sends it (padding and all); null adds
// nothing.
void expand(std::string& into, const char* s);

class Output {
  public:
    // Writes to descriptor `fd`.
    explicit Output(int fd) : fd(fd) {}
    // Appends what it would write to `record`, in place of the terminal.
    explicit Output(std::string& record) : record(&record) {}

    void put(const char* s) { expand(pending, s); }
    void add(const std::string& s) { pending += s; }
    void add(const char* s, std::size_t n) { pending.append(s, n); }
    void add(char c) { pending.push_back(c); }
    bool empty() const { return pending.empty(); }
    std::size_t size() const { return pending.size(); }
    // Sends what is pending. A terminal that is gone loses it.
    void flush();

  private:
    int fd = -1;
    std::string* record = nullptr;
    std::string pending;
};

} // namespace terminal

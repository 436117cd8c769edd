#pragma once

// The bytes for the terminal: gathered as they are made, then written to its descriptor at
// once, or in parts (`send`), with what its line says of how much is still on the way
// (`line`).

#include <cstddef>
#include <string>

#include "terminal/drain.h"

namespace terminal {

// Appends terminfo string `s` to `into` as tputs sends it (padding and all); null adds
// nothing.
void expand(std::string& into, const char* s);

// One of the terminal's strings that take no numbers (null: none), looked at once for
// padding: most have none, and go out as they are.
class Plain {
  public:
    Plain() = default;
    explicit Plain(const char* s);
    explicit operator bool() const { return s != nullptr; }
    // Its bytes as the terminfo entry has them, padding and all.
    std::size_t size() const { return n; }

  private:
    friend class Output;
    const char* s = nullptr;
    std::size_t n = 0;
    bool padded = false;
};

class Output {
  public:
    // Writes to descriptor `fd`.
    explicit Output(int fd) : fd(fd) {}
    // Appends what it would write to `record`, in place of the terminal.
    explicit Output(std::string& record) : record(&record) {}

    void put(const char* s) { expand(pending, s); }
    // (Out of line: one copy for all the painter's calls, whose code a key runs cold.)
    void put(const Plain& s);
    void add(const std::string& s) { pending += s; }
    void add(const char* s, std::size_t n) { pending.append(s, n); }
    void add(char c) { pending.push_back(c); }
    bool empty() const { return pending.empty(); }
    std::size_t size() const { return pending.size(); }
    // How much of what is pending has been sent (`send`), and how much not.
    std::size_t sent() const { return done; }
    std::size_t unsent() const { return pending.size() - done; }
    // Sends what is pending. A terminal that is gone loses it.
    void flush();
    // Sends what is pending up to offset `upto` in it and keeps the rest pending.
    void send(std::size_t upto);
    // Drops what is pending, the unsent rest with it.
    void drop();
    // The descriptor written to, -1 where the output is recorded.
    int descriptor() const { return record ? -1 : fd; }
    // What the line says of the bytes still on their way (nothing where they are recorded);
    // every write is counted in it.
    Drain& line() { return drain; }
    const Drain& line() const { return drain; }

  private:
    int fd = -1;
    std::string* record = nullptr;
    std::string pending;
    std::size_t done = 0; // the bytes of `pending` sent already
    Drain drain;
};

} // namespace terminal

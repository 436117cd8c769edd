#pragma once

// The document: the file "marlo.qz" loaded once, its line table, and the line fetch.

#include <cstdint>

#include "pc/dosfile.h"

namespace document {

constexpr int lines = 574;

extern std::uint64_t buffersize; // the file's length as stored
extern unsigned char* buffer;    // the text as read, in a block of buffersize bytes
extern pc::TextStream* in;       // open from the load until the exit, read only by the load
extern std::uint32_t pos[lines + 1];
extern char str[80];

// Null after a good load, otherwise the message of the failure.
extern const char* loaderror;

// Reads the document into `buffer`, whole, at once: what is shown is the text as it was
// then, whatever happens to the file later. On a failure sets `loaderror` instead.
void load();

// Builds `pos` from the text read, as far as its 574th line end. Lines missing from the
// text are empty lines at its end.
void preppos();

// Leaves line `lin` (0 to 573) in `str`: tabs as one blank, without its line end, at most
// 79 characters.
void getstring(std::int16_t lin);

} // namespace document

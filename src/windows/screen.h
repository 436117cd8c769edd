#pragma once

// Showing PC screen images in a console screen buffer, writing only the cells that changed.

#include <windows.h>

#include <vector>

#include "pc/pc.h"

namespace windows {

// The cells of a console view of `rows` x `cols` that show the PC screen `image`: the grid
// from the top left (of a short view, the rows pc::gridrow says), and outside it blanks in
// `blank`, the console's own colours. Each attribute is the PC's byte as it is: the
// console's bit 7 is background intensity, where the PC's could also be blinking. The
// program never sets it, so the console's meaning is kept rather than masked.
void view(const unsigned char* image, int rows, int cols, WORD blank, std::vector<CHAR_INFO>& out);

// The image in `buffer`, as the last image written there was: one write of the changed cells
// (their bounding rectangle), or of all of them after `invalidate`.
class Screen {
  public:
    void attach(HANDLE buffer, WORD blank);
    // The view is now `rows` x `cols`: everything is written again.
    void resize(int rows, int cols);
    void invalidate() { valid = false; }
    void show(const unsigned char* image);
    // Takes `image` as the latest without writing it (see `last`).
    void keep(const unsigned char* image);
    // The blank screen of the PC's cls: blanks in 07h, cursor at the top left.
    void clear();
    bool cleared() const { return wascleared; }
    const unsigned char* last() const { return image; }
    int height() const { return rows; }
    int width() const { return cols; }

  private:
    HANDLE buffer = INVALID_HANDLE_VALUE;
    WORD blank = 0x07;
    int rows = 0, cols = 0;
    bool valid = false;
    bool wascleared = false;
    unsigned char image[pc::screenbytes] = {};
    std::vector<CHAR_INFO> shown, wanted;
};

// After the viewer: clears the shell's `buffer` in its own colours `attr`, cursor at the top
// left, as the shell's cls does.
void clearbuffer(HANDLE buffer, WORD attr);

// After the viewer: shows its last screen `image` in the shell's `buffer`, in that buffer's
// window, all but the bottom bar, whose row is erased in `attr` and takes the cursor, so
// that what the shell writes next goes on from there.
void leaveshown(HANDLE buffer, const unsigned char* image, WORD attr);

} // namespace windows

#pragma once

// The output side of the terminal: screen images drawn with the terminal's own
// (terminfo) sequences, sending only what changed since the last image. Rows that the new
// image has moved up or down are moved on the terminal by scrolling, not redrawn. The
// painter's parts: painter.cpp the diff from `shown` to `wanted` with its runs, erases and
// row moves; look.h what each cell looks like on this terminal; modes.cpp the terminal's
// modes, taken at `begin` and handed back at `release`. The questions after frames are
// `Flow`'s (flow.h).
//
// A terminal of fewer than 25 rows (but at least 3) shows the grid's top rows and, on its
// last row, grid row 25: the key-hint bar, or the prompt that says a key is awaited. Row
// numbers below are the terminal's.
//
// What the painter's state means whenever an image has been sent (`paint` has returned):
// - `image` is the last image the program gave, `looked` each of its cells as it looks,
//   `wanted` the view of that which fits the terminal (`looked` itself where the terminal
//   shows every row in its place); `deferred` says it is not sent yet: more input is
//   waiting, or the terminal is still busy with the frames before it (`flow`, see flow.h).
// - `shown` is what the terminal's grid holds, cell for cell, in every row not `stale`;
//   `valid` false: nothing is known, and the next image clears and draws everything.
//   While a frame is in progress (`marks`, on a line that says how fast it drains: see
//   pacing.cpp), `shown` and the cursor and attributes are as they will be once all of it
//   has gone out; `before` has the rows not yet sent as the terminal still shows them, and
//   they go back into `shown` if the frame gives way to the next.
// - `stale[row]`: the terminal blanked the row in its own colours (a scroll brought it in),
//   or it shows a glyph in a way no longer chosen for it (see `confirm`): it is drawn in
//   full next time, and no row is moved from it. After a paint no row the terminal has is
//   stale. Where the terminal erases in the colours set (`erasing`), the rows a scroll or a
//   clear blanks are blanks in those, known and not stale.
// - `wanted` and `shown` hold each cell as it looks (`look`): a blank in one colour of
//   text is the same as a blank in another, so only the cells that look different are sent.
// - `lookedprint`, `wantedprint` and `shownprint` hold the fingerprint (rowmoves.h) of each
//   row of `looked`, `wanted` and `shown` over its first `cols` cells (all 80 where the
//   terminal is wider); a stale row's is that of what `shown` has, not of the terminal's.
//   `lookedid`, `wantedid` and `shownid` name each row's bytes: rows of the same id (other
//   than 0) hold the same 80 cells, for an id goes from row to row only with its bytes;
//   rows whose bytes are made afresh get a new one (`nextid`).
// - The cursor is at (`currow`, `curcol`), or either is -1 where that is not sure; then
//   `wraprow` is the row at whose right margin it waits for a wrap, or -1. `curattr` and
//   `acs` are the terminal's attributes and line-drawing set, -1 where unknown.
// - The scroll region [`regiontop`, `regionbottom`] stays set from one image to the next
//   (`regionbottom` -1: the whole screen).
// - Nothing the painter has not set itself since its last full repaint is trusted: a full
//   repaint (at start, after a resize or a stop, whenever `valid` is false) and a clear
//   first set the scroll region to the whole screen, reset the attributes and leave the
//   line-drawing set (and turn automatic margins on where it turns them off), whatever it
//   believes about them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "terminal/flow.h"
#include "terminal/form.h"
#include "terminal/look.h"
#include "terminal/motion.h"
#include "terminal/output.h"
#include "terminal/params.h"
#include "terminal/profile.h"
#include "terminal/rowmoves.h"

namespace terminal {

class Painter {
  public:
    static constexpr int gridrows = 25, gridcols = 80; // the PC's screen
    // Draws on standard output.
    Painter() : out(STDOUT_FILENO) {}
    explicit Painter(Output output) : out(std::move(output)) {}
    Painter(const Painter&) = delete; // its motion refers to its own params
    Painter& operator=(const Painter&) = delete;
    // Draws for the terminal of `profile`, which stays the painter's until the next `setup`
    // (its confirmed features may grow meanwhile: see `confirm`). Precondition: the terminal
    // of `profile` is the current one, and `profile` outlives the painter's use of it.
    void setup(const Profile& profile);
    void setup(const Profile&&) = delete;
    // Takes the terminal's size; the next `show` repaints everything.
    void resize(int rows, int cols);
    int height() const { return rows; }
    // Shows `image`, or keeps it back while the terminal is still busy with earlier frames,
    // or while the line has no room for more, or the frame in progress is to be finished
    // first (see pacing.cpp).
    void show(const unsigned char* image);
    // Takes `image` as the one to show but sends nothing yet: more input is waiting, and the
    // image that follows it will do. `catchup` (or the next `show`) sends it.
    void defer(const unsigned char* image);
    // Sends the image kept back, unless the terminal is still busy, the line has no room or
    // the frame in progress is to be finished first; or more of that frame, as the line
    // has room for it.
    void catchup();
    // Whether an image is kept back, or a frame is still in progress (see pacing.cpp).
    bool behind() const { return deferred || !marks.empty(); }
    // Milliseconds until an image kept back for a busy terminal goes out even so, or until
    // the line has room for more of the frame in progress (for poll); -1 when none waits so.
    int timeleft() { return behind() ? waitleft() : -1; }
    // The questions the terminal has been asked, the device status after frames among them
    // (its answer says the terminal has processed every frame before it).
    Flow& questions() { return flow; }
    // Sends `bytes`, the questions `asked`, at once. They may move the cursor and change the
    // attributes: nothing is assumed of either afterwards.
    void query(const std::string& bytes, const std::vector<Question>& asked);
    // The profile's confirmed features have changed: alternate scroll mode (where the
    // alternate screen is in use) and bracketed paste, once known, are turned on at once;
    // what is shown in colours or glyphs now chosen otherwise is to be drawn again (`behind`
    // says so; `catchup` does it).
    void confirm();
    // Shows the last image again in full; the questions the terminal has not answered are
    // forgotten (after a stop or a resize it may have lost them).
    void repaint();
    void cursor(bool visible);
    void clear();
    // Takes the screen: the alternate screen where the terminal has one (with alternate
    // scroll mode where it is known to have that), bracketed paste where it is known to have
    // that, the keypad in application mode, the line-drawing set enabled. The next `show` repaints
    // everything.
    void begin();
    // Hands the screen back: scrolling over the whole screen, attributes reset, cursor
    // visible, keypad in its normal mode, the alternate screen left. Where the screen was
    // cleared the terminal's own screen is cleared as well, cursor at the top left;
    // otherwise the last image stays (drawn again on the terminal's own screen if the
    // alternate one was left), with the cursor on a fresh line below the grid.
    void release();

  private:
    bool take(const unsigned char* next);
    int waitleft();
    void moverows(int to, int from, int n);
    std::uint64_t print(const unsigned char* row) const;
    void relook();
    void compose();
    void paint(bool ask = false);
    RowMoves rowmoves() const;
    void knowmoves();
    std::pair<const char*, const char*> downmoves() const;
    int regionend() const;
    void shiftrows(const Shift& s);
    void resetstate();
    bool erasing() const;
    unsigned char attrfor(std::size_t at) const;
    unsigned char erasein(int first, int count);
    void blanked(int first, int count, unsigned char attr);
    bool erasesblanks() const;
    bool repeats() const;
    bool repeatable(unsigned char ch) const;
    std::size_t runcost(unsigned char ch, int n, bool repeated) const;
    void knowruns();
    bool mayrun(const unsigned char* at, int col, int end) const;
    bool reusable(std::size_t at) const;
    void paintcell(int row, int col);
    int run(int row, int col, int end) const;
    bool erasetail(int row, int col, int last);
    bool rewrites(int row, int start, int col, bool along) const;
    // How a cell goes out: alone, or repeated or erased with the cells like it that follow
    // (`n` cells in all).
    struct Send {
        enum How { alone, repeat, erase } how;
        int n;
    };
    Send weigh(int row, int col, int end) const;
    int sendrun(int row, int col, int end);
    int sendplain(int row, int col, int& differing, int end, int last);
    void paintrow(int row);
    Motion::From here() const;
    void moveto(int row, int col);
    void reset();
    void setattr(unsigned char attr);
    void glyph(unsigned char ch);
    void putcell(int row, int col, unsigned char ch, unsigned char attr);
    // The modes (modes.cpp).
    void confirmmodes();
    void releasealternate();
    bool acsleft() const;
    std::string movebelow() const;
    void forget();
    // Pacing (pacing.cpp).
    void mark(int row);
    // Where no frame is in progress (always, on a line that says nothing of how it drains)
    // there is nothing to take back, and nothing for the image kept back to take the place of.
    void withdraw() {
        if (!marks.empty()) takeback();
    }
    void takeback();
    long onway(Flow::Clock::time_point now);
    long window() const;
    // Whether the line has room for more at `now`: fewer than a window's bytes on their way,
    // or nothing says.
    bool room(Flow::Clock::time_point now) { return !out.line().known() || onway(now) < window(); }
    // Whether the image kept back is to take the place of the rest of the frame in progress:
    // where it shows other rows in their places, not the same rows moved (a scroll, whose rows
    // the rest of the frame draws anyway: it is cheaper to finish the frame).
    bool replaces() const {
        return marks.empty() ||
               planshift(shown, wanted, stale, shownprint, wantedprint, rowmoves()).by == 0;
    }
    void pace(Flow::Clock::time_point now);
    void complete();
    int untilroom(Flow::Clock::time_point now);

    Output out;
    const Profile* term = nullptr;
    Look looks; // what each cell looks like on this terminal, and how it goes out
    std::size_t erasecost[81]{}, oncost[81]{}; // erasing n characters, moving n columns on
    const char* repeatprev = nullptr;          // repeatlast() of the profile
    // rep is the character, then `repeatprev`, which does not read the character again: a
    // repeat of any ASCII character is one byte and the repeat of the one before.
    bool repeatsplits = false;
    // The fewest cells alike, for each byte's glyph, that a repeat (rep) or for blanks an
    // erase (ech) can be shorter than sending one by one: 0xFF none (see `knowruns`).
    std::array<unsigned char, 256> runfrom{};
    // Erasing n characters, repeating a printable ASCII character n times and repeating the
    // glyph before n times, formatted for the grid's counts.
    Form ech, rep, repprev;
    Plain el; // the profile's erase to the end of the row
    bool sgr0endsacs = false;
    bool marginsoff = false; // automatic margins are kept off (see setup)
    Params params;
    Motion motion;
    RowMoves moves; // how the terminal moves rows (`knowmoves`); see `rowmoves` for the rest

    int rows = 25, cols = 80;
    unsigned char image[pc::screenbytes]{};  // the image the program last showed
    unsigned char looked[pc::screenbytes]{}; // `image`, each cell as it looks (see `look`)
    unsigned char view[pc::screenbytes]{};   // `looked` as a short terminal shows it
    unsigned char shown[pc::screenbytes]{};  // what the terminal's grid holds
    std::uint64_t lookedprint[gridrows]{}, viewprint[gridrows]{}, shownprint[gridrows]{};
    std::uint64_t lookedid[gridrows]{}, viewid[gridrows]{}, shownid[gridrows]{};
    // The view of `looked` on this terminal, row for row: `looked` itself where the terminal
    // shows every row in its place, otherwise `view` (see `compose`).
    const unsigned char* wanted = looked;
    const std::uint64_t* wantedprint = lookedprint;
    const std::uint64_t* wantedid = lookedid;
    std::uint64_t nextid = 0;
    bool valid = false; // false: `shown` is unknown, repaint everything
    bool cleared = false;
    int currow = -1, curcol = -1; // -1: the terminal's cursor position is unknown
    int curattr = -1;             // -1: the terminal's attributes are unknown
    int acs = -1;                 // the line-drawing set: 1 on, 0 off, -1 unknown
    bool scrolling = false;       // alternate scroll mode has been turned on
    bool pasting = false;         // bracketed paste has been turned on

    bool stale[25]{};      // rows the terminal blanked in its own colours: `shown` is not there
    bool deferred = false; // `wanted` is not on the terminal yet
    int wraprow = -1;      // the row the cursor waits at the right margin of, or -1
    int regiontop = 0, regionbottom = -1; // the scroll region; bottom -1: the whole screen
    Flow flow;

    // The frame in progress, where it is written only as fast as the line drains
    // (pacing.cpp); none where `marks` is empty, and none where the output's line says
    // nothing of how fast it drains (each frame then goes out whole). `marks` says where in
    // the output the bytes before its first row end (the first mark, always sent) and where
    // each row's end, with what the painter believed of the cursor and the attributes
    // there. The rows whose bytes have not all been sent are not on the terminal: `shown`
    // has them as wanted, `before` and `beforestale` as the terminal still has them.
    // `askafter`: the question follows the frame once all of it has gone.
    struct Mark {
        std::size_t end;
        int row;
        int currow, curcol, wraprow, curattr, acs;
    };
    std::vector<Mark> marks;
    unsigned char before[pc::screenbytes]{};
    bool beforestale[25]{};
    bool askafter = false;
};

} // namespace terminal

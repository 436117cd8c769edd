#!/usr/bin/env python3
"""Writes marlo.qz, the document the reader shows.

Run from the repository root:

    python3 tools/make-document.py

The document is a DOS text file in code page 437: exactly 574 lines, each
ending in CR LF, each at most 79 bytes, with no NUL, Ctrl-Z or stray CR/LF
bytes.  The text below is written as Unicode and encoded one character to one
byte through the code page 437 table; anything that has no byte in 20h-FFh
(or is not a tab) stops the script.  The rules are checked before anything is
written, so a failed run leaves the old file alone.

Standard library only.
"""

import os
import sys
import textwrap

LINES = 574          # the viewer always shows lines 0 to 573
MAXLEN = 79          # bytes of text a line may hold, without its CR LF
WINDOW = 23          # rows 2-24 of the screen
PAGE = 22            # PgUp/PgDn move this far; one line of the old view stays
LASTTOP = LINES - WINDOW   # 551: the top line of the End view

INDENT = "    "
WRAP = 70            # width of wrapped prose, after the indent

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.normpath(os.path.join(HERE, "..", "marlo.qz"))
REFERENCE = "/work/shared/reference/cp437.txt"   # used when present


# --------------------------------------------------------------------------
# Code page 437: Unicode character -> byte
# --------------------------------------------------------------------------

def codec_glyphs():
    """Byte -> glyph for 20h-FFh from Python's codec (7Fh is the house)."""
    glyphs = {b: chr(b) for b in range(0x20, 0x7F)}
    glyphs[0x7F] = "\u2302"
    for b in range(0x80, 0x100):
        glyphs[b] = bytes([b]).decode("cp437")
    return glyphs


def reference_glyphs(path):
    """Byte -> glyph from the reference table ("HH U+XXXX" per line)."""
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            hexbyte, code = line.split()
            assert code.startswith("U+"), line
            glyphs[int(hexbyte, 16)] = chr(int(code[2:], 16))
    return glyphs


def build_table():
    glyphs = codec_glyphs()
    if os.path.exists(REFERENCE):
        ref = reference_glyphs(REFERENCE)
        for b in range(0x20, 0x100):
            assert ref[b] == glyphs[b], "table mismatch at %02X" % b
    table = {}
    for b in range(0x20, 0x100):
        assert glyphs[b] not in table, "glyph %r twice" % glyphs[b]
        table[glyphs[b]] = b
    table["\t"] = 0x09      # shown by the viewer as one blank
    return glyphs, table


GLYPHS, TABLE = build_table()


def encode(text, lineno):
    out = bytearray()
    for i, ch in enumerate(text):
        if ch not in TABLE:
            sys.exit("line %d, column %d: %r (U+%04X) has no code page 437 "
                     "byte: %r" % (lineno, i + 1, ch, ord(ch), text))
        out.append(TABLE[ch])
    return bytes(out)


# --------------------------------------------------------------------------
# Building blocks
# --------------------------------------------------------------------------

class Doc:
    def __init__(self, anchors):
        self.lines = []
        self.known = anchors      # anchor -> line (0-based), from the first pass
        self.anchors = {}

    def add(self, *lines):
        for line in lines:
            assert "\n" not in line and "\r" not in line
            self.lines.append(line.rstrip(" "))

    def blank(self, n=1):
        for _ in range(n):
            self.lines.append("")

    def anchor(self, name):
        self.anchors[name] = len(self.lines)

    def at(self, name):
        """Line of an anchor, 0-based (0 in the first pass)."""
        return self.known.get(name, 0)

    def para(self, text, indent=INDENT, width=WRAP):
        """A paragraph; '\n' in text starts a new line inside it."""
        for piece in text.split("\n"):
            piece = " ".join(piece.split())
            self.add(*textwrap.wrap(piece, width=width, initial_indent=indent,
                                    subsequent_indent=indent,
                                    break_long_words=False,
                                    break_on_hyphens=False))

    def paras(self, *texts):
        """Paragraphs with a blank line between; a list is set as it is."""
        for i, t in enumerate(texts):
            if i:
                self.blank()
            if isinstance(t, list):
                self.add(*t)
            else:
                self.para(t)


def box(rows, width, style="double", indent=INDENT, align="left", pad=2):
    """A framed block; width is the inner width."""
    if style == "double":
        tl, tr, bl, br, h, v = "╔", "╗", "╚", "╝", "═", "║"
    else:
        tl, tr, bl, br, h, v = "┌", "┐", "└", "┘", "─", "│"
    out = [indent + tl + h * width + tr]
    for r in rows:
        if align == "center":
            cell = r.center(width)
        else:
            cell = (" " * pad + r).ljust(width)
        assert len(cell) == width, (r, width)
        out.append(indent + v + cell + v)
    out.append(indent + bl + h * width + br)
    return out


def table(rows, indent=INDENT):
    """A single-line table; rows of cells, the first row is not special."""
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    def rule(l, m, r):
        return indent + l + m.join("─" * (w + 2) for w in widths) + r
    out = [rule("┌", "┬", "┐")]
    for r in rows:
        out.append(indent + "│" + "│".join(" " + c.ljust(w) + " "
                                           for c, w in zip(r, widths)) + "│")
    out.append(rule("└", "┴", "┘"))
    return out


def heading(doc, number, title, subtitle=None):
    rows = ["%s  \u00b7  %s" % (number, title)]
    if subtitle:
        rows.append(" " * (len(number) + 5) + subtitle)
    doc.add(*box(rows, 70, "double", indent="  "))


def chapter(doc, number, title):
    doc.add(*box(["Chapter %s  \u00b7  %s" % (number, title)], 50, "single"))
    doc.blank()


# --------------------------------------------------------------------------
# The first screen: lines 0-22
# --------------------------------------------------------------------------

def welcome(doc):
    doc.blank()
    doc.add(*box(["-=QZ=-    R E A D E R",
                  "version 0.0001f  \u00b7  marlo.qz, the document that comes with it"],
                 70, "double", align="center"))
    doc.blank()
    doc.add(INDENT + "Welcome. This is marlo.qz, the document the reader shows you: 574",
            INDENT + "lines, 23 at a time between the two blue bars. In it are a guide to",
            INDENT + "the keys, a chart of every character the screen can draw, the PC",
            INDENT + "colours, and a story in seven chapters to page through.")
    doc.blank()
    doc.add(*table([
        ["Up / Down", "scroll the text by one line"],
        ["PgUp / PgDn", "move 22 lines; one line of the old view stays"],
        ["Home / End", "the top of the document / its last 23 lines"],
        ["F5 / F6", "next text colour (of 16) / next background (of 8)"],
        ["F1", "the information screen; any key brings you back"],
        ["F10", "leave the reader (the screen is cleared)"],
    ]))
    doc.blank()
    doc.add(INDENT + "No other key does anything, so you cannot break a thing. Try PgDn.")
    doc.blank()
    doc.add("  " + "─" * 20 + "  more below  \u00b7  press PgDn  " + "─" * 21)


# --------------------------------------------------------------------------
# The guide
# --------------------------------------------------------------------------

CONTENTS = [
    ("1", "A guide to the reader", "guide"),
    ("", "The screen", "screen"),
    ("", "The keys, one by one", "keys"),
    ("", "About this file, and tabs", "file"),
    ("2", "Code page 437: every character", "chart"),
    ("", "The box-drawing set", "boxes"),
    ("3", "The sixteen colours", "colours"),
    ("4", "A story: The Eighth Lock", "story"),
    ("", "Chapter 1  The Ladder of Water", "ch1"),
    ("", "Chapter 2  A Barge Without a Name", "ch2"),
    ("", "Chapter 3  The Gate That Would Not Open", "ch3"),
    ("", "Chapter 4  What the Ledger Remembered", "ch4"),
    ("", "Chapter 5  Rising", "ch5"),
    ("", "Chapter 6  The Four Locks Above", "ch6"),
    ("", "Chapter 7  The Schoolhouse at Highwater", "ch7"),
    ("", "Epilogue, and the end of the file", "end"),
]


def contents(doc):
    doc.add(INDENT + "Contents" + " " * 41 + "line   how to get there")
    doc.add(INDENT + "─" * 8 + " " * 41 + "────   ──────────────────")
    for num, title, name in CONTENTS:
        line = doc.at(name)
        if name == "end":
            how = "End"
        else:
            presses = line // PAGE
            how = "PgDn x %d" % presses if presses else "Home"
        left = (num + "  " if num else "     ") + title + " "
        doc.add(INDENT + left.ljust(48, ".") + " %4d   %s" % (line + 1, how))


def guide(doc):
    doc.anchor("guide")
    heading(doc, "1", "A GUIDE TO THE READER", "how to read this file, and what is in it")
    doc.blank()
    contents(doc)
    doc.blank()
    doc.add(INDENT + "Lines count from 1 at the top to 574 at the bottom. \"PgDn x 5\" means:",
            INDENT + "press Home, then PgDn five times, and the heading is on the screen.")
    doc.blank()

    doc.anchor("screen")
    doc.add(INDENT + "The screen")
    doc.add(INDENT + "──────────")
    doc.para("The reader uses the whole 80 by 25 text screen, in three bands:")
    doc.blank()
    w = 50
    doc.add(INDENT + "┌" + "─" * w + "┐",
            INDENT + "│" + " -=QZ=-  Reader  (ver 0.0001f)".ljust(w) + "│  row 1: title bar",
            INDENT + "├" + "─" * w + "┤",
            INDENT + "│" + " Welcome. This is marlo.qz, the document ...".ljust(w) + "│  rows 2 to 24:",
            INDENT + "│" + "   ... twenty-three lines of the document ...".ljust(w) + "│  the window",
            INDENT + "│" + " ... and so on, down to the 23rd line.".ljust(w) + "│",
            INDENT + "├" + "─" * w + "┤",
            INDENT + "│" + " Press (F10) to Exit / Press (F1) for Infoscreen".ljust(w) + "│  row 25: key hints",
            INDENT + "└" + "─" * w + "┘")
    doc.blank()
    doc.para("Both bars are white on blue and never change.  The window starts "
             "out light green on black; F5 and F6 change it (see section 3).")
    doc.blank()

    doc.anchor("keys")
    doc.add(INDENT + "The keys, one by one")
    doc.add(INDENT + "────────────────────")
    keys = [
        ("Down", "The text moves up one line and the next line appears at the "
                 "bottom.  At the end of the file it stops."),
        ("Up", "The text moves down one line and the line before appears at the "
               "top.  On line 1 it stops."),
        ("PgDn", "Moves on 22 lines.  The window is 23 lines tall, so the line "
                 "that was at the bottom is now at the top: your place is never "
                 "lost.  Near the end, PgDn shows the last 23 lines."),
        ("PgUp", "Moves back 22 lines; the old top line is now at the bottom.  "
                 "Near the top, PgUp goes to line 1."),
        ("Home", "Line 1 at the top of the window, the first screen again."),
        ("End", "The last 23 lines, 552 to 574, with the end marker at the "
                "bottom."),
        ("F5", "The next of the 16 text colours; after white comes black."),
        ("F6", "The next of the 8 background colours; after light grey comes "
               "black again."),
        ("F1", "The information screen with the list of commands.  Press any "
               "key and the document is back as you left it.  The same screen "
               "greets you when the reader starts."),
        ("F10", "Leaves the reader and clears the screen."),
    ]
    for key, text in keys:
        lines = textwrap.wrap(" ".join(text.split()), width=WRAP - 8)
        doc.add(INDENT + key.ljust(6) + "  " + lines[0])
        for rest in lines[1:]:
            doc.add(INDENT + " " * 8 + rest)
    doc.blank()
    doc.para("Letters, digits and the other keys do nothing at all.  From the "
             "top, 26 presses of PgDn reach the last line; End does it in one.")
    doc.blank()

    doc.anchor("file")
    doc.add(INDENT + "About this file, and tabs")
    doc.add(INDENT + "─────────────────────────")
    doc.para("marlo.qz is read from the directory you start the reader in.  It "
             "is a DOS text file: every line ends with a carriage return and a "
             "line feed, and no line is longer than 79 characters, so nothing is "
             "ever cut off at the right.  The reader always shows exactly 574 "
             "lines.  Each byte is drawn as its code page 437 character, one byte "
             "to one cell, which is how the boxes and the chart below are made.  "
             "(So the file is not UTF-8; another program may show it as noise.)")
    doc.blank()
    doc.para("A tab is shown as exactly one blank.  There are no tab stops, so "
             "tabs do not line anything up.  The next four lines are typed with "
             "tab characters between the words:")
    doc.blank()
    doc.add(INDENT + "one\ttwo\tthree\tfour\tfive",
            INDENT + "red\tgreen\tblue\t(three tabs, three blanks)",
            INDENT + "\t(this line starts with a tab, so it is pushed in by one)",
            INDENT + "Some\tof the gaps in\tthis line are\ttabs. Which\tones?")
    doc.blank()


# --------------------------------------------------------------------------
# The chart
# --------------------------------------------------------------------------

def chart(doc):
    doc.anchor("chart")
    heading(doc, "2", "CODE PAGE 437: EVERY CHARACTER",
            "bytes 20h to FFh, sixteen to a row")
    doc.blank()
    doc.para("Every byte in this file becomes one character cell.  Find a byte "
             "by its row, then its column: row C_ and column 9 is byte C9h, the "
             "double corner \u2554.  Byte 20h is the space and FFh a second, "
             "fixed blank, so both cells look empty.  Bytes 00h to 1Fh are left "
             "out: a text file uses them as control codes (tab, line ends, end "
             "of file), and this one keeps away from them.")
    doc.blank()
    cell = 3
    def rule(l, lm, m, r, h, lh):
        return ("      " + l + lh * 4 + lm +
                m.join(h * cell for _ in range(16)) + r)
    doc.add(rule("╔", "╦", "╤", "╗", "═", "═"))
    doc.add("      ║hex ║" + "│".join(" %X " % c for c in range(16)) + "║")
    doc.add(rule("╠", "╬", "╪", "╣", "═", "═"))
    for row in range(2, 16):
        if row == 8:
            doc.add(rule("╠", "╬", "╪", "╣", "═", "═"))
        elif row > 2:
            doc.add(rule("╟", "╫", "┼", "╢", "─", "─"))
        glyphs = [GLYPHS[row * 16 + c] for c in range(16)]
        doc.add("      ║ %X_ ║" % row + "│".join(" %s " % g for g in glyphs) + "║")
    doc.add(rule("╚", "╩", "╧", "╝", "═", "═"))
    doc.blank()
    doc.para("Above the double line is plain ASCII, with the little house "
             "\u2302 at 7Fh.  Below it: accented letters, currency signs, "
             "the box-drawing set from B0h to DFh, then Greek letters and "
             "mathematics.")
    doc.blank()

    doc.anchor("boxes")
    doc.add(INDENT + "The box-drawing set")
    doc.add(INDENT + "───────────────────")
    doc.para("Forty characters from B3h to DAh make boxes: single lines, double "
             "lines, and the two mixtures.  All of them are in these four:")
    doc.blank()
    doc.add(INDENT + "  single       double       \u2551 with \u2500      \u2502 with \u2550",
            INDENT + "  ┌───┬───┐    ╔═══╦═══╗    ╓───╥───╖    ╒═══╤═══╕",
            INDENT + "  │   │   │    ║   ║   ║    ║   ║   ║    │   │   │",
            INDENT + "  ├───┼───┤    ╠═══╬═══╣    ╟───╫───╢    ╞═══╪═══╡",
            INDENT + "  │   │   │    ║   ║   ║    ║   ║   ║    │   │   │",
            INDENT + "  └───┴───┘    ╚═══╩═══╝    ╙───╨───╜    ╘═══╧═══╛")
    doc.blank()
    doc.add(INDENT + "  shades   ░░░ B0h   ▒▒▒ B1h   ▓▓▓ B2h   ███ DBh",
            INDENT + "  halves   ▄▄▄ DCh   ▀▀▀ DFh   ▌ DDh  ▐ DEh   small square ■ FEh")
    doc.blank()


# --------------------------------------------------------------------------
# The colours
# --------------------------------------------------------------------------

COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown",
           "light grey", "dark grey", "light blue", "light green",
           "light cyan", "light red", "light magenta", "yellow", "white"]


def colours(doc):
    doc.anchor("colours")
    heading(doc, "3", "THE SIXTEEN COLOURS", "what F5 and F6 step through")
    doc.blank()
    doc.para("The PC text screen knows sixteen colours for text and the first "
             "eight of them for the background.  F5 steps the text to the next "
             "number, F6 the background; the two bars keep their white on blue.")
    doc.blank()
    i = "        "
    doc.add(i + "╔════╤════════════════╤══════════════════════╗",
            i + "║ No │ colour         │ F5 text   F6 back    ║",
            i + "╟────┼────────────────┼──────────────────────╢")
    for n, name in enumerate(COLOURS):
        if n == 8:
            doc.add(i + "╟────┼────────────────┼──────────────────────╢")
        use = "  yes       " + ("yes" if n < 8 else " - ")
        note = ""
        if n == 0:
            note = "  \u00ab background at start"
        elif n == 10:
            note = "  \u00ab text at start"
        doc.add(i + "║ %2d │ %-14s │ %-20s ║%s" % (n, name, use, note))
    doc.add(i + "╚════╧════════════════╧══════════════════════╝")
    doc.blank()
    doc.para("Sixteen presses of F5 or eight of F6 bring you back to where you "
             "began.  If the text and the background come out the same, the "
             "page seems to vanish: press F5 once more and it returns.")
    doc.blank()


# --------------------------------------------------------------------------
# The story
# --------------------------------------------------------------------------

def story(doc):
    doc.anchor("story")
    heading(doc, "4", "A STORY: THE EIGHTH LOCK", "in seven chapters and an epilogue")
    doc.blank()

    doc.anchor("ch1")
    chapter(doc, "1", "The Ladder of Water")
    doc.paras(
        "The Corran Cut climbs Corran Hill by twelve locks, one above the "
        "other, and from the valley on a clear morning you can see all of them "
        "at once: twelve grey steps of stone with water lying on each like a "
        "held breath.  The people who dug it called it the ladder.  Boats went "
        "up it rung by rung and came down it the same way, and there was no "
        "other way to do it.",

        "Ines Marrow kept the eighth lock.  She had kept it for eleven years, "
        "since the winter old Aldous Fenn retired to his sister's house by the "
        "sea and left her the cottage, the windlass, a tin of grease, and a "
        "shelf of ledgers older than either of them.  The ledgers were the part "
        "of the job she took most seriously.  Every boat that passed lock eight "
        "was written down: the date, up or down, the boat, whoever steered it, "
        "and anything else that seemed worth saying.",

        "In the early ledgers a great deal had seemed worth saying.  There were "
        "coal boats and grain boats, timber rafts, a travelling theatre that "
        "had performed a whole play in the chamber while it waited for the "
        "water.  In Aldous's hand, which leaned forward as if in a hurry, there "
        "were weeks with forty boats in them.",

        "In Ines's hand, which stood up straight, there were not so many.  The "
        "railway had reached the valley before she was born and the road after "
        "it, and now the ladder was climbed by holiday boats in summer and by "
        "nobody in winter.  Some weeks she wrote nothing.  She did not mind.  "
        "She greased the gear, she painted the balance beams white where the "
        "rain wore them grey, and in the evenings she read the old ledgers the "
        "way other people read novels, a page or two at a time, to make them "
        "last.",

        "The work of a lock is simple to describe.  A boat going up comes into "
        "the chamber from below, and the lower gates are shut behind it.  The "
        "keeper winds open the paddles in the upper gates, water from the pound "
        "above pours in, and the boat rises with it until inside and outside "
        "are level.  Then the upper gates swing open and the boat goes on, one "
        "step higher than it was.  Going down is the same thing backwards.  "
        "You cannot hurry water.  You can only let it find its level, and Ines "
        "liked that about it.",

        "Above lock eight there were four more locks, and in the old days each "
        "had had its own keeper.  Now the cottages at nine, ten, eleven and "
        "twelve stood empty, and boats going up worked those locks themselves, "
        "if they went that far.  Few did.  At the top was only the village of "
        "Highwater, which had once sent wool and slate down the ladder and now "
        "sent down nothing much but its children, who mostly did not come back.",

        "That was how things stood in the November of this story.  The last "
        "holiday boat had gone down in October.  Ines had written nothing in "
        "the ledger for nineteen days, and she had begun to think she would "
        "write nothing more until spring.",
    )
    doc.blank()

    doc.anchor("ch2")
    chapter(doc, "2", "A Barge Without a Name")
    doc.paras(
        "The barge came up out of the valley late on the twentieth, with the "
        "light already going.  Ines heard it before she saw it: the slow knock "
        "of an old engine, a sound that had not been heard on the cut for "
        "years.  She put on her coat and went out with the windlass in her "
        "pocket.",

        "It was a working barge, long and low, painted a grey so plain it "
        "seemed chosen so as not to be noticed.  On the bow, where the name "
        "should have been, was a patch of darker grey, as if a name had been "
        "painted over.  A tarpaulin was roped down over something tall and "
        "square in the hold.  An old man stood at the tiller, and a boy of "
        "about ten sat on the cabin roof in a hat too big for him.  The old man "
        "brought the barge into the chamber so gently that it hardly touched "
        "the walls, and Ines saw that he had done it a thousand times.",

        "\"Evening,\" he called.  \"Are we too late for you?\"\n"
        "\"The lock doesn't keep hours,\" she said.  \"Only I do.\"",

        "She walked the lower gates shut behind them and fitted the windlass to "
        "the first paddle.  The water came in with its usual roar and the "
        "barge began to rise.  The boy stood on the roof to feel it, arms out, "
        "like someone on a moving floor.\n"
        "\"How high does it go?\"\n"
        "\"Nine feet and a bit.  Then I open the top gates and you go on.\"\n"
        "\"And then there's another one.\"\n"
        "\"Four more.  Then you're at the top.\"",

        "\"What are you carrying?\" she asked the old man, because it was the "
        "kind of thing she wrote in the ledger.\n"
        "\"A piano,\" he said.",

        "She waited, but he said nothing more, and she found she liked him for "
        "it.  She wrote on the back of her hand, to copy out later: Up.  Grey "
        "barge, no name.  Old man and boy.  Cargo: one piano.",

        "The roaring stopped; the water was level.  Ines put her shoulder to "
        "the left-hand top gate and pushed, and it did not move.",
    )
    doc.blank()

    doc.anchor("ch3")
    chapter(doc, "3", "The Gate That Would Not Open")
    doc.paras(
        "A stiff gate was nothing new.  She pushed again with her boots braced "
        "on the brick ridges set in the ground for the purpose, and felt the "
        "beam give a little and stop, as if it had met a wall.  The right-hand "
        "gate swung open as sweetly as ever.  The left one stayed, leaving a "
        "gap too narrow for the barge.  The old man put his shoulder beside "
        "hers and the boy put his beside the old man's, and they pushed until "
        "Ines heard the timber complain.\n"
        "\"Something's caught,\" she said.  \"Under the water, behind the "
        "gate.  Branches, mostly.  Once a bicycle.\"\n"
        "\"Can you get it out?\"\n"
        "\"In daylight.\"  The sky was the colour of slate.  \"Not now.\"",

        "So the grey barge spent the night in lock eight, floating high in the "
        "full chamber.  Ines brought soup in a pan wrapped in a towel, and "
        "stayed to eat it with them in the tiny cabin, knees nearly touching, "
        "a paraffin lamp hissing on its hook.  His name was Tobiah Senn.  The "
        "boy was Pim, his sister's grandson, staying with him \"for a while\", "
        "which both of them said in a way that made Ines decide not to ask.  "
        "They had come four weeks from the coast, and they were going to "
        "Highwater.",

        "\"There's nothing in Highwater,\" Ines said.  \"The shop shut.  The "
        "school shut years ago.\"\n"
        "\"It's opening again,\" said Pim.  \"In January.  There are nine "
        "children now.  Uncle Tobiah read it in a newspaper.\"\n"
        "\"A small piece in a small paper,\" said Tobiah.  \"But I read "
        "it.\"",

        "Later he folded back one side of the tarpaulin, and there was the "
        "piano: a small upright in dark wood, its front carved with leaves worn "
        "soft by many hands.  The cold had got into it and it was out of tune.  "
        "He played it anyway, standing, in his coat: one slow tune that he said "
        "he had made up long ago, because he only knew how to play one thing "
        "and it might as well be his own.",

        "The notes went out over the black water and up the hill towards the "
        "empty locks.  Pim fell asleep on the cabin step with his hat over his "
        "face.  When it ended Tobiah closed the lid gently, as if the piano "
        "were the one who needed sleep.\n"
        "\"It's a better piano than I am a player,\" he said.",

        "Before he fell asleep, Pim had asked what the ledger was for.\n"
        "\"Remembering,\" said Ines.  \"The water goes up and down and keeps "
        "nothing.  So somebody has to.\"",

        "At home Ines copied the note from her hand into the ledger and, after "
        "thinking, added: Gate jammed.  Stayed the night.  He played the piano "
        "in the lock.  She looked at that last sentence a long while.  It "
        "tugged at her, the way a word does when it is on the tip of the "
        "tongue.",
    )
    doc.blank()

    doc.anchor("ch4")
    chapter(doc, "4", "What the Ledger Remembered")
    doc.paras(
        "She woke before dawn knowing what it was.  She lit the lamp and ran "
        "her finger along the old ledgers, counting back the years, and pulled "
        "out the one from forty-one years before, when Aldous Fenn was a young "
        "keeper and the cut still filled a page a day.  It took her half an "
        "hour, because she had remembered it as summer and it was late autumn.  "
        "There, squeezed between a coal boat and a boat full of sheep, in "
        "Aldous's forward-leaning hand:",

        ["        Down. Barge \"Patience\", T. Senn. Cargo: one piano, from",
         "        Highwater school, which is closed. Young Senn played it in the",
         "        chamber while the water fell. Very fine. Wish the school had",
         "        not closed."],

        "She carried the book out inside her coat and opened it on the cabin "
        "roof beside Tobiah and his mug of tea, and put her finger on the "
        "line.  He read it twice.  Then he laughed, a short surprised laugh, "
        "and wiped his eyes with his wrist.\n"
        "\"I'd forgotten anybody wrote it down,\" he said.  \"Fenn.  A tall "
        "young fellow with big ears.  He stood where you stood last night and "
        "never said a word, and when the gates opened he shook my hand.\"",

        "He told her how it had been.  The school had closed for want of "
        "children, and its things were sold: the desks to the valley, the "
        "books to anyone, and the piano to a hotel on the coast that wanted "
        "something old-fashioned for its dining room.  Tobiah was nineteen, "
        "just trusted with his father's barge, and this was his first job "
        "alone.  He wrapped the piano in every blanket aboard and slept in the "
        "cold hold beside it all the way.  \"And in every lock, while the "
        "water went down, I played it.  My one tune.  I thought if I played it "
        "at every step, the piano wouldn't forget the way home.\"  He smiled.  "
        "\"You have ideas like that, at nineteen.\"",

        "\"And the hotel?\"\n"
        "\"Closed in the spring.  They were going to throw the piano out, so "
        "I bought it, for less than I was paid to carry it down.  Then I saw "
        "that piece about the school.\"  He looked up the hill.  \"I painted "
        "out the name.  This isn't Patience; I sold her long ago.  It would "
        "feel like lying to carry her name.  But I've come to take it back.\"",

        "Pim had come out of the cabin while his great-uncle talked.  Now he "
        "said, \"Then we have to get the gate open.\"\n"
        "\"Yes,\" said Ines.  \"We do.\"",
    )
    doc.blank()

    doc.anchor("ch5")
    chapter(doc, "5", "Rising")
    doc.paras(
        "In daylight the trouble was easy to see and hard to reach.  Lying "
        "flat on the lockside, Ines looked down between the stuck gate and the "
        "wall.  Under the surface, where the gate should have folded back, a "
        "thick length of timber was wedged at a slant, black at one end and "
        "bleached at the other: drifted down in some storm, and waiting there "
        "for the one moment the gate swung against it.  She tried the boathook "
        "again and again, and each time it slipped and came up dripping and "
        "empty.",

        "It was Pim, lying on the balance beam on his stomach, who saw the way.  "
        "\"There's a hole in the end of it,\" he said.  \"Like where a bolt "
        "went.  We could put a rope through and winch it out.\"",

        "It took an hour more, and Ines in the water to the elbow so cold it "
        "made her teeth ache, to thread a line through the old bolt hole on a "
        "bent wire and draw a proper rope after it.  Tobiah ran the rope to the "
        "hand winch on the foredeck.  Pim turned the handle, and when he could "
        "turn it no further, Tobiah turned it with him.  For a long time the "
        "rope only tightened and began to sing.  Then came a deep grinding "
        "under the water and a gout of mud, and the timber tore free and rolled "
        "up to the surface like a whale, showing its pale belly to the sky.  "
        "Pim cheered.  Ines, soaked to the shoulder, leaned on the beam, and "
        "the gate swung open as if it had never been stuck in its life.",

        "When she came back dry, the barge was still in the chamber.\n"
        "\"You could have gone,\" she said.\n"
        "\"The locks above here,\" said Tobiah.  \"Who keeps them?\"\n"
        "\"Nobody.  Not for years.\"\n"
        "\"I'm seventy-one, and the boy is ten, and the gates are heavy.\"  He "
        "said it as a fact, not a complaint.  \"Would you come up with us?\"",

        "Ines looked at her lock: the white beams, the grey water, her smoke "
        "going straight up in the still air.  In eleven years she had not been "
        "further up the ladder than lock nine.  There had always been a reason "
        "to stay.\n"
        "\"A boat might come,\" she said.\n"
        "\"Then it'll wait,\" said Tobiah.  \"That's what locks are for.\"\n"
        "She went and got the grease tin.",
    )
    doc.blank()

    doc.anchor("ch6")
    chapter(doc, "6", "The Four Locks Above")
    doc.paras(
        "Lock nine's paddles squealed for want of grease, so while the chamber "
        "filled she knelt and worked a handful into each gear.  Tobiah watched and said nothing, but she saw that "
        "he approved.  The barge rose.  The gates opened.  They went on.",

        "Lock ten had a young birch growing out of its coping stones, and its "
        "cottage had lost half its roof.  Lock eleven had paddles on one side "
        "only, so the chamber filled from a corner and the barge turned a lazy "
        "quarter circle on the rising water while Pim leaned over and named "
        "what floated past: a leaf, another leaf, a feather, a bottle with no "
        "message in it.",

        "Above eleven the cut ran along the side of the hill, and for the "
        "first time Ines could look back down the ladder at her own lock.  It "
        "looked very small, a toy set down on the bank and forgotten, with its "
        "white beams and the square of her kitchen window and a thread of "
        "smoke.  Tobiah held the barge in the pound with a touch of the engine "
        "and let her look.\n"
        "\"From down there it's the whole world,\" she said at last.  \"From "
        "up here you can see it's one step.\"\n"
        "\"Still a step,\" said Tobiah.  \"You can't reach the top without it.\"",

        "At twelve, the last lock, the top gates were chained with a rusty "
        "padlock, and for a moment it seemed the journey would end one step "
        "short.  Then Pim found the key, hanging on a nail inside the empty "
        "cottage on a wooden tag that said TOP GATE, just where a careful "
        "keeper would leave it for whoever came next.",

        "The water rose one last time, and the gates opened on the summit "
        "pound: a long flat reach lying along the top of the hill under an "
        "enormous sky, sheep grazing to its edge, the roofs of Highwater grey "
        "beyond a line of thorn trees.  Pim stood on the roof with his arms "
        "out.  Tobiah took off his hat.  And Ines, who had lived at the middle "
        "of the ladder for eleven years, had to sit down on the lockside for a "
        "moment, and thought that Aldous Fenn must have stood here once, "
        "young, and felt exactly the same.",
    )
    doc.blank()

    doc.anchor("ch7")
    chapter(doc, "7", "The Schoolhouse at Highwater")
    doc.paras(
        "News travels fast in a village of forty people.  By the time the "
        "barge reached the old wharf there were eleven people on the bank.  "
        "One was the new teacher, Oriel Vance, with whitewash on her cheek "
        "from a month of scrubbing schoolroom floors.  When Tobiah folded back "
        "the tarpaulin she put both hands over her mouth.\n"
        "\"That's the school piano,\" said a very old woman at the front.  \"I "
        "had my lessons on that.  There's the mark where Davy Orme put his "
        "candle down.\"  And there it was, a small brown scar by the carved "
        "leaves, which Tobiah had never noticed in forty-one years.",

        "It took nine people, a cart, two planks, a tractor and most of the "
        "afternoon to get it up the lane.  Pim was put in charge of the ropes.  "
        "Ines carried the stool, which nobody else had thought of.  They set "
        "the piano under the tall window where, the old woman said, it had "
        "always stood, over four pale squares on the boards where its feet had "
        "been.  Then everyone looked at Tobiah.\n"
        "\"I only know one tune,\" he said.\n"
        "\"Then play that one,\" said the teacher.",

        "So he played it, in his coat, on the cold piano, with the village "
        "standing round in their boots: the tune he had made at nineteen and "
        "played in every lock going down, come back up the ladder, Ines "
        "thought, the same way, step by step.  When it ended nobody clapped "
        "for a moment.  Then the old woman began, and everyone joined in, and "
        "Pim clapped hardest of all.",

        "\"It wants tuning,\" said the teacher, \"and it will be tuned.  On "
        "the first day of term, that tune is the first thing we learn.\"\n"
        "\"Pim can teach it,\" said Tobiah.  \"He's heard it every night.\"",

        "Later there was tea, bread and cheese, and a fiddle.  Ines slipped "
        "away while the talk was loudest, but Tobiah caught her at the door "
        "and shook her hand, as Aldous Fenn had once shaken his.\n"
        "\"Thank you, lock keeper,\" he said.",

        "Pim ran after her down "
        "the lane to tell her that he was allowed to name the boat, and that "
        "its name was Patience Again.  She walked down the ladder in the "
        "starlight with the windlass in one pocket and the grease tin in the "
        "other, counting the locks: twelve, eleven, ten, nine.  Then her own "
        "dark window, and home.",

        "She lit the lamp, took down the ledger, crossed out \"no name\" and "
        "wrote above it in her upright hand: Up.  \"Patience Again\", "
        "T. and P. Senn.  Cargo: one piano, going home.  Nine to twelve "
        "greased and working.  Went to the top.  Very fine.",
    )


# --------------------------------------------------------------------------
# The End view: lines 551-573, the last 23 lines
# --------------------------------------------------------------------------

def ending():
    d = Doc({})
    d.add(INDENT + "Epilogue  \u00b7  April  (you are at the end: the last 23 lines of 574)")
    d.blank()
    d.para("In April the first holiday boat of the year came up through lock "
           "eight on a bright blue morning, and Ines worked it through and "
           "wrote it down.  Then, because the gates above would want it, she put "
           "the grease tin in her pocket and walked on up beside the boat, lock "
           "by lock, all the way to the top.  The schoolroom window at Highwater "
           "stood open, and from inside came one slow tune, played carefully, "
           "a few notes at a time, on a piano that had been tuned.")
    d.blank()
    d.add(*box(["T H E    E N D"], 30, "double", indent=" " * 24, align="center"))
    d.blank()
    d.para("That is all of marlo.qz.  Home takes you back to line 1, PgUp walks "
           "back a page at a time, F1 shows the list of keys, and F10 leaves "
           "the reader.")
    d.blank()
    d.add(INDENT + "░░▒▒▓▓██" + " " * 54 + "██▓▓▒▒░░")
    d.blank()
    d.add(INDENT + "marlo.qz  \u00b7  574 lines  \u00b7  code page 437  \u00b7  "
          "for the -=QZ=- Reader")
    d.blank()
    return d.lines


END_MARKER = "--- end of document (line 574 of 574) ---"


# --------------------------------------------------------------------------
# Putting it together
# --------------------------------------------------------------------------

def build(anchors):
    doc = Doc(anchors)
    welcome(doc)
    assert len(doc.lines) == WINDOW, "first screen is %d lines" % len(doc.lines)
    guide(doc)
    chart(doc)
    colours(doc)
    story(doc)
    # The ending is exactly the End view, lines 551-573, so the Epilogue
    # heading is the top line of that view and the marker its last line.
    tail = ending()
    tail.append(END_MARKER.center(79).rstrip())
    assert len(tail) == WINDOW, "ending is %d lines" % len(tail)
    gap = LASTTOP - len(doc.lines)
    assert 1 <= gap <= 2, "story leaves a gap of %d lines before the end" % gap
    doc.blank(gap)
    doc.anchor("end")
    assert len(doc.lines) == LASTTOP
    doc.lines.extend(tail)
    return doc


def main():
    first = build({})
    doc = build(first.anchors)
    assert doc.anchors == first.anchors and doc.lines != []
    lines = doc.lines

    # The rules, checked before anything is written.
    assert len(lines) == LINES, "%d lines, not %d" % (len(lines), LINES)
    encoded = [encode(text, n) for n, text in enumerate(lines)]
    for n, raw in enumerate(encoded):
        assert len(raw) <= MAXLEN, "line %d is %d bytes" % (n, len(raw))
        for bad in (0x00, 0x1A, 0x0D, 0x0A):
            assert bad not in raw, "line %d holds byte %02X" % (n, bad)
        assert all(b == 0x09 or b >= 0x20 for b in raw), "line %d" % n
    assert sum(1 for raw in encoded if 0x09 in raw) >= 3, "want some tabs"
    assert encoded[LINES - 1].strip() == END_MARKER.encode("ascii")
    assert encoded[LASTTOP].strip(), "line 551 should be readable"
    assert doc.anchors["end"] <= LASTTOP

    data = b"".join(raw + b"\r\n" for raw in encoded)
    assert data.count(b"\r\n") == LINES and data.endswith(b"\r\n")
    assert data.count(b"\r") == LINES and data.count(b"\n") == LINES
    assert b"\x00" not in data and b"\x1a" not in data

    with open(OUTPUT, "wb") as f:
        f.write(data)
    print("wrote %s: %d lines, %d bytes, longest line %d bytes"
          % (os.path.relpath(OUTPUT), LINES, len(data),
             max(len(r) for r in encoded)))


if __name__ == "__main__":
    main()

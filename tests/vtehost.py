#!/usr/bin/python3
"""A bare VTE terminal (the engine of GNOME Terminal and its kin) for the emulator tests.

vtehost.py [--cjk] TITLE FONT BACKGROUND COMMAND...: a window titled TITLE with one 80x25
terminal in FONT (a Pango font description), black on BACKGROUND (a colour as Gdk parses
it), no cursor blink, no bell, no scrollback bar, running COMMAND in the current directory;
the window closes when the command ends. With --cjk the terminal draws characters of
ambiguous width two columns wide (cjk-ambiguous-width 2).
"""

import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import Gdk, GLib, Gtk, Pango, Vte  # noqa: E402


def main():
    args = sys.argv[1:]
    cjk = args[0] == "--cjk"
    if cjk:
        args = args[1:]
    title, font, background, command = args[0], args[1], args[2], args[3:]
    window = Gtk.Window(title=title)
    terminal = Vte.Terminal()
    if cjk:
        terminal.set_cjk_ambiguous_width(2)
    terminal.set_font(Pango.FontDescription.from_string(font))
    black, light = Gdk.RGBA(), Gdk.RGBA()
    black.parse("black")
    light.parse(background)
    terminal.set_color_foreground(black)
    terminal.set_color_background(light)
    terminal.set_cursor_blink_mode(Vte.CursorBlinkMode.OFF)
    terminal.set_audible_bell(False)
    terminal.set_scrollback_lines(0)
    terminal.set_size(80, 25)
    terminal.connect("child-exited", lambda *_: Gtk.main_quit())
    window.add(terminal)
    window.connect("destroy", lambda *_: Gtk.main_quit())
    window.show_all()
    terminal.spawn_async(
        Vte.PtyFlags.DEFAULT,
        os.getcwd(),
        command,
        None,
        GLib.SpawnFlags.SEARCH_PATH,
        None,
        None,
        -1,
        None,
        None,
    )
    Gtk.main()


if __name__ == "__main__":
    main()

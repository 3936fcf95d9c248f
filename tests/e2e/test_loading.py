#!/usr/bin/python3
"""What an idle plim leaves unloaded until it is needed, and that it works then.

The status window shows no text: the text libraries (Xft, fontconfig,
FreeType) and any font wait for the first menu or dialog. The X input method
reads its compose table only while the Run dialog's field has the focus.
A quiet while after the last text closed, the text libraries and fonts go
again, and the next text brings them back.
"""

import ctypes
import os
import shutil
import struct
import tempfile

import harness
from harness import Program, wait_for

RUN_BOX = "^Run Plim!$"
# How long plim keeps the fonts after the last text closed, and a margin.
FONT_QUIET = 60 + 30
ABOUT_BOX = "^Plim About Plim !$"

TEXT_LIBRARIES = ("libXft.so", "libfontconfig.so", "libfreetype.so")
FONT_FILES = (".ttf", ".otf", ".pcf", ".pcf.gz", ".pfb", ".pfa")

# A compose table of our own: the input method reads it when it opens, and
# only then, so its opens show when plim opens the input method.
COMPOSE = '<dead_acute> <e> : "é"\n<Multi_key> <o> <c> : "©"\n'


def mapped_paths(pid):
    with open("/proc/%d/maps" % pid) as f:
        paths = {parts[5] for parts in (line.split(None, 5) for line in f) if len(parts) == 6}
    return {p.strip() for p in paths}


def text_linked(pid):
    """Whether FLTK draws text through pango (Debian's FLTK 1.4): then the
    text libraries come linked with the program, and only fonts come and go."""
    return any(os.path.basename(p).startswith("libpango") for p in mapped_paths(pid))


def fontconfig_stays():
    """A fontconfig newer than 2.17 is shut down and stays loaded."""
    return ctypes.CDLL("libfontconfig.so.1").FcGetVersion() > 21799


def text_mappings(pid):
    """The text libraries (where the program loads them), fonts and
    fontconfig caches the process maps. A fontconfig newer than 2.17 stays
    loaded, and holds FreeType; so would HarfBuzz, were a FreeType to load it
    still."""
    paths = mapped_paths(pid)
    held = ()
    if fontconfig_stays():
        held = ("libfontconfig.so", "libfreetype.so")
    elif any(os.path.basename(p).startswith("libharfbuzz.so") for p in paths):
        held = ("libfreetype.so",)
    libraries = () if text_linked(pid) else [lib for lib in TEXT_LIBRARIES if lib not in held]
    return sorted(p for p in paths
                  if any(lib in os.path.basename(p) for lib in libraries)
                  or p.endswith(FONT_FILES) or "/fontconfig/" in p)


def shared_code_rss(pid):
    """kB of libc, libX11 and the program itself that the process holds in
    mappings it can't write: their code and constant data."""
    total = 0
    keep = False
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5:
                path = parts[5] if len(parts) >= 6 else ""
                name = os.path.basename(path)
                keep = "w" not in parts[1] and (name.startswith(("libc.so", "libX11.so")) or name == "plim")
            elif parts[0] == "Rss:" and keep:
                total += int(parts[1])
    return total


def large_anonymous_mappings(pid):
    """Anonymous mappings of 16 MiB or more: what glibc reserves for a heap of
    a thread's own (64 MiB), or the text libraries' heap."""
    found = []
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split()
            low, high = (int(x, 16) for x in parts[0].split("-"))
            if len(parts) == 5 and high - low >= 16 << 20:
                found.append(line.strip())
    return found


class Opens:
    """Counts the opens of one file, by any process (inotify)."""

    IN_OPEN = 0x20

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, path.encode(), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + path)
        self.seen = 0

    def count(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            data = b""
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            offset += 16 + length
            if mask & self.IN_OPEN:
                self.seen += 1
        return self.seen

    def close(self):
        os.close(self.fd)


def ink(s, wid, left=0, top=0, right=None, bottom=None):
    """The dark pixels of a window's part: the text drawn there."""
    info = s.xwininfo(wid)
    width, height = info["w"], info["h"]
    data = s.pixels(wid)
    right = width if right is None else right
    bottom = height if bottom is None else bottom
    count = 0
    for y in range(max(0, top), min(height, bottom)):
        row = data[y * width * 3:(y + 1) * width * 3]
        for x in range(max(0, left), min(width, right)):
            r, g, b = row[3 * x:3 * x + 3]
            count += r + g + b < 3 * 128
    return count


class Loading(harness.PlimTest):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="plim-compose-")
        self.compose = os.path.join(self.tmp, "Compose")
        with open(self.compose, "w", encoding="utf-8") as f:
            f.write(COMPOSE)
        self.opens = Opens(self.compose)

    def tearDown(self):
        self.opens.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def session(self):
        return super().session(program=Program(env={"XCOMPOSEFILE": self.compose}))

    def test_the_idle_window_waits_for_a_menu_or_dialog_to_load_text(self):
        with self.session() as s:
            pid = s.plim_proc.pid
            # The power reading has come (the caption) and the clock has ticked.
            wait_for(lambda: s.window_name(s.window) == "Battery", timeout=3, what="the power reading")
            shown = s.pixels(s.window)
            wait_for(lambda: s.pixels(s.window) != shown, timeout=3, what="a tick")
            self.assertEqual(text_mappings(pid), [], "text libraries or fonts of an idle plim")
            self.assertEqual(self.opens.count(), 0, "the input method opened at start")

            # The first menu loads them, and shows its captions.
            menu = s.open_menu()[0]
            wait_for(lambda: text_mappings(pid), timeout=3, what="the text libraries or fonts after the menu")
            # Left of the captions are the check marks, right of them the
            # submenu's arrow: what is dark between is text.
            self.assertGreater(ink(s, menu, left=20, right=s.xwininfo(menu)["w"] - 20), 600,
                               "dark pixels of the menu's captions")
            s.key("Escape")
            s.wait_no_popups()

            s.menu_command("About")
            box = s.wait_window(ABOUT_BOX)
            # The maker's name and address, below the icon and inside the bevels.
            wait_for(lambda: ink(s, box, left=16, right=280, top=85, bottom=165) > 300, timeout=3,
                     what="dark pixels of the About box's texts")
            s.activate(box)
            s.key("Return")
            wait_for(lambda: not s.search(ABOUT_BOX), timeout=3, what="the About box to close")
            self.assertEqual(self.opens.count(), 0, "menus and boxes need no input method")
            self.assertTrue(s.plim_alive())

    def test_the_run_field_takes_dead_keys_and_compose_sequences(self):
        with self.session() as s:
            self.assertTrue(harness.holds_for(lambda: self.opens.count() == 0), "the input method opened at start")
            name = os.path.join(s.dir, "typed-")
            s.menu_command("Run")
            box = s.wait_window(RUN_BOX)
            s.activate(box)
            # The field has the focus: the input method is open.
            wait_for(lambda: self.opens.count() >= 1, timeout=3, what="the compose table to be read")
            # Nothing but the prompt stands above the field.
            self.assertGreater(ink(s, box, top=6, bottom=26), 25, "dark pixels of the prompt")
            s.type_text("touch " + name)
            s.key("dead_acute", "e", "Multi_key", "o", "c", delay=80)
            s.key("Return")
            wait_for(lambda: os.path.exists(name + "é©"), timeout=3,
                     what="the file named with the composed characters (found %s)"
                     % sorted(os.listdir(s.dir)))
            wait_for(lambda: not s.search(RUN_BOX), timeout=3, what="the Run dialog to close")

            # Closed with the dialog, it opens again with the next one.
            opened = self.opens.count()
            s.menu_command("Run")
            box = s.wait_window(RUN_BOX)
            s.activate(box)
            wait_for(lambda: self.opens.count() > opened, timeout=3,
                     what="the compose table to be read again")
            s.key("Escape")
            wait_for(lambda: not s.search(RUN_BOX), timeout=3, what="the Run dialog to close")
            self.assertTrue(s.plim_alive())


class AfterUse(harness.PlimTest):

    def test_after_use_the_text_goes_and_comes_back(self):
        with self.session() as s:
            pid = s.plim_proc.pid
            if text_linked(pid):
                self.skipTest("FLTK draws text through pango, linked with the program: its fonts stay")
            s.hover()
            s.wait_tooltip()
            s.leave()
            wait_for(lambda: not s.tooltips(), timeout=3, what="the tooltip to close")
            s.open_menu()
            s.key("Escape")
            s.wait_no_popups()
            s.menu_command("Run")
            box = s.wait_window(RUN_BOX)
            s.activate(box)
            s.key("Escape")
            wait_for(lambda: not s.search(RUN_BOX), timeout=3, what="the Run dialog to close")
            s.menu_command("About")
            box = s.wait_window(ABOUT_BOX)
            s.activate(box)
            s.key("Return")
            wait_for(lambda: not s.search(ABOUT_BOX), timeout=3, what="the About box to close")
            self.assertTrue(text_mappings(pid), "text libraries while the fonts are fresh")
            used = shared_code_rss(pid)

            wait_for(lambda: not text_mappings(pid), timeout=FONT_QUIET,
                     what="the text libraries and fonts to go (still %s)" % text_mappings(pid))
            # The code the menus and dialogs ran goes with them; the clock's
            # own comes back on its next tick.
            wait_for(lambda: shared_code_rss(pid) < used * 3 // 4, timeout=5,
                     what="the code pages to go (%d of %d kB held)" % (shared_code_rss(pid), used))
            # The thread that gave the text back shared the window's heap and
            # left no heap of its own.
            self.assertEqual(large_anonymous_mappings(pid), [])

            # The next text brings them back, and shows.
            menu = s.open_menu()[0]
            wait_for(lambda: ink(s, menu, left=20, right=s.xwininfo(menu)["w"] - 20) > 600, timeout=3,
                     what="the menu's captions")
            s.key("Escape")
            s.wait_no_popups()
            s.menu_command("About")
            box = s.wait_window(ABOUT_BOX)
            wait_for(lambda: ink(s, box, left=16, right=280, top=85, bottom=165) > 300, timeout=3,
                     what="the About box's texts")
            s.activate(box)
            s.key("Return")
            wait_for(lambda: not s.search(ABOUT_BOX), timeout=3, what="the About box to close")
            s.hover()
            (tip, _, _, _, _), text = s.wait_tooltip()
            self.assertTrue(text)
            wait_for(lambda: ink(s, tip) > 50, timeout=3, what="the tooltip's text")
            self.assertTrue(s.plim_alive())


class HistoryText(harness.PlimTest):

    def test_the_history_window_holds_the_text_while_open(self):
        with self.session() as s:
            pid = s.plim_proc.pid
            if text_linked(pid):
                self.skipTest("FLTK draws text through pango, linked with the program: its fonts stay")
            s.menu_command("Battery History")
            window = s.wait_window("^Battery History$")
            wait_for(lambda: ink(s, window) > 300, timeout=3, what="the history window's texts")
            # Past the quiet while that began as the menu closed.
            self.assertTrue(harness.holds_for(lambda: text_mappings(pid), seconds=FONT_QUIET - 15),
                            "the text libraries went while the history window was open")
            s.activate(window)
            s.key("Escape")
            s.gone("^Battery History$")
            wait_for(lambda: not text_mappings(pid), timeout=FONT_QUIET,
                     what="the text libraries and fonts to go (still %s)" % text_mappings(pid))
            self.assertTrue(s.plim_alive())


if __name__ == "__main__":
    harness.main()

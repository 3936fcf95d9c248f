#!/usr/bin/python3
"""Uses a running plim as a user would in its first minutes, then waits until
it has given back what its text took.

    use_plim.py PID [TIMEOUT]

On the X server of DISPLAY (the benchmarks' private world): the detail
tooltip, the menu, the Run dialog (its field takes the focus) and the About
box, each opened and closed, waiting for each to show and go. Then waits up
to TIMEOUT seconds (default 150) until the process maps no text library or
font any more, and prints how long that took after the
last text closed. Where PLIM_KEEP_MEMORY keeps the text, or the text
libraries came linked (FLTK 1.4 through pango), it waits as long as the
release would have.
"""

import ctypes
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from world import wait_for  # noqa: E402
from xwin import X  # noqa: E402

PLIM_WINDOW = "^(Battery|Charging)$"
RUN_BOX = "^Run Plim!$"
ABOUT_BOX = "^Plim About Plim !$"
# How long plim keeps the text after the last one closed.
FONT_QUIET = 60
TEXT = ("libXft.so", "libfontconfig.so", "libfreetype.so", ".ttf", ".otf", ".pcf", "/fontconfig/")


def text_mapped(pid):
    """A fontconfig newer than 2.17 is shut down and stays loaded, and holds
    FreeType; so would HarfBuzz, were a FreeType to load it still."""
    with open("/proc/%d/maps" % pid) as f:
        lines = f.readlines()
    held = ()
    if ctypes.CDLL("libfontconfig.so.1").FcGetVersion() > 21799:
        held = ("libfontconfig.so", "libfreetype.so")
    elif any("/libharfbuzz.so" in line for line in lines):
        held = ("libfreetype.so",)
    return any(t in line and t not in held for line in lines for t in TEXT)


def main():
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 150
    x = X()
    window = x.wait_window(PLIM_WINDOW)
    info = x.xwininfo(window)
    # Mapped before any text: linked with FLTK (1.4 through pango), for good.
    linked = text_mapped(pid)

    x.xdotool("mousemove", info["x"] + 20, info["y"] + 20)
    wait_for(x.tooltips, timeout=5, what="the tooltip")
    x.xdotool("mousemove", 900, 700)
    wait_for(lambda: not x.tooltips(), timeout=3, what="the tooltip to close")

    def menu(*keys):
        x.click_window(window, 20, 10, button=3)
        x.wait_popups(1)
        x.key(*keys)

    menu("Escape")
    x.wait_no_popups()
    menu("R")
    x.activate(x.wait_window(RUN_BOX))
    x.key("Escape")
    wait_for(lambda: not x.search(RUN_BOX), timeout=3, what="the Run dialog to close")
    menu("A")
    x.activate(x.wait_window(ABOUT_BOX))
    x.key("Return")
    wait_for(lambda: not x.search(ABOUT_BOX), timeout=3, what="the About box to close")
    closed = time.monotonic()
    x.xdotool("mousemove", 900, 700)

    keep = os.environ.get("PLIM_KEEP_MEMORY", "")
    if keep == "1" or "text" in keep.split(",") or linked:
        # Kept: as long as the release would have waited, and a second.
        time.sleep(FONT_QUIET + 1)
        print("text kept (%s)" % ("linked with FLTK" if linked else "PLIM_KEEP_MEMORY=" + keep))
        return
    wait_for(lambda: not text_mapped(pid), timeout=timeout, what="the text libraries to go")
    print("text gone %.1f s after the last text closed" % (time.monotonic() - closed))


if __name__ == "__main__":
    main()

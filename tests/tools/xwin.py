"""Looking at and driving windows on an X server from outside, with xdotool,
xprop, xwininfo and ImageMagick's import.

    x = X(world.env())          # or X(os.environ) under with-xvfb.sh
    wid = x.wait_window("^Battery$")
    x.wait_stable(wid)          # -> (left, top, width, height) with the frame

Under openbox, xdotool's geometry can be wrong: the bounds here come from
xwininfo ("Absolute upper-left") and _NET_FRAME_EXTENTS.
"""

import os
import re
import subprocess
import time

from world import WorldError, client_windows, wait_for


class Image:
    """RGB pixels of a screenshot: image.pixel(x, y) -> (r, g, b)."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    @classmethod
    def from_ppm(cls, data):
        """Reads a binary PPM (P6, maxval 255), as `import ... ppm:-` writes it."""
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise WorldError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        rgb = data[pos + 1:pos + 1 + width * height * 3]
        if len(rgb) != width * height * 3:
            raise WorldError("short PPM")
        return cls(width, height, rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, width, height):
        rows = [self.rgb[((top + y) * self.width + left) * 3:((top + y) * self.width + left + width) * 3]
                for y in range(height)]
        return Image(width, height, b"".join(rows))

    def bbox(self, keep):
        """(left, top, width, height) of the pixels for which keep((r, g, b))
        holds, or None when there are none."""
        xs, ys = [], []
        for y in range(self.height):
            for x in range(self.width):
                if keep(self.pixel(x, y)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def columns(self, keep):
        """The runs of columns holding a pixel for which keep holds: [(first, last)]."""
        runs = []
        for x in range(self.width):
            if any(keep(self.pixel(x, y)) for y in range(self.height)):
                if runs and runs[-1][1] == x - 1:
                    runs[-1] = (runs[-1][0], x)
                else:
                    runs.append((x, x))
        return runs

    def rows(self, keep):
        """The runs of rows holding a pixel for which keep holds: [(first, last)]."""
        runs = []
        for y in range(self.height):
            if any(keep(self.pixel(x, y)) for x in range(self.width)):
                if runs and runs[-1][1] == y - 1:
                    runs[-1] = (runs[-1][0], y)
                else:
                    runs.append((y, y))
        return runs

    def shrunk(self, factor):
        """Every factor-th pixel of every factor-th row, from the first."""
        width, height = self.width // factor, self.height // factor
        rows = []
        for y in range(height):
            row = self.rgb[(y * factor * self.width) * 3:(y * factor * self.width + width * factor) * 3]
            rows.append(b"".join(row[x * factor * 3:x * factor * 3 + 3] for x in range(width)))
        return Image(width, height, b"".join(rows))


class X:
    """One X server, named by DISPLAY in `env`."""

    def __init__(self, env=None):
        self.x_env = dict(env if env is not None else os.environ)
        # Override-redirect windows of the desktop's own (a manager's
        # feedback windows), which popups() passes over.
        self.desktop_popups = set()

    def run(self, argv, check=True, timeout=10, env=None):
        r = subprocess.run(argv, env=env or self.x_env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, stdin=subprocess.DEVNULL)
        if check and r.returncode != 0:
            raise WorldError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                    r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    # -------------------------------------------------------------- finding
    def search(self, name_regex, only_visible=True):
        """Ids of the clients' windows whose name matches."""
        return client_windows(self.run, name_regex, only_visible)

    def find(self, name_regex, timeout=10.0, only_visible=True):
        """The first window whose name matches, once there is one, or None."""
        try:
            return self.wait_window(name_regex, timeout, only_visible)
        except WorldError:
            return None

    def wait_window(self, name_regex, timeout=5, only_visible=True):
        ids = wait_for(lambda: self.search(name_regex, only_visible), timeout=timeout,
                       what="a window named %r" % name_regex)
        return ids[0]

    def gone(self, name_regex, timeout=6.0, only_visible=True):
        """True once no window's name matches."""
        try:
            wait_for(lambda: not self.search(name_regex, only_visible), timeout=timeout,
                     what="no window named %r" % name_regex)
            return True
        except WorldError:
            return False

    # ------------------------------------------------------------ properties
    def window_name(self, wid):
        out = self.run(["xprop", "-id", str(wid), "WM_NAME"], check=False)
        m = re.search(r'= "(.*)"\s*$', out)
        return m.group(1) if m else None

    def window_text(self, wid):
        """The window's UTF-8 name (_NET_WM_NAME), newlines and all, or None."""
        out = self.run(["xprop", "-id", str(wid), "-notype", "_NET_WM_NAME"], check=False)
        m = re.search(r'= "(.*)"\s*$', out, re.S)
        if not m:
            return None
        # xprop writes a newline as \n and escapes quotes and backslashes.
        return re.sub(r"\\(.)", lambda e: "\n" if e.group(1) == "n" else e.group(1), m.group(1))

    def atoms(self, wid, prop):
        """The _NET_WM_* atoms a property of the window holds."""
        out = self.run(["xprop", "-id", str(wid), prop], check=False)
        return set(re.findall(r"_NET_WM_\w+", out.split("=", 1)[1])) if "=" in out else set()

    def wm_state(self, wid):
        return self.atoms(wid, "_NET_WM_STATE")

    def xwininfo(self, wid):
        """{x, y, w, h} of the client area, and whether it is viewable or override-redirect."""
        out = self.run(["xwininfo", "-id", str(wid)], check=False)
        info = {}
        for key, pat in (("x", r"Absolute upper-left X:\s+(-?\d+)"),
                         ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"\bWidth:\s+(\d+)"), ("h", r"\bHeight:\s+(\d+)")):
            m = re.search(pat, out)
            if m:
                info[key] = int(m.group(1))
        info["viewable"] = "IsViewable" in out
        info["override"] = "Override Redirect State: yes" in out
        return info

    def client_size(self, wid):
        i = self.xwininfo(wid)
        return (i["w"], i["h"]) if "w" in i else None

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's frame, or None."""
        out = self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None

    def outer_geometry(self, wid):
        """(left, top, width, height) of the window with its frame."""
        i = self.xwininfo(wid)
        if "x" not in i:
            return None
        left, right, top, bottom = self.frame_extents(wid) or (0, 0, 0, 0)
        return (i["x"] - left, i["y"] - top, i["w"] + left + right, i["h"] + top + bottom)

    def wait_stable(self, wid, settle=0.25, timeout=3, want=None):
        """The window's outer geometry once `want(geometry)` holds, or else once
        it has stopped changing for `settle` seconds; a loaded machine may place
        a window in more than one step. The last one seen after `timeout`."""
        last = None
        since = time.monotonic()
        deadline = since + timeout
        while time.monotonic() < deadline:
            g = self.outer_geometry(wid)
            if g is not None and want is not None and want(g):
                return g
            if g != last:
                last, since = g, time.monotonic()
            elif want is None and time.monotonic() - since >= settle:
                return g
            time.sleep(0.05)
        return last

    def _override_windows(self):
        """Mapped override-redirect top-level windows: [(id, x, y, w, h)]."""
        out = self.run(["xwininfo", "-root", "-children", "-int"], check=False)
        found = []
        for m in re.finditer(r"^\s+(\d+) ", out, re.M):
            wid = int(m.group(1))
            i = self.xwininfo(wid)
            # openbox keeps a 1x1 override-redirect window off the screen
            if i.get("viewable") and i.get("override") and i.get("w", 0) > 2 and i.get("h", 0) > 2:
                found.append((wid, i["x"], i["y"], i["w"], i["h"]))
        return found

    def _is_tooltip(self, wid):
        return "_NET_WM_WINDOW_TYPE_TOOLTIP" in self.atoms(wid, "_NET_WM_WINDOW_TYPE")

    def popups(self):
        """Mapped menus (override-redirect top-level windows, tooltips aside): [(id, x, y, w, h)]."""
        return [p for p in self._override_windows()
                if p[0] not in self.desktop_popups and not self._is_tooltip(p[0])]

    def tooltips(self):
        """Mapped tooltip windows (override-redirect, of the tooltip type): [(id, x, y, w, h)]."""
        return [p for p in self._override_windows() if self._is_tooltip(p[0])]

    def wait_popups(self, count=1, timeout=3):
        return wait_for(lambda: (lambda p: p if len(p) >= count else None)(self.popups()),
                        timeout=timeout, what="%d open menu window(s)" % count)

    def wait_no_popups(self, timeout=3):
        wait_for(lambda: not self.popups(), timeout=timeout, what="the menu to close")

    def pixels(self, wid):
        """The window's contents as raw RGB bytes."""
        r = subprocess.run(["import", "-window", str(wid), "rgb:-"], env=self.x_env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, timeout=10)
        return r.stdout

    def grab(self, wid):
        """The window's client area as it shows on the screen, as an Image."""
        r = subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"], env=self.x_env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20,
                           stdin=subprocess.DEVNULL)
        if r.returncode != 0:
            raise WorldError("import failed: %s" % r.stderr.decode(errors="replace"))
        return Image.from_ppm(r.stdout)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.run(["import", "-window", "root", path], timeout=20)
        return path

    # ---------------------------------------------------------------- input
    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    def click(self, x, y, button=1, repeat=1):
        # (mousemove --sync hangs when the pointer is already there)
        self.xdotool("mousemove", x, y)
        time.sleep(0.05)
        if repeat > 1:
            self.xdotool("click", "--repeat", repeat, "--delay", 60, button)
        else:
            self.xdotool("click", button)

    def click_window(self, wid, dx, dy, button=1, repeat=1):
        """Clicks at (dx, dy) inside the window's client area."""
        i = self.xwininfo(wid)
        self.click(i["x"] + dx, i["y"] + dy, button, repeat)

    def key(self, *keys, delay=40):
        self.xdotool("key", "--delay", delay, *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 20, text)

    def activate(self, wid):
        self.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)

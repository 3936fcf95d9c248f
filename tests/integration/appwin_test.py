"""The tool-window form, the dialogs and the About box on a real X server with
openbox, looked at with xprop/xwininfo and driven with xdotool.

Usage: appwin_test.py PROBE SHOTDIR   (DISPLAY must name a server with openbox)
"""
import os
import re
import subprocess
import sys
import time

PROBE, SHOTS = sys.argv[1], sys.argv[2]
SCREEN_W, SCREEN_H = 1024, 768
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout


def find(title, timeout=10.0):
    """The client window titled exactly `title`, or None."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ids = run("xdotool", "search", "--name", "^" + re.escape(title) + "$").split()
        if ids:
            return ids[0]
        time.sleep(0.05)
    return None


def gone(title, timeout=6.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not run("xdotool", "search", "--name", "^" + re.escape(title) + "$").split():
            return True
        time.sleep(0.05)
    return False


def atoms(window, prop):
    out = run("xprop", "-id", window, prop)
    return set(re.findall(r"_NET_WM_\w+", out.split("=", 1)[1])) if "=" in out else set()


def outer(window):
    """Outer bounds (left, top, width, height) from the client and its frame extents."""
    info = run("xwininfo", "-id", window)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w = int(re.search(r"Width:\s+(\d+)", info).group(1))
    h = int(re.search(r"Height:\s+(\d+)", info).group(1))
    ext = run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    l, r, t, b = (int(v) for v in ext.split("=", 1)[1].split(","))
    return (x - l, y - t, w + l + r, h + t + b), (w, h)


def settle(window, want=None, timeout=8.0):
    """The window's outer bounds once they equal `want`, or once they have
    stopped changing for half a second; a loaded machine may place the window
    in more than one step."""
    last, stable, deadline = None, 0, time.time() + timeout
    while time.time() < deadline:
        try:
            now = outer(window)
        except (AttributeError, IndexError, ValueError):
            now = None
        if now is not None and want is not None and want(now):
            return now
        stable = stable + 1 if now is not None and now == last else 0
        if want is None and stable >= 3:
            return now
        last = now
        time.sleep(0.15)
    return last


def shot(name):
    os.makedirs(SHOTS, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)], timeout=20)


class Probe:
    def __init__(self, *args):
        self.proc = subprocess.Popen([PROBE, *map(str, args)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def reply(self):
        return self.proc.stdout.readline().rstrip("\n")

    def ask(self, line):
        self.send(line)
        return self.reply()

    def close(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def key(*keys):
    run("xdotool", "key", *keys)


def test_form(probe):
    form = find("Probe Form")
    check(form is not None, "the form is shown")
    bounds, _ = settle(form, lambda b: b[0] == (396, 7, 77, 68))
    check(bounds == (396, 7, 77, 68), f"outer bounds set before show are exact on screen: {bounds}")
    check(probe.ask("bounds") == "bounds 396 7 77 68", "the form reads its outer bounds back")
    check("_NET_WM_WINDOW_TYPE_UTILITY" in atoms(form, "_NET_WM_WINDOW_TYPE"), "a utility window")
    state = atoms(form, "_NET_WM_STATE")
    check(state == {"_NET_WM_STATE_SKIP_TASKBAR"}, f"off the taskbar, not above others: {state}")

    for on, want in ((1, True), (0, False), (1, True)):
        probe.ask(f"above {on}")
        deadline = time.time() + 3
        while time.time() < deadline and ("_NET_WM_STATE_ABOVE" in atoms(form, "_NET_WM_STATE")) != want:
            time.sleep(0.05)
        state = atoms(form, "_NET_WM_STATE")
        check(("_NET_WM_STATE_ABOVE" in state) == want and "_NET_WM_STATE_SKIP_TASKBAR" in state,
              f"stay on top {'on' if on else 'off'} at run time: {state}")
    probe.ask("above 0")

    # The user moves the window (openbox: Alt + drag); the bounds follow.
    run("xdotool", "mousemove", "430", "50")
    run("xdotool", "keydown", "alt", "mousedown", "1")
    for x, y in ((440, 60), (470, 90), (480, 95)):
        time.sleep(0.05)
        run("xdotool", "mousemove", str(x), str(y))
    run("xdotool", "mouseup", "1", "keyup", "alt")
    moved, _ = settle(form)
    check(moved != (396, 7, 77, 68), f"the window was dragged: {moved}")
    check(probe.ask("bounds") == "bounds %d %d %d %d" % moved, "the bounds follow the user's move")


def test_about(probe):
    probe.send("about")
    box = find("Plim About Plim !")
    check(box is not None, "the About box opens")
    def centred(b):
        (l, t, w, h), c = b
        return c == (298, 213) and (l, t) == ((SCREEN_W - w) // 2, (SCREEN_H - h) // 2)

    (left, top, width, height), client = settle(box, centred)
    check(client == (298, 213), f"the About box's client area is 298 x 213: {client}")
    check((left, top) == ((SCREEN_W - width) // 2, (SCREEN_H - height) // 2),
          f"the About box is centred on the screen: {(left, top, width, height)}")
    check("_NET_WM_WINDOW_TYPE_UTILITY" in atoms(box, "_NET_WM_WINDOW_TYPE"), "the About box is a tool window")
    shot("about.png")
    key("Escape")
    time.sleep(0.5)
    check(find("Plim About Plim !", 0.1) is not None, "Esc leaves the About box open")
    key("Return")
    check(probe.reply() == "about 1", "Enter closes the About box with result 1")
    check(gone("Plim About Plim !"), "the About box is gone")

    probe.send("about")
    find("Plim About Plim !")
    settle(find("Plim About Plim !"))
    key("alt+F4")  # openbox's Close: the close box's message
    check(probe.reply() == "about 2", "the close box closes the About box with result 2")


def test_message_box(probe):
    cases = [  # kind, how it is answered, the answer
        ("okcancel", "Return", 1),
        ("okcancel", "Escape", 2),
        ("okcancel", "alt+F4", 2),
        ("ok", "Return", 1),
        ("ok", "alt+F4", 1),
    ]
    for kind, keys, want in cases:
        probe.send(f"msg {kind} Do you want to Suspend this Laptop ?")
        box = find("Probe Box")
        settle(box)
        if kind == "okcancel" and keys == "Return":
            shot("messagebox.png")
        key(keys)
        check(probe.reply() == f"msg {want}", f"message box {kind} answered by {keys}: {want}")
        gone("Probe Box")


def test_error_box(probe):
    probe.ask("title 12:34:56")
    probe.send("error Unable to write to /tmp/x@y/PLIM.INI")
    box = find("12:34:56")
    check(box is not None, "the error box is captioned with the title of that moment")
    settle(box)
    shot("errorbox.png")
    key("Return")
    check(probe.reply() == "error", "the program goes on after the error box")


def test_input_query(probe):
    probe.send("query notepad.exe")
    box = find("Run Plim!")
    check(box is not None, "the input query opens")
    (left, top, width, height), _ = settle(
        box, lambda b: (b[0][0], b[0][1]) == ((SCREEN_W - b[0][2]) // 2, (SCREEN_H - b[0][3]) // 2))
    check((left, top) == ((SCREEN_W - width) // 2, (SCREEN_H - height) // 2), "the input query is centred")
    shot("inputquery.png")
    run("xdotool", "type", "xterm -e top")  # replaces the selected text
    key("Return")
    check(probe.reply() == "query 1 xterm -e top", "typing replaces the selected text; Enter is OK")

    probe.send("query old")
    settle(find("Run Plim!"))
    run("xdotool", "type", "new")
    key("Escape")
    check(probe.reply() == "query 0 old", "Esc cancels and keeps the old text")

    probe.send("query old")
    settle(find("Run Plim!"))
    key("BackSpace", "Return")
    check(probe.reply() == "query 1 ", "an emptied field is confirmed as empty")

    probe.send("query x")
    settle(find("Run Plim!"))
    run("xdotool", "type", "a" * 300)
    key("Return")
    answer = probe.reply()
    check(answer == "query 1 " + "a" * 255, f"the field takes at most 255 characters ({len(answer) - 8})")


def test_minimize(probe):
    probe.ask("title 01:02:03")
    probe.ask("minimize")
    check(probe.ask("state") == "state minimized", "the form is minimised")
    check(not run("xdotool", "search", "--onlyvisible", "--name", "^Probe Form$").split(),
          "the form is hidden")
    taskbar = find("01:02:03")
    check(taskbar is not None, "the taskbar window carries the title")
    check("Iconic" in run("xprop", "-id", taskbar, "WM_STATE"), "the taskbar window is iconified")
    probe.ask("title 01:02:04")
    check("01:02:04" in run("xprop", "-id", taskbar, "_NET_WM_NAME"), "the title follows at once")
    run("xdotool", "windowactivate", taskbar)
    check(gone("01:02:04"), "restoring hides the taskbar window again")
    check(probe.ask("state") == "state normal", "the form is back")
    form = find("Probe Form")
    bounds, _ = settle(form)
    check(probe.ask("bounds") == "bounds %d %d %d %d" % bounds, "where it was")
    check("_NET_WM_STATE_SKIP_TASKBAR" in atoms(form, "_NET_WM_STATE"), "still off the taskbar")


def main():
    probe = Probe(396, 7, 77, 68)
    try:
        test_form(probe)
        test_about(probe)
        test_message_box(probe)
        test_error_box(probe)
        test_input_query(probe)
        test_minimize(probe)
    finally:
        probe.close()
    gone("Probe Form")

    # Stay on top asked for before the window is first shown.
    probe = Probe(396, 7, 77, 68, 1)
    try:
        form = find("Probe Form")
        settle(form)
        state = atoms(form, "_NET_WM_STATE")
        check(state == {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"},
              f"stay on top from the first map: {state}")
    finally:
        probe.close()
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The tool-window form, the dialogs and the About box on a real X server with
openbox, looked at with xprop/xwininfo and driven with xdotool.

Usage: appwin_test.py PROBE SHOTDIR   (DISPLAY must name a server with openbox)
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xwin import X  # noqa: E402

PROBE, SHOTS = sys.argv[1], sys.argv[2]
x = X()
SCREEN_W, SCREEN_H = 1024, 768
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(*args):
    return x.run(list(args), check=False, timeout=20)


def title(text):
    return "^" + re.escape(text) + "$"


def find(text, timeout=10.0):
    """The client window titled exactly `text`, or None."""
    return x.find(title(text), timeout, only_visible=False)


def gone(text, timeout=6.0):
    return x.gone(title(text), timeout, only_visible=False)


def settle(window, want=None):
    """The window's outer bounds once `want(bounds)` holds, or once they have
    stopped changing; a loaded machine may place the window in more than one step."""
    return x.wait_stable(window, settle=0.45, timeout=8.0, want=want)


def shot(name):
    x.screenshot(os.path.join(SHOTS, name))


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
    x.key(*keys)


def test_form(probe):
    form = find("Probe Form")
    check(form is not None, "the form is shown")
    bounds = settle(form, lambda b: b == (396, 7, 77, 68))
    check(bounds == (396, 7, 77, 68), f"outer bounds set before show are exact on screen: {bounds}")
    check(probe.ask("bounds") == "bounds 396 7 77 68", "the form reads its outer bounds back")
    check("_NET_WM_WINDOW_TYPE_UTILITY" in x.atoms(form, "_NET_WM_WINDOW_TYPE"), "a utility window")
    state = x.atoms(form, "_NET_WM_STATE")
    check(state == {"_NET_WM_STATE_SKIP_TASKBAR"}, f"off the taskbar, not above others: {state}")

    for on, want in ((1, True), (0, False), (1, True)):
        probe.ask(f"above {on}")
        deadline = time.time() + 3
        while time.time() < deadline and ("_NET_WM_STATE_ABOVE" in x.atoms(form, "_NET_WM_STATE")) != want:
            time.sleep(0.05)
        state = x.atoms(form, "_NET_WM_STATE")
        check(("_NET_WM_STATE_ABOVE" in state) == want and "_NET_WM_STATE_SKIP_TASKBAR" in state,
              f"stay on top {'on' if on else 'off'} at run time: {state}")
    probe.ask("above 0")

    # The user moves the window (openbox: Alt + drag); the bounds follow.
    run("xdotool", "mousemove", "430", "50")
    run("xdotool", "keydown", "alt", "mousedown", "1")
    for px, py in ((440, 60), (470, 90), (480, 95)):
        time.sleep(0.05)
        run("xdotool", "mousemove", str(px), str(py))
    run("xdotool", "mouseup", "1", "keyup", "alt")
    moved = settle(form)
    check(moved != (396, 7, 77, 68), f"the window was dragged: {moved}")
    check(probe.ask("bounds") == "bounds %d %d %d %d" % moved, "the bounds follow the user's move")


def test_about(probe):
    probe.send("about")
    box = find("Plim About Plim !")
    check(box is not None, "the About box opens")
    def centred(b):
        l, t, w, h = b
        return (l, t) == ((SCREEN_W - w) // 2, (SCREEN_H - h) // 2)

    left, top, width, height = settle(box, centred)
    client = x.client_size(box)
    check(client == (298, 213), f"the About box's client area is 298 x 213: {client}")
    check((left, top) == ((SCREEN_W - width) // 2, (SCREEN_H - height) // 2),
          f"the About box is centred on the screen: {(left, top, width, height)}")
    check("_NET_WM_WINDOW_TYPE_UTILITY" in x.atoms(box, "_NET_WM_WINDOW_TYPE"), "the About box is a tool window")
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
    left, top, width, height = settle(
        box, lambda b: (b[0], b[1]) == ((SCREEN_W - b[2]) // 2, (SCREEN_H - b[3]) // 2))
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
    check("Iconic" in run("xprop", "-id", str(taskbar), "WM_STATE"), "the taskbar window is iconified")
    probe.ask("title 01:02:04")
    check("01:02:04" in run("xprop", "-id", str(taskbar), "_NET_WM_NAME"), "the title follows at once")
    run("xdotool", "windowactivate", str(taskbar))
    check(gone("01:02:04"), "restoring hides the taskbar window again")
    check(probe.ask("state") == "state normal", "the form is back")
    form = find("Probe Form")
    bounds = settle(form)
    check(probe.ask("bounds") == "bounds %d %d %d %d" % bounds, "where it was")
    check("_NET_WM_STATE_SKIP_TASKBAR" in x.atoms(form, "_NET_WM_STATE"), "still off the taskbar")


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
        state = x.atoms(form, "_NET_WM_STATE")
        check(state == {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"},
              f"stay on top from the first map: {state}")
    finally:
        probe.close()
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The status window under the window managers and compositors laptop users
run: its place (default, saved, after a move, with the manager started after
it), Stay On Top, every workspace, the two ways to open the menu, Minimize and
the manager's own iconify.

    test_desktops.py PATH-TO-PLIM            (under $PLIM_WM, else openbox)

One ctest entry runs it per manager. Where a manager cannot do a thing, the
check says so (LIMITS) and checks what Plim does there instead.
"""

import os
import re
import subprocess

import harness
from harness import Display, Options, Program, wait_for, TIME_TITLE
from world import MANAGERS, WAYLAND_MANAGERS

WM = os.environ.get("PLIM_WM", "openbox")
HOME = (396, 7)
NEEDED = (107, 47)   # the client the controls need, on battery with icons
WIDTH, HEIGHT = 109, 68  # the outer size asked for
ABOVE = "_NET_WM_STATE_ABOVE"

# What a manager does not do, whatever a client asks:
#   place: it puts new windows where it likes (sway centres them);
#   above: no keep-above state (sway; i3 keeps floating windows over tiled ones);
#   sticky: no all-workspaces state, only its own rules (sway);
#   iconify: it never iconifies a window (i3, sway);
#   late: it brings its own X server, so it cannot start after the program;
#   desktops: it has one workspace unless asked for more;
#   clicks: a test's XTEST clicks never reach the program's window (KWin 6.7
#   on Wayland passes them to other X clients, not to ours).
LIMITS = {
    "i3": {"above", "iconify"},
    "sway": {"place", "above", "sticky", "iconify", "late"},
    "mutter-wayland": {"late"},
    "kwin_wayland": {"late"},
}


def kwin_version():
    try:
        out = subprocess.run(["kwin_wayland", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=20).stdout.decode(errors="replace")
    except (OSError, subprocess.TimeoutExpired):
        return ()
    m = re.search(r"(\d+)\.(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else ()


if WM == "kwin_wayland" and kwin_version() >= (6, 7):
    LIMITS["kwin_wayland"] = LIMITS["kwin_wayland"] | {"clicks"}


def can(what):
    return what not in LIMITS.get(WM, ())


def artifact(name):
    out = os.environ.get("PLIM_E2E_ARTIFACTS")
    return os.path.join(out, name) if out else None


class Desktop(harness.PlimTest):

    def world(self, wm=WM):
        return Options(display=Display(wm=wm))

    # ------------------------------------------------------------- looking
    def parent(self, s, wid):
        m = re.search(r"Parent window id: (0x[0-9a-f]+)", s.run(["xwininfo", "-children", "-id", str(wid)]))
        return int(m.group(1), 16) if m else None

    def root(self, s):
        return int(re.search(r"Window id: (0x[0-9a-f]+)", s.run(["xwininfo", "-root"])).group(1), 16)

    def outer(self, s, wid=None):
        """(left, top, width, height) with the frame: from the frame extents,
        else from the window the manager put ours into (i3), else the client."""
        wid = wid or s.window
        if s.world.publishes_frame_extents():
            return s.outer_geometry(wid)
        parent = self.parent(s, wid)
        if parent and parent != self.root(s):
            i = s.xwininfo(parent)
            return (i["x"], i["y"], i["w"], i["h"])
        return s.outer_geometry(wid)

    def settled(self, s, want=None):
        last = [None]

        def steady():
            g = self.outer(s)
            ok = g == last[0] and (want is None or want(g))
            last[0] = g
            return ok
        try:
            wait_for(steady, timeout=10, interval=0.3, what="the window to settle")
        except harness.HarnessError:
            pass
        return last[0]

    def assertPlace(self, s, left, top, msg):
        g = self.settled(s, lambda g: g[:2] == (left, top))
        self.assertEqual(g[:2], (left, top), msg)
        client = s.client_size(s.window)
        self.assertGreaterEqual(client[0], NEEDED[0], "the controls' width, whatever the frame")
        self.assertGreaterEqual(client[1], NEEDED[1], "the controls' height, whatever the frame")
        return g

    def toplevel(self, s, wid):
        """The root window's child that holds wid: its frame, or itself."""
        root = self.root(s)
        while True:
            parent = self.parent(s, wid)
            if parent in (None, root):
                return wid
            wid = parent

    def above(self, s, upper, lower):
        """Whether upper is stacked over lower, as the X server has them (some
        managers' _NET_CLIENT_LIST_STACKING leaves their layers out)."""
        # xwininfo lists the root's children from the top down.
        out = s.run(["xwininfo", "-root", "-children"])
        order = [int(v, 16) for v in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]
        a, b = self.toplevel(s, upper), self.toplevel(s, lower)
        return a in order and b in order and order.index(a) < order.index(b)

    def menu_at(self, s):
        _, x, y, _, _ = s.wait_popups(1, timeout=5)[0]
        s.key("Escape")
        s.wait_no_popups(timeout=5)
        return (x, y)

    def entries(self, s):
        """The program's taskbar window, titled with the time: [(id, WM_STATE)]."""
        found = []
        for wid in s.search(".", only_visible=False):
            if TIME_TITLE.match(s.window_name(wid) or ""):
                state = re.search(r"window state: (\w+)", s.run(["xprop", "-id", str(wid), "WM_STATE"],
                                                                 check=False))
                if state:
                    found.append((wid, state.group(1)))
        return found

    def restore_from_entry(self, s, place, how):
        """Minimised: an entry is left and the status window gone; the entry
        brings it back to the same place."""
        want = "Normal" if not can("iconify") else "Iconic"
        entry = wait_for(lambda: [e for e in self.entries(s) if e[1] == want], timeout=10,
                         what="%s taskbar entry after %s" % (want, how))[0][0]
        self.assertTrue(s.gone("^(Battery|Charging)$", timeout=10), "the status window goes")
        if can("iconify"):
            s.xdotool("windowactivate", entry)  # what a taskbar does
        else:
            # Shown as a small window titled with the time: a click brings Plim back.
            s.click_window(entry, 5, 5)
        s.window = s.wait_main_window(timeout=10)
        g = self.settled(s, lambda g: g[:2] == place[:2])
        self.assertEqual(g[:2], place[:2], "back in its place after %s" % how)
        wait_for(lambda: not [e for e in self.entries(s) if e[1] != "Withdrawn"], timeout=10,
                 what="the entry to go")

    KWIN_DESKTOPS = ("org.kde.KWin", "/VirtualDesktopManager")
    KWIN_DESKTOPS_IFACE = "org.kde.KWin.VirtualDesktopManager"

    def kwin_desktops(self, s, name, value=None):
        """A property of KWin's workspaces, read (or set) on its own bus."""
        if value is None:
            return s.world.gdbus(*self.KWIN_DESKTOPS, "org.freedesktop.DBus.Properties.Get",
                                 self.KWIN_DESKTOPS_IFACE, name, bus="session")
        s.world.gdbus(*self.KWIN_DESKTOPS, "org.freedesktop.DBus.Properties.Set",
                      self.KWIN_DESKTOPS_IFACE, name, value, bus="session")

    def second_kwin_desktop(self, s):
        """kwin starts with one workspace. On Wayland it is asked for another
        on its own bus: KWin 6.7 neither takes an X client's request nor
        tells X clients its workspaces."""
        if WM == "kwin_wayland":
            s.world.gdbus(*self.KWIN_DESKTOPS, self.KWIN_DESKTOPS_IFACE + ".createDesktop", "1", "Two",
                          bus="session")
            wait_for(lambda: "uint32 2" in self.kwin_desktops(s, "count"), timeout=10,
                     what="a second workspace")
            return
        s.xdotool("set_num_desktops", 2)
        wait_for(lambda: "= 2" in s.run(["xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"]),
                 timeout=10, what="a second workspace")

    def workspace(self, s, number):
        if WM in ("i3", "sway"):
            if WM == "i3":
                s.run(["i3-msg", "workspace", str(number + 1)])
            else:
                s.run(["swaymsg", "-s", s.world.sway_socket(), "workspace", str(number + 1)])
            # sway 1.12 drops a click sent before Xwayland has the window
            # back: the switch is done once it is viewable again.
            if number == 0:
                wait_for(lambda: s.xwininfo(s.window)["viewable"], timeout=10,
                         what="the window back on the first workspace")
        elif WM == "kwin_wayland":
            ids = re.findall(r"'([^']+)', '[^']*'\)", self.kwin_desktops(s, "desktops"))
            self.kwin_desktops(s, "current", "<'%s'>" % ids[number])
            wait_for(lambda: ids[number] in self.kwin_desktops(s, "current"), timeout=10,
                     what="workspace %d" % number)
        else:
            s.xdotool("set_desktop", number)
            wait_for(lambda: "= %d" % number in s.run(["xprop", "-root", "_NET_CURRENT_DESKTOP"]),
                     timeout=10, what="workspace %d" % number)

    def move(self, s, left, top):
        """Moves the window as a user would, by the manager's own means."""
        if WM == "i3":
            s.run(["i3-msg", "[class=\"Plim\"] move position %d %d" % (left, top)])
        elif WM == "sway":
            s.run(["swaymsg", "-s", s.world.sway_socket(), "[class=\"Plim\"] move position %d %d"
                   % (left, top)])
        else:
            # xdotool asks as a pager does: the client's own place, inside the frame.
            ext = s.frame_extents(s.window) or (0, 0, 0, 0)
            s.xdotool("windowmove", s.window, left + ext[0], top + ext[2])
        return self.settled(s, lambda g: g[:2] == (left, top) or WM == "sway")

    def needs_clicks(self):
        if not can("clicks"):
            self.skipTest("%s passes no test clicks to the program's window" % WM)

    # --------------------------------------------------------------- checks
    def test_desktop(self):
        with self.session(world=self.world()) as s:
            home = HOME if can("place") else self.outer(s)[:2]
            if can("place"):
                self.assertPlace(s, *HOME, msg="the default outer place")
            if artifact("desktop-%s.png" % WM) and not s.world.wayland():
                s.screenshot(artifact("desktop-%s.png" % WM))

            with self.subTest("every workspace"):
                if can("sticky"):
                    self.assertRegex(s.run(["xprop", "-id", str(s.window), "_NET_WM_DESKTOP"]) +
                                     " ".join(s.wm_state(s.window)), r"= 4294967295|_NET_WM_STATE_STICKY")
                if WM == "kwin_x11" or WM == "kwin_wayland":
                    self.second_kwin_desktop(s)
                self.workspace(s, 1)
                wait_for(lambda: s.xwininfo(s.window)["viewable"], timeout=10,
                         what="the window on the second workspace")
                self.workspace(s, 0)

            with self.subTest("the right-click menu at the pointer"):
                self.needs_clicks()
                i = s.xwininfo(s.window)
                s.click_window(s.window, 30, 15, button=3)
                self.assertEqual(self.menu_at(s), (i["x"] + 30, i["y"] + 15))
            with self.subTest("the double-click menu at the window"):
                self.needs_clicks()
                left, top, width, height = self.settled(s)
                s.click_window(s.window, 20, 10, button=1, repeat=2)
                self.assertEqual(self.menu_at(s), (left + width - 20, top + height - 20))

            with self.subTest("Stay On Top off and on again"):
                self.needs_clicks()
                self.check_stay_on_top(s)

            with self.subTest("Minimize"):
                self.needs_clicks()
                s.menu_command("Minimize")
                self.restore_from_entry(s, home, "Minimize")
            with self.subTest("the manager's own iconify"):
                # Plim's hints ask for no minimise box. A manager that
                # iconifies it all the same (openbox, xfwm4, a key binding)
                # sends it where Minimize does; one that refuses leaves it be.
                s.xdotool("windowminimize", s.window)
                # The manager answers its messages in order: once it has gone
                # to another workspace and back, it has answered this one too.
                self.workspace(s, 1)
                self.workspace(s, 0)
                iconified = wait_for(lambda: ("entry" if self.entries(s) else None) or
                                     ("kept" if s.xwininfo(s.window).get("viewable") else None),
                                     timeout=10, what="an entry, or the window kept") == "entry"
                if iconified:
                    self.assertTrue(can("iconify"))
                    self.restore_from_entry(s, home, "the manager's iconify")
                else:
                    self.assertFalse(self.entries(s))

            with self.subTest("Exit writes the real place, the next start returns there"):
                self.needs_clicks()
                moved = self.move(s, 300, 200)
                if can("place"):
                    self.assertEqual(moved[:2], (300, 200))
                s.menu_command("Exit")
                self.assertEqual(s.wait_plim_exit(timeout=10), 0)
                entries = dict(s.ini_entries())
                self.assertEqual((int(entries["Left"]), int(entries["Top"])), moved[:2],
                                 "Exit writes where the window really is")
                s.start()
                if can("place"):
                    self.assertPlace(s, *moved[:2], msg="the saved outer place")
                else:
                    # sway puts it where it likes; Plim follows and writes that place.
                    os.unlink(s.ini_path)
                    g = self.settled(s)
                    s.menu_command("Save Options")
                    wait_for(lambda: s.ini_entries(), timeout=10, what="Save Options to write")
                    entries = dict(s.ini_entries())
                    self.assertEqual((int(entries["Left"]), int(entries["Top"])), g[:2],
                                     "Save Options writes where the window really is")

    def check_stay_on_top(self, s):
        if not can("above"):
            # The manager keeps no such state: the command still switches
            # Plim's own, and nothing else changes.
            for _ in range(2):
                s.menu_command("Stay On Top")
            self.assertTrue(s.plim_alive())
            return
        wait_for(lambda: ABOVE in s.wm_state(s.window), timeout=10, what="Plim above the others")
        # Over Plim's right half, so that its menu stays in reach under it.
        left, top, _, _ = self.settled(s)
        cover = s.world.spawn("cover", ["xmessage", "-name", "plim_cover", "-title", "plim_cover",
                                        "-geometry", "200x120+%d+%d" % (left + 60, top + 30),
                                        "a window over Plim"])
        try:
            other = s.wait_window("^plim_cover$", timeout=10)
            wait_for(lambda: self.above(s, s.window, other), timeout=10, what="Plim over a new window")
            s.menu_command("Stay On Top")
            wait_for(lambda: ABOVE not in s.wm_state(s.window), timeout=10, what="Stay On Top off")
            s.activate(other)
            wait_for(lambda: self.above(s, other, s.window), timeout=10, what="the other window over Plim")
            s.menu_command("Stay On Top")
            wait_for(lambda: ABOVE in s.wm_state(s.window), timeout=10, what="Stay On Top on again")
            wait_for(lambda: self.above(s, s.window, other), timeout=10, what="Plim over it again")
        finally:
            s.world.stop(cover)

    @harness.unittest.skipUnless(can("late"), "%s brings its own X server" % WM)
    def test_manager_started_after_plim(self):
        # As an autostart entry at login may: mapped before any manager runs.
        with self.session(world=self.world(wm=False)) as s:
            self.assertEqual(s.outer_geometry(s.window), HOME + (WIDTH, HEIGHT))
            s.world.start_wm(name=WM)
            self.assertPlace(s, *HOME, msg="the manager leaves the outer place where Plim asked")
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(timeout=10), 0)
            entries = dict(s.ini_entries())
            self.assertEqual((entries["Left"], entries["Top"]), ("396", "7"))


if __name__ == "__main__":
    if WM not in MANAGERS:
        raise SystemExit("PLIM_WM=%s: not one of %s" % (WM, ", ".join(MANAGERS)))
    harness.main()

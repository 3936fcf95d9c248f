#!/usr/bin/python3
"""The status window under a window manager that comes late, goes, is replaced,
draws a taller caption bar or iconifies it; a saved place out of view; the
window's identity; the double click by the desktop's rule."""

import os
import re
import time

import harness
import fakewm
from fakewm import FakeWindowManager
from harness import Display, Options, Program, wait_for, TIME_TITLE

ABOVE = "_NET_WM_STATE_ABOVE"
SKIP_TASKBAR = "_NET_WM_STATE_SKIP_TASKBAR"
HOME = (396, 7, 109, 68)  # the designed outer bounds, on battery with icons
CLIENT = (107, 47)        # their client area inside openbox's default frame
LARGE_TITLE_RC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                              "openbox-large-title.xml")


def artifact(name):
    out = os.environ.get("PLIM_E2E_ARTIFACTS")
    return os.path.join(out, name) if out else None


class OuterBounds(harness.PlimTest):
    """Left, Top, Width and Height stay the outer bounds whatever the frame."""

    def test_openbox_starts_after_plim(self):
        # As an autostart entry at login may: the window is mapped before any
        # window manager runs, and openbox takes it in afterwards.
        with self.session(world=Options(display=Display(wm=False))) as s:
            self.assertGeometry(s, HOME, "with no window manager the window is its outer bounds")
            self.assertIsNone(s.frame_extents(s.window))
            s.world.start_wm()
            wait_for(lambda: s.frame_extents(s.window), timeout=5, what="openbox's frame")
            self.assertGeometry(s, HOME)
            self.assertEqual(s.client_size(s.window), CLIENT)

    def test_openbox_replaced_and_gone(self):
        # A saved place, so that nothing here is the default by chance.
        ini = "[PLIM]\nTop=100\nLeft=200\n"
        with self.session(program=Program(ini=ini)) as s:
            where = (200, 100, 109, 68)
            self.assertGeometry(s, where)
            s.world.start_wm(replace=True)
            self.assertGeometry(s, where, "after openbox --replace")
            self.assertEqual(s.client_size(s.window), CLIENT)
            s.world.stop_wm()
            self.assertGeometry(s, where, "with no window manager left")
            self.assertEqual(s.client_size(s.window), (109, 68))
            s.world.start_wm()
            wait_for(lambda: any(s.frame_extents(s.window) or ()), timeout=5, what="a frame again")
            self.assertGeometry(s, where, "taken in again")
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            entries = dict(s.ini_entries())
            self.assertEqual((entries["Left"], entries["Top"]), ("200", "100"))

    def test_tall_caption_bar_grows_the_window(self):
        # At 96 dpi with the default theme the frame is 21 pixels high
        # (20 + 1) and the window 68; a taller caption bar adds its difference.
        with self.session(world=Options(display=Display(openbox_rc=LARGE_TITLE_RC))) as s:
            left, right, top, bottom = s.frame_extents(s.window)
            self.assertGreater(top + bottom, 21, "the large font makes a taller caption bar")
            self.assertGeometry(s, (396, 7, 109, 47 + top + bottom))
            self.assertEqual(s.client_size(s.window), CLIENT, "the labels keep the height they need")
            # The double-click menu opens 20 pixels inside the real bottom-right corner.
            s.click_window(s.window, 20, 10, button=1, repeat=2)
            _, x, y, _, _ = s.wait_popups(1)[0]
            self.assertEqual((x, y), (396 + 109 - 20, 7 + 47 + top + bottom - 20))
            s.key("Escape")
            if artifact("tall-caption.png"):
                s.wait_no_popups()
                s.screenshot(artifact("tall-caption.png"))


class OffScreen(harness.PlimTest):
    """A saved place that leaves part of the window out of view is corrected."""

    def test_saved_places_out_of_view(self):
        # (Left, Top) in the file -> where the window ends up on the 1024x768 screen.
        # X's coordinates are 16 bits: 65932 and -65140 would wrap to 396.
        cases = (((5000, 7), (915, 7)),
                 ((396, -500), (396, 0)),
                 ((1000, 740), (915, 700)),
                 ((65932, 7), (915, 7)),
                 ((-65140, 7), (0, 7)),
                 ((70000, 70000), (915, 700)))
        with self.session(program=Program(start=False)) as s:
            for (left, top), expected in cases:
                with self.subTest(left=left, top=top):
                    with open(s.ini_path, "w") as f:
                        f.write("[PLIM]\nTop=%d\nLeft=%d\n" % (top, left))
                    s.start()
                    self.assertGeometry(s, expected + (109, 68))
                    s.menu_command("Exit")
                    self.assertEqual(s.wait_plim_exit(), 0)
                    entries = dict(s.ini_entries())
                    self.assertEqual((int(entries["Left"]), int(entries["Top"])), expected,
                                     "Exit writes where the window really is")


class CaptionBar(harness.PlimTest):

    def taskbar_windows(self, s):
        return [w for w in s.search(".", only_visible=False) if TIME_TITLE.match(s.window_name(w) or "")]

    def test_close_box_only_or_else_minimised_to_the_taskbar(self):
        with self.session() as s:
            # Changing the width makes FLTK write hints of its own; ours stay.
            s.menu_command("Display Icons")
            self.wait_width(s, 77)
            s.menu_command("Display Icons")
            self.wait_width(s, 109)
            hints = s.run(["xprop", "-id", str(s.window), "_MOTIF_WM_HINTS"])
            # functions and decorations given; move and close; border, title and menu
            self.assertRegex(hints, r"=\s*0x3, 0x24, 0x1a\b")
            allowed = s.atoms(s.window, "_NET_WM_ALLOWED_ACTIONS")
            self.assertIn("_NET_WM_ACTION_CLOSE", allowed)
            self.assertFalse({"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                              "_NET_WM_ACTION_RESIZE"} & allowed)

            # openbox keeps its minimise box whatever the hints say. Iconified
            # there (xdotool sends the same WM_CHANGE_STATE a taskbar or a key
            # binding does), the window goes where the Minimize command sends it.
            s.xdotool("windowminimize", s.window)
            entry = wait_for(lambda: self.taskbar_windows(s), timeout=3,
                             what="a window titled with the time")[0]
            self.assertIn("window state: Iconic", s.run(["xprop", "-id", str(entry), "WM_STATE"]))
            self.assertNotIn(SKIP_TASKBAR, s.wm_state(entry), "the taskbar must show it")
            wait_for(lambda: not s.search("^(Battery|Charging)$"), timeout=2,
                     what="the status window to go")
            first = s.window_name(entry)
            wait_for(lambda: s.window_name(entry) != first, timeout=3, what="the title to follow the clock")

            s.activate(entry)  # what a taskbar does on a click
            s.window = s.wait_main_window(timeout=3)
            self.assertGeometry(s, HOME)
            self.assertLessEqual({ABOVE, SKIP_TASKBAR}, s.wm_state(s.window))
            wait_for(lambda: not [w for w in self.taskbar_windows(s) if s.xwininfo(w).get("viewable")],
                     timeout=2, what="the taskbar window to go")
            # And once more: it is the same every time.
            s.xdotool("windowminimize", s.window)
            entry = wait_for(lambda: self.taskbar_windows(s), timeout=3, what="the taskbar window")[0]
            s.activate(entry)
            s.window = s.wait_main_window(timeout=3)
            self.assertTrue(s.plim_alive())


class Iconic(harness.PlimTest):
    """The manager's Iconic state is taken for the user's minimise only where
    it means one: mutter 48 takes a mapped window in through a moment of it."""

    def taskbar_windows(self, s):
        return [w for w in s.search(".", only_visible=False) if TIME_TITLE.match(s.window_name(w) or "")]

    def menu_opens(self, s, where):
        """Right-clicks where the window is. Either its menu opens (plim had
        read every state written before the click, and kept its window) or
        the window has gone to the taskbar."""
        s.click(*where, button=3)
        outcome = wait_for(lambda: ("menu" if s.popups() else None) or
                           ("taskbar" if self.taskbar_windows(s) else None),
                           timeout=5, what="the menu or the taskbar window")
        if outcome == "menu":
            s.key("Escape")
            s.wait_no_popups()
        return outcome == "menu"

    def test_a_moment_of_iconic_while_taken_in_then_a_minimise(self):
        # As when GNOME starts after plim: the window is mapped with no
        # manager, and the manager's take-in goes Normal, Iconic, Normal.
        with self.session(world=Options(display=Display(wm=False))) as s:
            i = s.xwininfo(s.window)
            where = (i["x"] + 20, i["y"] + 10)
            with FakeWindowManager(s.world.display) as wm:
                wm.write_state(s.window, fakewm.NORMAL)
                # Held while mapped, so that the click shows plim has read it.
                wm.write_state(s.window, fakewm.ICONIC)
                self.assertTrue(self.menu_opens(s, where), "Iconic without the hidden state is no minimise")
                wm.unmap(s.window)
                wm.map(s.window)
                wm.write_state(s.window, fakewm.NORMAL)
                self.assertTrue(self.menu_opens(s, where), "taken in")
                wm.minimise(s.window)
                wait_for(lambda: self.taskbar_windows(s), timeout=3, what="a window titled with the time")
                wait_for(lambda: not s.search("^(Battery|Charging)$"), timeout=2, what="the status window to go")

    def test_iconic_alone_from_a_manager_without_the_hidden_state(self):
        with self.session(world=Options(display=Display(wm=False))) as s:
            with FakeWindowManager(s.world.display, knows_hidden=False) as wm:
                wm.write_state(s.window, fakewm.NORMAL)
                wm.minimise(s.window)
                wait_for(lambda: self.taskbar_windows(s), timeout=3, what="a window titled with the time")


class Identity(harness.PlimTest):

    def wm_class(self, s, wid):
        return s.run(["xprop", "-id", str(wid), "WM_CLASS"]).split("=", 1)[-1].strip()

    def test_class_of_every_window_and_every_workspace(self):
        with self.session() as s:
            self.assertEqual(self.wm_class(s, s.window), '"plim", "Plim"')
            desktop = s.run(["xprop", "-id", str(s.window), "_NET_WM_DESKTOP"])
            self.assertRegex(desktop, r"= 4294967295\b", "on every workspace")
            # openbox's default configuration has four workspaces.
            s.xdotool("set_desktop", 2)
            wait_for(lambda: "= 2" in s.run(["xprop", "-root", "_NET_CURRENT_DESKTOP"]), timeout=2,
                     what="the third workspace")
            self.assertTrue(s.xwininfo(s.window)["viewable"], "still in view on another workspace")
            s.xdotool("set_desktop", 0)

            s.menu_command("About")
            about = s.wait_window("About")
            self.assertEqual(self.wm_class(s, about), '"plim", "Plim"')
            s.key("Return")
            s.gone("About")
            s.menu_command("Minimize")
            entry = wait_for(lambda: [w for w in s.search(".", only_visible=False)
                                      if TIME_TITLE.match(s.window_name(w) or "")],
                             timeout=3, what="the taskbar window")[0]
            self.assertEqual(self.wm_class(s, entry), '"plim", "Plim"')


class DoubleClick(harness.PlimTest):
    """Two left presses make a double click by the desktop's rule: its
    Net/DoubleClickTime, else half a second, and a few pixels."""

    MENU_AT = (396 + 109 - 20, 7 + 68 - 20)

    def press_twice(self, s, delay_ms, dx=0):
        i = s.xwininfo(s.window)
        s.xdotool("mousemove", i["x"] + 20, i["y"] + 10)
        time.sleep(0.05)
        if dx:
            s.xdotool("click", 1)
            time.sleep(delay_ms / 1000.0)
            s.xdotool("mousemove", i["x"] + 20 + dx, i["y"] + 10, "click", 1)
        else:
            s.xdotool("click", "--repeat", 2, "--delay", delay_ms, 1)

    def menu_opened(self, s):
        try:
            menus = s.wait_popups(1, timeout=1)
        except harness.HarnessError:
            return False
        self.assertEqual(menus[0][1:3], self.MENU_AT)
        s.key("Escape")
        s.wait_no_popups()
        return True

    def test_half_a_second_without_a_settings_manager(self):
        with self.session() as s:
            for delay, opens in ((300, True), (800, False)):
                with self.subTest(delay=delay):
                    self.press_twice(s, delay)
                    self.assertEqual(self.menu_opened(s), opens)
                    time.sleep(0.6)  # the next pair starts afresh
            with self.subTest("too far apart"):
                self.press_twice(s, 100, dx=10)
                self.assertFalse(self.menu_opened(s))

    def test_the_settings_managers_time_and_the_third_press(self):
        world = Options(display=Display(xsettings={"Net/DoubleClickTime": 3000}))
        with self.session(world=world) as s:
            self.press_twice(s, 800)
            self.assertTrue(self.menu_opened(s), "800 ms is within the desktop's 3 s")
            # Within those 3 s of the double click, a third press is a plain
            # click, and a fourth makes a double click again.
            s.xdotool("click", 1)
            self.assertFalse(self.menu_opened(s), "the third press")
            s.xdotool("click", 1)
            self.assertTrue(self.menu_opened(s), "the fourth press")


if __name__ == "__main__":
    harness.main()

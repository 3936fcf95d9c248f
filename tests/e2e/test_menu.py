#!/usr/bin/python3
"""Opening the popup menu, and the commands that change the window."""

import os
import time

import harness
from harness import Battery
from harness import wait_for, TIME_TITLE

ABOVE = "_NET_WM_STATE_ABOVE"
SKIP_TASKBAR = "_NET_WM_STATE_SKIP_TASKBAR"

# Points in the client area of the 109-wide window: the clock, the two labels,
# the charge picture and bare window below the picture.
SPOTS = {"clock": (20, 10), "time label": (12, 32), "percent label": (50, 32),
         "charge picture": (88, 20), "bare window": (88, 41)}


class OpeningTheMenu(harness.PlimTest):

    def test_right_click_opens_at_pointer(self):
        with self.session() as s:
            self.assertEqual(s.popups(), [])
            origin = s.xwininfo(s.window)
            for name, (dx, dy) in SPOTS.items():
                with self.subTest(spot=name):
                    s.click_window(s.window, dx, dy, button=3)
                    menus = s.wait_popups(1)
                    self.assertEqual(len(menus), 1)
                    _, x, y, w, h = menus[0]
                    self.assertEqual((x, y), (origin["x"] + dx, origin["y"] + dy),
                                     "menu's top-left corner")
                    self.assertGreater(h, w / 2, "ten items stand one below the other")
                    s.key("Escape")
                    s.wait_no_popups()
            if os.environ.get("PLIM_E2E_ARTIFACTS"):
                s.open_menu()
                time.sleep(0.3)
                s.screenshot(os.path.join(os.environ["PLIM_E2E_ARTIFACTS"], "menu.png"))
                s.key("Escape")
            self.assertTrue(s.plim_alive())

    def test_double_click_opens_near_bottom_right(self):
        # The corner is 20 px inside the outer bottom-right, wherever the pointer is.
        with self.session(battery=Battery(on_battery=True)) as s:
            for spot in ("clock", "percent label", "bare window"):
                with self.subTest(width=109, spot=spot):
                    s.click_window(s.window, *SPOTS[spot], button=1, repeat=2)
                    _, x, y, _, _ = s.wait_popups(1)[0]
                    self.assertEqual((x, y), (396 + 109 - 20, 7 + 68 - 20))
                    s.key("Escape")
                    s.wait_no_popups()
            s.set_on_battery(False)
            self.wait_width(s, 142)
            s.click_window(s.window, *SPOTS["clock"], button=1, repeat=2)
            _, x, y, _, _ = s.wait_popups(1)[0]
            self.assertEqual((x, y), (396 + 142 - 20, 7 + 68 - 20))
            s.key("Escape")
            s.wait_no_popups()


class WindowCommands(harness.PlimTest):

    def test_stay_on_top_switches(self):
        with self.session() as s:
            for expect_above in (False, True, False):
                s.menu_command("Stay On Top")
                wait_for(lambda: (ABOVE in s.wm_state(s.window)) == expect_above, timeout=2,
                         what="above state %s" % expect_above)
                self.assertIn(SKIP_TASKBAR, s.wm_state(s.window))
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            self.assertIn(("StayOnTop", "0"), s.ini_entries())

    def test_display_icons_switches_width(self):
        # On mains, so that the widest width comes back: 142 -> 77 -> 142.
        with self.session(battery=Battery(on_battery=False)) as s:
            for width in (77, 142, 77):
                s.menu_command("Display Icons")
                self.wait_width(s, width)
                self.assertEqual(s.outer_geometry(s.window)[:2], (396, 7), "the left edge stays")
            s.set_on_battery(True)
            wait_for(lambda: s.window_name(s.window) == "Battery", timeout=2, what="Battery")
            self.assertEqual(s.wait_stable(s.window)[2], 77, "icons off: unplugging keeps 77")
            s.menu_command("Display Icons")
            self.wait_width(s, 109)

    def test_minimize_and_restore(self):
        with self.session() as s:
            s.menu_command("Minimize")
            wait_for(lambda: not s.search("^(Battery|Charging)$"), timeout=2,
                     what="the status window to go")

            def taskbar_windows():
                return [w for w in s.search(".", only_visible=False)
                        if TIME_TITLE.match(s.window_name(w) or "")]
            entry = wait_for(taskbar_windows, timeout=2, what="a window titled with the time")[0]
            self.assertIn("window state: Iconic", s.run(["xprop", "-id", str(entry), "WM_STATE"]))
            self.assertNotIn(SKIP_TASKBAR, s.wm_state(entry), "the taskbar must show it")
            first = s.window_name(entry)
            wait_for(lambda: s.window_name(entry) != first, timeout=3,
                     what="the title to follow the clock")

            s.activate(entry)  # what a taskbar does on a click
            s.window = s.wait_main_window(timeout=3)
            self.assertEqual(s.wait_stable(s.window), (396, 7, 109, 68))
            self.assertLessEqual({ABOVE, SKIP_TASKBAR}, s.wm_state(s.window))
            wait_for(lambda: not [w for w in taskbar_windows() if s.xwininfo(w).get("viewable")],
                     timeout=2, what="the taskbar window to go")
            self.assertTrue(s.plim_alive())

    def test_sound_hides_hourly_chime(self):
        with self.session() as s:
            full = s.open_menu()
            s.key(harness.ACCESS_KEYS["Hourly Chime"])
            self.assertEqual(len(s.wait_popups(2)), 2, "the chime submenu opens")
            s.key("Escape", "Escape")
            s.wait_no_popups()

            s.menu_command("Sound")  # Sound off
            s.wait_no_popups()
            short = s.open_menu()
            self.assertLess(short[4], full[4], "one item fewer")
            self.assertGreater(short[4], full[4] * 0.8, "only one item fewer")
            s.key(harness.ACCESS_KEYS["Hourly Chime"])
            self.assertTrue(harness.holds_for(lambda: len(s.popups()) == 1), "no chime submenu while Sound is off")
            s.key("Escape")
            s.wait_no_popups()

            s.menu_command("Sound")  # Sound on again
            s.wait_no_popups()
            self.assertEqual(s.open_menu()[4], full[4])
            s.key("Escape")


if __name__ == "__main__":
    harness.main()

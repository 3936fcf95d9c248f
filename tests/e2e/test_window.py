#!/usr/bin/python3
"""The status window as the desktop sees it: place, size, caption and state."""

import os
import time

import harness
from harness import Battery, Program
from harness import wait_for

ABOVE = "_NET_WM_STATE_ABOVE"
SKIP_TASKBAR = "_NET_WM_STATE_SKIP_TASKBAR"


class StartUp(harness.PlimTest):

    def test_without_settings_file(self):
        # On battery the charge picture is in view (109 wide), on mains the plug too (142).
        for on_battery, caption, width in ((True, "Battery", 109), (False, "Charging", 142)):
            with self.subTest(on_battery=on_battery), \
                    self.session(battery=Battery(on_battery=on_battery)) as s:
                self.assertEqual(s.window_name(s.window), caption)
                self.assertGeometry(s, (396, 7, width, 68))
                state = s.wm_state(s.window)
                self.assertIn(ABOVE, state)
                self.assertIn(SKIP_TASKBAR, state)
                # Only Save Options and Exit write the settings file.
                self.assertIsNone(s.read_ini())

    def test_from_settings_file(self):
        ini = "[PLIM]\nTop=100\nLeft=200\nIcons=0\nStayOnTop=0\nSound=1\nChimer=0\nLast Run=ls\n"
        for on_battery in (True, False):
            with self.subTest(on_battery=on_battery), \
                    self.session(program=Program(ini=ini), battery=Battery(on_battery=on_battery)) as s:
                self.assertGeometry(s, (200, 100, 77, 68))
                state = s.wm_state(s.window)
                self.assertNotIn(ABOVE, state)
                self.assertIn(SKIP_TASKBAR, state)

    def test_integer_forms_and_junk(self):
        # Hex forms are read; a value with a unit and a word fall back to the defaults.
        ini = "[PLIM]\nTop=0x10\nLeft=$20\nIcons=on\nStayOnTop=2\n"
        with self.session(program=Program(ini=ini)) as s:
            self.assertGeometry(s, (32, 16, 109, 68))
            self.assertIn(ABOVE, s.wm_state(s.window))
        with self.session(program=Program(ini="[PLIM]\nTop=16px\nLeft= 300\nIcons=0x0\n")) as s:
            self.assertGeometry(s, (300, 7, 77, 68))

    def test_started_with_standard_descriptors_closed(self):
        # What is closed is opened on /dev/null before anything else: the X
        # connection never takes a standard number, the log's lines (on with
        # PLIM_DEBUG=1) never go into it, and the window follows the power.
        for closed in ((2,), (0, 1, 2), (1,)):
            wrapper = ["sh", "-c", 'exec "$0" ' + " ".join("%d>&-" % fd for fd in closed)]
            program = Program(wrapper=wrapper, env={"PLIM_DEBUG": "1"})
            with self.subTest(closed=closed), self.session(program=program, battery=Battery(on_battery=True)) as s:
                for fd in closed:
                    self.assertEqual(os.readlink("/proc/%d/fd/%d" % (s.plim_proc.pid, fd)), "/dev/null",
                                     "descriptor %d" % fd)
                s.set_on_battery(False)
                wait_for(lambda: s.window_name(s.window) == "Charging", timeout=3, what="Charging")
                self.assertTrue(s.plim_alive())

    def test_missing_chime_sound(self):
        with self.session(program=Program(cuckoo=False)) as s:
            self.assertGeometry(s, (396, 7, 109, 68))
            self.assertTrue(s.plim_alive())


class PowerChanges(harness.PlimTest):

    def test_caption_and_width_follow_mains(self):
        with self.session(battery=Battery(on_battery=True)) as s:
            self.assertEqual(s.window_name(s.window), "Battery")
            for on_battery, caption, width in ((False, "Charging", 142), (True, "Battery", 109),
                                               (False, "Charging", 142)):
                t0 = time.monotonic()
                s.set_on_battery(on_battery)
                wait_for(lambda: s.window_name(s.window) == caption, timeout=3,
                         what="caption %r" % caption)
                self.assertLess(time.monotonic() - t0, 1.0, "caption took too long to follow")
                self.assertEqual(s.wait_stable(s.window), (396, 7, width, 68))

    def test_icons_off_keeps_width_on_mains(self):
        with self.session(program=Program(ini="[PLIM]\nIcons=0\n"),
                          battery=Battery(on_battery=True)) as s:
            s.set_on_battery(False)
            wait_for(lambda: s.window_name(s.window) == "Charging", timeout=2, what="Charging")
            self.assertEqual(s.wait_stable(s.window), (396, 7, 77, 68))

    def test_upower_restart(self):
        # UPower leaving the bus and coming back, now on battery, must reach the caption.
        with self.session(battery=Battery(on_battery=False)) as s:
            s.stop_upower()
            self.assertTrue(harness.holds_for(s.plim_alive), "plim must outlive UPower")
            s.start_upower(on_battery=True)
            wait_for(lambda: s.window_name(s.window) == "Battery", timeout=3, what="Battery")
            self.assertEqual(s.wait_stable(s.window), (396, 7, 109, 68))


if __name__ == "__main__":
    harness.main()

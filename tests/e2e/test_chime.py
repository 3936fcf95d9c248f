#!/usr/bin/python3
"""The hourly chime, heard through an ALSA sink that writes every sample to files.

plim runs with libfaketime so that a few real seconds span the top of an hour.
"""

import time
import wave

import harness
from harness import Program
from harness import wait_for

def at(clock):
    return harness.fake_clock_env("2026-12-15 " + clock)


def ini(chimer, sound=1):
    return "[PLIM]\nSound=%d\nChimer=%d\n" % (sound, chimer)


class HourlyChime(harness.PlimTest):

    def run_across(self, clock, settings, until, settle=1.5):
        """Starts plim at `clock` and returns the strikes heard `until` seconds later."""
        with self.session(program=Program(ini=settings, env=at(clock))) as s:
            one = s.strike_bytes()
            before = s.played_bytes()
            remaining = until - (time.monotonic() - s.t_started)
            time.sleep(max(0.0, remaining))
            # Strikes are written at once by the null sink: wait for the count to settle.
            last = -1
            while s.played_bytes() != last:
                last = s.played_bytes()
                time.sleep(settle / 3)
            self.assertTrue(s.plim_alive(), "plim died:\n" + s.plim_output()[-2000:])
            return before / one, s.played_bytes() / one

    def test_strikes_at_the_hour(self):
        # (start, settings, strikes before 10:00, strikes after)
        cases = (
            ("09:59:58", ini(1), 0, 1),
            ("09:59:58", ini(2), 0, 10),
            ("09:59:58", ini(5), 0, 10),     # any mode above 1 strikes the hour
            ("09:59:58", ini(2, sound=0), 0, 0),
            ("09:59:58", None, 0, 0),        # no settings: chime off
            ("09:59:58", ini(-1), 0, 0),
        )
        for clock, settings, before, after in cases:
            with self.subTest(clock=clock, settings=settings):
                got_before, got_after = self.run_across(clock, settings, until=3.5)
                self.assertEqual(got_before, before, "strikes before the hour")
                self.assertEqual(got_after, after, "strikes after the hour")

    def test_started_within_minute_zero(self):
        # Started at 13:00:30 it strikes at the first tick, once (13 o'clock is 1 on the dial),
        # and not again during the rest of the minute.
        _, got = self.run_across("13:00:30", ini(2), until=4)
        self.assertEqual(got, 1)
        # Midnight on the 12-hour dial is no strike at all in mode 2, one in mode 1.
        _, got = self.run_across("00:00:10", ini(2), until=2.5)
        self.assertEqual(got, 0)
        _, got = self.run_across("00:00:10", ini(1), until=2.5)
        self.assertEqual(got, 1)

    def test_missing_sound_file_reports_once(self):
        with self.session(program=Program(ini=ini(2), cuckoo=False, env=at("09:59:59"))) as s:
            def boxes():
                return [w for w in s.search(".") if w != s.window]
            box = wait_for(boxes, timeout=4, what="the error box of the chime")[0]
            # Captioned with the title of the tick that struck: the top of the hour.
            self.assertEqual(s.window_name(box), "10:00:00")
            # Past the next tick or two.
            self.assertTrue(harness.holds_for(lambda: boxes() == [box], 2), "one box an hour, not one a tick")
            s.activate(box)
            s.key("Return")
            wait_for(lambda: not boxes(), timeout=2, what="the box to close")
            self.assertTrue(harness.holds_for(lambda: boxes() == [], 1.2), "no box at the next tick")
            self.assertTrue(s.plim_alive())
            self.assertEqual(s.played_bytes(), 0)

    def test_chime_items_play_samples(self):
        # Mid-hour, so that the hour cannot strike among the samples counted.
        with self.session(program=Program(ini=ini(0), env=at("09:20:00"))) as s:
            one = s.strike_bytes()
            s.menu_command("Hourly Chime", "Chime Once pre Hour")
            wait_for(lambda: s.played_bytes() >= one, timeout=3, what="one sample strike")
            s.menu_command("Hourly Chime", "Chime Number of Hours")
            wait_for(lambda: s.played_bytes() >= 3 * one, timeout=3, what="two more strikes")
            s.menu_command("Hourly Chime", "Turn the Chime OFF")
            self.assertTrue(harness.holds_for(lambda: s.played_bytes() == 3 * one), "no strike on turning it off")
            # Lower-case letters: the open submenu answers before "Mi&nimize" of its parent.
            s.open_menu()
            s.key("h", "n")
            wait_for(lambda: s.played_bytes() >= 5 * one, timeout=3, what="two more strikes")
            self.assertEqual(s.search("^Battery$"), [s.window], "still shown, not minimised")
            self.assertTrue(harness.holds_for(lambda: s.played_bytes() == 5 * one), "no further strike")
            s.menu_command("Exit")  # Exit saves the mode last chosen
            self.assertEqual(s.wait_plim_exit(), 0)
            self.assertIn(("Chimer", "2"), s.ini_entries())

    def test_a_stalled_device_holds_the_window_no_longer_than_the_sound(self):
        # A sound device that stops taking data (a hung sound server) at ten o'clock, ten strikes:
        # the window is held for the first strike's sound and about a second, the rest of the
        # hour stays silent, and the window repaints and takes input again.
        with self.session(program=Program(ini=ini(2), env=at("09:59:57"), start=False)) as s:
            device = s.world.stall_sound()
            s.start()
            with wave.open(s.wav_path, "rb") as w:
                length = w.getnframes() / w.getframerate()
            wait_for(lambda: device.writers(s.plim_proc.pid), timeout=6, interval=0.01,
                     what="the chime to open the sound device")
            struck = time.monotonic()
            before = s.pixels(s.window)
            while s.pixels(s.window) == before and time.monotonic() - struck < length + 4:
                time.sleep(0.02)
            held = time.monotonic() - struck
            self.assertGreaterEqual(held, length, "the device did not stall the strike")
            self.assertLess(held, length + 2, "the window was held by a stalled device")
            s.open_menu()
            s.key("Escape")
            s.wait_no_popups()
            ticked = s.pixels(s.window)
            wait_for(lambda: s.pixels(s.window) != ticked, timeout=2, what="the next tick")
            self.assertFollowsTheWallClock(s, started="09:59:57")
            # The device stays stuck; the program still ends.
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)

    def assertFollowsTheWallClock(self, s, started):
        """After the loop was held up, each tick still comes just after the
        wall clock's second: read over two seconds, the title (shown in the
        taskbar once minimised) is the time of the moment. A clock that kept
        the held-up tick's rhythm would show the second before for most of
        each second; the margin allows for the readings' own delay."""
        s.menu_command("Minimize")
        entry = wait_for(lambda: [w for w in s.search(".", only_visible=False)
                                  if harness.TIME_TITLE.match(s.window_name(w) or "")],
                         timeout=3, what="a window titled with the time")[0]
        hour, minute, second = (int(part) for part in started.split(":"))
        start = (hour * 60 + minute) * 60 + second
        readings = late = 0
        end = time.monotonic() + 2
        while time.monotonic() < end:
            before = time.monotonic()
            title = s.window_name(entry) or ""
            middle = (before + time.monotonic()) / 2
            now = start + int(middle - s.t_started)
            expected = "%d:%02d:%02d" % (now // 3600 % 24, now // 60 % 60, now % 60)
            readings += 1
            late += title.strip() != expected
        self.assertGreaterEqual(readings, 4)
        self.assertLess(late, readings / 2, "the title lagged the wall clock in %d of %d readings"
                        % (late, readings))
        s.activate(entry)  # back, as a taskbar brings it
        s.window = s.wait_main_window(timeout=3)


if __name__ == "__main__":
    harness.main()

#!/usr/bin/python3
"""While nobody can see the screen, blanked by the X screen saver or with the
session locked, plim's clock stands still: it wakes for the hourly chime
alone, and is right again as soon as the screen is seen.

Wake-ups are counted as the voluntary context switches of plim's threads.
"""

import re
import time

import harness
from harness import Program, wait_for

SESSION = "c1"
BLANKED = "nobody can see the screen"
SEEN = "the screen can be seen again"
# What is measured of a minute of blanked screen: at most 2 wake-ups in it,
# the chime's two an hour among them, so at most 2 here as well.
WATCH_SECONDS = 20
MAX_WAKEUPS = 2


def ini(chimer):
    return "[PLIM]\nSound=1\nChimer=%d\n" % chimer


def seconds_of_day(text):
    """The time of day of a title, in seconds; None for no time."""
    m = re.match(r"^\s*(\d{1,2}):(\d{2}):(\d{2})", text or "")
    if not m:
        return None
    hour, minute, second = (int(g) for g in m.groups())
    return (hour * 60 + minute) * 60 + second


def now_seconds(offset=0):
    t = time.localtime(time.time() + offset)
    return (t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec


def offset_to_mid_hour():
    """How far ahead plim's clock must run for it to read twenty past an
    hour now: no chime then falls within a test's minute, whatever the time."""
    return (20 * 60 - int(time.time()) % 3600) % 3600


class Unseen:
    """The checks, the same for both reasons nobody sees the screen: `how`
    is "blank" or "lock"."""

    def __init__(self, test, how):
        self.test = test
        self.how = how

    def session_for(self, program_env=None, ini_text=None):
        env = {"PLIM_DEBUG": "1", "XDG_SESSION_ID": SESSION}
        env.update(program_env or {})
        return self.test.session(program=Program(ini=ini_text, env=env, start=False))

    def start(self, s):
        s.session_path = s.world.add_session(SESSION)
        s.start()

    def log_count(self, s, text):
        return s.plim_output().count(text)

    def hide(self, s):
        before = self.log_count(s, BLANKED)
        if self.how == "blank":
            s.world.blank_screen(True)
        else:
            s.world.set_locked(s.session_path, True)
        wait_for(lambda: self.log_count(s, BLANKED) > before, timeout=5, what="plim to see the screen go")

    def show(self, s):
        if self.how == "blank":
            s.world.blank_screen(False)
        else:
            s.world.set_locked(s.session_path, False)

    def title_window(self, s):
        s.menu_command("Minimize")
        return wait_for(lambda: [w for w in s.search(".", only_visible=False)
                                 if harness.TIME_TITLE.match(s.window_name(w) or "")],
                        timeout=3, what="a window titled with the time")[0]

    def title_is_now(self, s, entry, offset):
        before = now_seconds(offset)
        title = seconds_of_day(s.window_name(entry))
        return title is not None and title in (before, now_seconds(offset))

    def check_stands_still(self):
        # Away from the hour: its chime would wake the clock, and rightly.
        offset = offset_to_mid_hour()
        with self.session_for(harness.fake_clock_offset_env(offset)) as s:
            self.start(s)
            entry = self.title_window(s)
            # Seen, it ticks every second: the counting sees that.
            start = s.wakeups()
            time.sleep(5)
            self.test.assertGreaterEqual(s.wakeups() - start, 4, "seen, the clock ticks each second")

            self.hide(s)
            stood = seconds_of_day(s.window_name(entry))
            start = s.wakeups()
            time.sleep(WATCH_SECONDS)
            woke = s.wakeups() - start
            self.test.assertLessEqual(woke, MAX_WAKEUPS, "wake-ups in %d s of unseen screen" % WATCH_SECONDS)
            title = seconds_of_day(s.window_name(entry))
            self.test.assertEqual(title, stood, "unseen, the title stands still")

            self.show(s)
            shown = time.monotonic()
            wait_for(lambda: self.title_is_now(s, entry, offset), timeout=1, interval=0.02,
                     what="the title to be right within the first second")
            self.test.assertLess(time.monotonic() - shown, 1.0)
            # And the tick follows the wall clock's second again.
            readings = late = 0
            end = time.monotonic() + 2
            while time.monotonic() < end:
                readings += 1
                late += not self.title_is_now(s, entry, offset)
            self.test.assertGreaterEqual(readings, 4)
            self.test.assertLess(late, readings / 2, "the title lagged the wall clock in %d of %d readings"
                            % (late, readings))
            self.test.assertIn(SEEN, s.plim_output())
            self.test.assertTrue(s.plim_alive())

    def check_chime_on_time(self):
        # The wall clock set a few seconds before ten o'clock; the chime in
        # mode 2 strikes ten while nobody can see the screen, on time.
        with self.session_for(harness.fake_clock_env("2026-12-15 09:59:52"), ini(2)) as s:
            self.start(s)
            self.hide(s)
            one = s.strike_bytes()
            due = s.t_started + 8  # ten o'clock, on plim's clock
            self.test.assertEqual(s.played_bytes(), 0)
            wait_for(lambda: s.played_bytes() >= 10 * one, timeout=12, interval=0.02,
                     what="ten strikes at ten o'clock")
            heard = time.monotonic()
            # The strikes reach the null sink at once: heard within a second of the hour.
            self.test.assertGreater(heard, due - 0.5, "struck before the hour")
            self.test.assertLess(heard, due + 1.5, "struck late")
            self.test.assertTrue(harness.holds_for(lambda: s.played_bytes() == 10 * one, 1.5), "once an hour")


class BlankedScreen(harness.PlimTest):
    """The X screen saver on (xset s activate), and off again (xset s reset)."""

    def test_the_clock_stands_still_and_is_right_again_when_seen(self):
        Unseen(self, "blank").check_stands_still()

    def test_the_hour_strikes_on_time(self):
        Unseen(self, "blank").check_chime_on_time()


class LockedSession(harness.PlimTest):
    """logind's LockedHint on the session, set and cleared."""

    def test_the_clock_stands_still_and_is_right_again_when_seen(self):
        Unseen(self, "lock").check_stands_still()

    def test_the_hour_strikes_on_time(self):
        Unseen(self, "lock").check_chime_on_time()


if __name__ == "__main__":
    harness.main()

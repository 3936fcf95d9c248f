#!/usr/bin/python3
"""The additions beside the menu as designed, each against its service's mock
on the world's system bus: Keep Awake (logind's inhibitor), the power mode
(power-profiles-daemon on either name) and the clock following a change of
the system's locale (systemd-localed)."""

import os
import re
import shutil
import subprocess
import time

import harness
from harness import Options, Program, SystemBus, holds_for, wait_for, TIME_TITLE
from world import (HADESS_PROFILES, HADESS_PROFILES_PATH, LOCALE1, LOCALE1_PATH, LOGIND, LOGIND_MANAGER,
                   LOGIND_PATH, POWER_PROFILES, POWER_PROFILES_PATH)

HELD = "('sleep:idle', 'Plim', 'Keep Awake is checked', 'block'"


def with_mocks(*templates, logind=True):
    """The world's system bus with UPower, logind (unless not) and more mocks:
    a template name, or (name, parameters)."""
    mocks = {"upower": {}}
    if logind:
        mocks["logind"] = {}
    for template in templates:
        name, params = template if isinstance(template, tuple) else (template, {})
        mocks[name] = params
    return Options(system_bus=SystemBus(mocks=mocks))


def inhibitors(s):
    return s.gdbus(LOGIND, LOGIND_PATH, LOGIND_MANAGER + ".ListInhibitors")


def error_box(s):
    """The error box: a window of its own captioned with the application
    title, the time (or before the first tick the program's name)."""
    def boxes():
        return [w for w in s.search(".") if w != s.window and (
            TIME_TITLE.match(s.window_name(w) or "") or s.window_name(w) == "Plim ! (Battery Status)")]
    try:
        return wait_for(boxes, timeout=5, what="an error box captioned with the title")[0]
    except harness.HarnessError:
        names = [s.window_name(w) for w in s.search(".", only_visible=False)]
        raise harness.HarnessError("no error box; windows: %r" % names) from None


def menu_height(s):
    _, _, _, _, height = s.open_menu()
    s.key("Escape")
    s.wait_no_popups()
    return height


class KeepAwake(harness.PlimTest):
    def test_checked_it_holds_the_lock_until_unchecked_and_until_exit(self):
        with self.session(world=with_mocks()) as s:
            self.assertNotIn("Plim", inhibitors(s))
            s.menu_command("Keep Awake")
            wait_for(lambda: HELD in inhibitors(s), what="logind's inhibitor")
            s.menu_command("Keep Awake")
            wait_for(lambda: "Plim" not in inhibitors(s), what="the inhibitor to go")
            s.menu_command("Keep Awake")
            wait_for(lambda: HELD in inhibitors(s), what="logind's inhibitor again")
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            wait_for(lambda: "Plim" not in inhibitors(s), what="the inhibitor to go at exit")
            # Never saved: the next start begins without it.
            self.assertNotIn("Awake", s.read_ini())

    def test_a_refusal_shows_the_error_box(self):
        program = Program(env={"PLIM_DEBUG": "1"})
        with self.session(program=program, world=with_mocks()) as s:
            s.gdbus(LOGIND, LOGIND_PATH, "org.freedesktop.DBus.Mock.AddMethod", LOGIND_MANAGER, "Inhibit",
                    "ssss", "h", "raise dbus.exceptions.DBusException('Access denied', "
                                 "name='org.freedesktop.DBus.Error.AccessDenied')")
            s.menu_command("Keep Awake")
            box = error_box(s)
            self.assertTrue(holds_for(s.plim_alive), "plim must keep running")
            s.activate(box)
            s.key("Return")
            wait_for(lambda: box not in s.search("."), timeout=2, what="the error box to close")
            self.assertIn("logind refused Inhibit", s.plim_output())
            # Unchecked again: the next click asks anew.
            s.menu_command("Keep Awake")
            error_box(s)


class Hidden(harness.PlimTest):
    def test_the_items_show_only_where_their_services_answer(self):
        """Without logind and power-profiles-daemon, or with the keys off, the
        menu is as designed; each service adds its one item."""
        heights = {}
        cases = {
            "neither": (with_mocks(logind=False), None),
            "switched off": (with_mocks("power_profiles_daemon"), "[Power]\nKeepAwake=0\nPowerMode=0\n"),
            "logind": (with_mocks(), None),
            "both": (with_mocks("power_profiles_daemon"), None),
        }
        for name, (world, ini) in cases.items():
            with self.session(program=Program(ini=ini), world=world) as s:
                heights[name] = menu_height(s)
        self.assertEqual(heights["switched off"], heights["neither"])
        item = heights["logind"] - heights["neither"]
        self.assertGreater(item, 0)
        self.assertEqual(heights["both"], heights["logind"] + item)


class PowerMode(harness.PlimTest):
    def profile(self, s, name=HADESS_PROFILES, path=HADESS_PROFILES_PATH):
        out = s.gdbus(name, path, "org.freedesktop.DBus.Properties.Get", name, "ActiveProfile")
        return re.search(r"'([^']*)'", out).group(1)

    def test_a_chosen_mode_is_asked_of_the_daemon(self):
        with self.session(world=with_mocks("power_profiles_daemon")) as s:
            s.menu_command("Power Mode", "Performance")
            wait_for(lambda: self.profile(s) == "performance", what="the performance profile")
            s.menu_command("Power Mode", "Power Saver")
            wait_for(lambda: self.profile(s) == "power-saver", what="the power-saver profile")

    def test_the_newer_name_is_asked_and_its_refusal_shows_the_error_box(self):
        world = with_mocks(("upower_power_profiles", {"Refused": ["performance"]}))
        with self.session(world=world) as s:
            s.menu_command("Power Mode", "Power Saver")
            wait_for(lambda: self.profile(s, POWER_PROFILES, POWER_PROFILES_PATH) == "power-saver",
                     what="the power-saver profile")
            s.menu_command("Power Mode", "Performance")
            box = error_box(s)
            self.assertTrue(holds_for(s.plim_alive), "plim must keep running")
            s.activate(box)
            s.key("Return")
            self.assertEqual(self.profile(s, POWER_PROFILES, POWER_PROFILES_PATH), "power-saver")

    def test_a_degraded_performance_mode_is_in_the_tooltip(self):
        with self.session(world=with_mocks("power_profiles_daemon")) as s:
            s.gdbus(HADESS_PROFILES, HADESS_PROFILES_PATH, "org.freedesktop.DBus.Properties.Set",
                    HADESS_PROFILES, "PerformanceDegraded", "<'lap-detected'>")
            s.hover()
            _, text = s.wait_tooltip()
            self.assertTrue(text.endswith("\nPerformance limited: lap detected"), text)


class Clock(harness.PlimTest):
    """The time format follows localed's change of the system's locale: a
    locale of 12 hours, made for the test in a folder of its own (LOCPATH)."""

    def locales(self, world_dir):
        if shutil.which("localedef") is None:
            self.skipTest("no localedef (Debian's locales)")
        folder = os.path.join(world_dir, "locales")
        os.makedirs(folder, exist_ok=True)
        # Warnings about the locale's sources still make it (status 1).
        r = subprocess.run(["localedef", "-i", "en_US", "-f", "UTF-8", os.path.join(folder, "en_US.UTF-8")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode not in (0, 1) or not os.path.isdir(os.path.join(folder, "en_US.UTF-8")):
            self.skipTest("localedef cannot make en_US.UTF-8: %s" % r.stderr.decode(errors="replace"))
        return folder

    def run_clock(self, env, follows):
        program = Program(start=False)
        with self.session(program=program, world=with_mocks("locale1")) as s:
            program.env.update(env, LOCPATH=self.locales(s.dir), LANG="C.UTF-8", LC_ALL="")
            s.start()
            # The taskbar's entry carries the title, the time.
            s.menu_command("Minimize")
            entry = wait_for(lambda: [w for w in s.search(".", only_visible=False)
                                      if TIME_TITLE.match(s.window_name(w) or "")],
                             timeout=3, what="a window titled with the time")[0]
            twelve = re.compile(r"^\d{2}:\d{2}:\d{2} [AP]M$")
            self.assertRegex(s.window_name(entry), r"^\d{2}:\d{2}:\d{2}$", "24-hour to begin with")
            signalled = time.monotonic()
            s.gdbus(LOCALE1, LOCALE1_PATH, LOCALE1 + ".SetLocale", "['LANG=en_US.UTF-8']", "false")
            if not follows:
                self.assertTrue(holds_for(lambda: not twelve.match(s.window_name(entry) or ""), seconds=1.5),
                                "the session's own choice stands")
                return
            wait_for(lambda: twelve.match(s.window_name(entry) or ""), timeout=3, what="a 12-hour clock")
            # The next tick shows it; the margin is the readings' own delay.
            self.assertLess(time.monotonic() - signalled, 1.25)

    def test_a_new_system_locale_turns_the_clock_within_a_second(self):
        self.run_clock({}, follows=True)

    def test_the_sessions_own_time_locale_stands(self):
        self.run_clock({"LC_TIME": "C.UTF-8"}, follows=False)


if __name__ == "__main__":
    harness.main()

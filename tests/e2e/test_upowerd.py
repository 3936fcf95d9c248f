#!/usr/bin/python3
"""Plim against the real UPower daemon (upowerd on a umockdev testbed), where
the daemon's own behaviour is the point: the order and the content of its
signals through plugging and unplugging, a second battery, the warning
levels it works out, and its restart."""

import os
import random
import re
import time

import harness
from harness import Options, SessionBus, SystemBus, wait_for
from world import SysfsBattery, UPowerDaemon

DEVICE = "org.freedesktop.UPower.Device"


def notify(summary, body_pattern):
    return re.compile(r'Notify "plim" \d+ "plim" "%s" "%s" ' % (summary, body_pattern))


def recorded_history(now):
    """Six hours as a laptop records them: on battery, a suspend, on battery
    again, an hour on the charger, and on battery until now."""
    rnd = random.Random(7)
    charge, rate = [], []
    t = now - 6 * 3600
    pct = 95.0
    def run(seconds, power, state, pct):
        nonlocal t
        end = t + seconds
        last = None
        while t < end:
            p = power + rnd.uniform(-1.0, 1.0) + (20.0 if rnd.random() < 0.05 else 0.0)
            rate.append((t, p, state))
            pct += (p / 50.0 * 100.0 / 3600.0 * 120.0) * (1 if state == "charging" else -1)
            pct = max(0.0, min(100.0, pct))
            if last is None or abs(round(pct) - last) >= 1:
                last = round(pct)
                charge.append((t, float(last), state))
            t += 120
        return pct
    pct = run(7200, 8.0, "discharging", pct)
    t += 3600  # asleep: nothing recorded
    pct -= 1.0
    pct = run(5400, 9.0, "discharging", pct)
    pct = run(3600, 30.0, "charging", pct)
    pct = run(3600 - 240, 7.0, "discharging", pct)
    return {"charge": charge, "rate": rate}


# The picture's colours (app/historyplot.h), as the screen shows them.
CHARGE_LINE = (0x00, 0x50, 0xA0)
POWER = (0xC8, 0xDE, 0xF2)
CHARGING = (0xD4, 0xEE, 0xD4)


def colour_counts(image, colours):
    counts = dict.fromkeys(colours, 0)
    for i in range(0, len(image.rgb), 3):
        pixel = tuple(image.rgb[i:i + 3])
        if pixel in counts:
            counts[pixel] += 1
    return counts


class RealDaemon(harness.PlimTest):

    def daemon_session(self, daemon, notifications=False):
        world = Options(system_bus=SystemBus.real_upower(daemon),
                        session_bus=SessionBus({"notification_daemon": {}}) if notifications else None)
        return self.session(world=world)

    def daemon_says(self, s, name, value, path=harness.DISPLAY_DEVICE):
        """Waits until the daemon's device shows a property with a value
        (gdbus syntax, "uint32 2", "7.0"), once the uevent has been read."""
        wait_for(lambda: ("<%s>" % value) in s.gdbus(harness.UPOWER, path, "org.freedesktop.DBus.Properties.Get",
                                                     DEVICE, name),
                 timeout=5, what="%s %s" % (name, value))

    def daemon_version(self, s):
        text = s.gdbus(harness.UPOWER, harness.UPOWER_PATH, "org.freedesktop.DBus.Properties.Get",
                       harness.UPOWER, "DaemonVersion")
        return tuple(int(part) for part in re.search(r"'(\d+)\.(\d+)", text).groups())

    def caption(self, s, text):
        wait_for(lambda: s.window_name(s.window) == text, timeout=5, what="the caption %s" % text)

    def tooltip(self, s):
        s.hover(20, 20)
        return s.wait_tooltip()[1]

    def test_unplugging_a_fast_charger_plugging_in_and_a_restart(self):
        battery = SysfsBattery(percentage=60.0, rate=45.0, status="Charging")
        with self.daemon_session(UPowerDaemon(ac_online=True, batteries=[battery])) as s:
            self.caption(s, "Charging")
            # Unplugged, the kernel still reports the charger's 45 W, and the
            # daemon's time left divides by it (30 Wh / 45 W = 0:40): at once
            # up to 0.99; from 1.90 on after some seconds of no rate at all.
            signals = s.world.monitor("upower-signals", harness.UPOWER, harness.DISPLAY_DEVICE)
            s.world.set_battery(battery, status="Discharging")
            s.world.set_ac(False)
            self.caption(s, "Battery")
            if self.daemon_version(s) >= (1, 90):
                wait_for(lambda: re.search(r"'EnergyRate': <0\.0>.*'EnergyRate': <45\.0>",
                                           "\n".join(signals()), re.S),
                         timeout=30, what="no rate, then the charger's again")
            else:
                wait_for(lambda: any("'TimeToEmpty': <int64 2400>" in line for line in signals()),
                         timeout=5, what="the time left at the charger's rate")
            self.daemon_says(s, "TimeToEmpty", "int64 2400")
            self.assertEqual(self.tooltip(s), "Discharging: 60.0 %\nPower 45.0 W\nHealth 100.0 %",
                             "no time left from a charging rate")
            # The first discharging rate: 30 Wh at 7 W.
            s.world.set_battery(battery, status="Discharging", rate=7.0)
            self.daemon_says(s, "EnergyRate", "7.0")
            self.assertEqual(self.tooltip(s), "Discharging: 60.0 %\nTime left 4:17\nPower 7.0 W\nHealth 100.0 %")
            s.leave()

            s.world.set_battery(battery, status="Charging", rate=45.0, percentage=61.0)
            s.world.set_ac(True)
            self.caption(s, "Charging")
            # The daemon goes and comes back: undetermined meanwhile, then as before.
            s.world.stop_upowerd()
            self.caption(s, "Battery")
            s.world.start_upowerd()
            self.caption(s, "Charging")
            self.assertTrue(s.plim_alive())

    def test_two_batteries_and_the_levels_the_daemon_works_out(self):
        first = SysfsBattery(name="BAT0", percentage=50.0, rate=10.0, full=40.0)
        second = SysfsBattery(name="BAT1", kind="charge", percentage=50.0, rate=0.0, full=24.0,
                              status="Not charging", serial="0002")
        daemon = UPowerDaemon(ac_online=False, batteries=[first])
        with self.daemon_session(daemon, notifications=True) as s:
            self.caption(s, "Battery")
            s.world.add_battery(second)
            self.daemon_says(s, "EnergyFull", "64.0")
            text = self.tooltip(s)
            self.assertRegex(text, r"\nBattery 1: 50\.0 %, discharging\nBattery 2: 50\.0 %, not charging$")
            s.leave()

            # The daemon's levels (20 %, 5 %, 2 % of the whole; 1.5 % counts as
        # 2), each told once.
            steps = [(15.0, 3, notify("Battery low", r"15 % left \(\d:\d\d\)")),
                     (4.0, 4, notify("Battery critical", r"4 % left \(0:\d\d\)")),
                     (1.5, 5, notify("Battery critical", r"2 % left \(0:0\d\)"))]
            expected = []
            for percentage, level, notice in steps:
                s.world.set_battery(first, percentage=percentage)
                s.world.set_battery(second, percentage=percentage)
                self.daemon_says(s, "WarningLevel", "uint32 %d" % level)
                expected.append(notice)
                wait_for(lambda: len(s.notices()) >= len(expected), timeout=5, what="the notices")
            notices = s.notices()
            self.assertEqual(len(notices), len(expected), notices)
            for notice, pattern in zip(notices, expected):
                self.assertRegex(notice, pattern)

            s.world.remove_battery(second)
            self.daemon_says(s, "EnergyFull", "40.0")
            self.assertNotIn("Battery 2", self.tooltip(s))
            self.assertTrue(s.plim_alive())


    def test_the_history_window_shows_what_the_daemon_recorded(self):
        battery = SysfsBattery(percentage=60.0, rate=7.0)
        daemon = UPowerDaemon(batteries=[battery], history={"BAT0": recorded_history(int(time.time()))})
        with self.daemon_session(daemon) as s:
            s.menu_command("Battery History")
            window = s.wait_window("^Battery History$")
            s.wait_stable(window)
            # Drawn once the daemon has answered: the charge line, the power
            # area and the hour on the charger.
            counts = wait_for(lambda: (lambda c: c if all(c.values()) else None)(
                colour_counts(s.grab(window), (CHARGE_LINE, POWER, CHARGING))),
                timeout=5, what="the picture")
            self.assertGreater(counts[POWER], counts[CHARGE_LINE])
            # A week: the same six hours, narrower.
            s.click_window(window, 222, 17)  # "7 days"
            wait_for(lambda: colour_counts(s.grab(window), (POWER,))[POWER] < counts[POWER] / 4,
                     timeout=5, what="the week")
            if os.environ.get("PLIM_E2E_ARTIFACTS"):
                s.screenshot(os.path.join(os.environ["PLIM_E2E_ARTIFACTS"], "history.png"))
            s.activate(window)
            s.key("Escape")
            s.gone("^Battery History$")
            self.assertTrue(s.plim_alive())


class ChargeLimit(harness.PlimTest):
    """UPower 1.90's charge limit, through the daemon's own sysfs writes and
    its polkit check (dbusmock's polkitd): the item, held at the limit, the
    time to the limit, and a refusal. Skipped where the daemon has none
    (Debian 12's 0.99)."""

    LIMIT_ACTION = "org.freedesktop.UPower.enable-charging-limit"
    BATTERY = "/org/freedesktop/UPower/devices/battery_BAT0"

    def property(self, s, name):
        return s.gdbus(harness.UPOWER, self.BATTERY, "org.freedesktop.DBus.Properties.Get", DEVICE, name,
                       check=False)

    def tooltip(self, s):
        s.hover(20, 20)
        text = s.wait_tooltip()[1]
        s.leave()
        return text

    def test_turned_on_held_and_refused(self):
        battery = SysfsBattery(percentage=60.0, rate=20.0, status="Charging", charge_limit="75,80")
        daemon = UPowerDaemon(ac_online=True, batteries=[battery])
        world = Options(system_bus=SystemBus.real_upower(daemon, polkit=True))
        with self.session(world=world) as s:
            if "<true>" not in self.property(s, "ChargeThresholdSupported"):
                self.skipTest("this UPower has no charge limit")
            s.world.polkit_allow([self.LIMIT_ACTION])
            wait_for(lambda: s.window_name(s.window) == "Charging", timeout=5, what="Charging")

            # The battery's health shows once plim has read the battery, and
            # with it the limit. Asked through the menu, the daemon writes the
            # kernel's files.
            wait_for(lambda: "Health" in self.tooltip(s), timeout=5, what="the battery read")
            s.menu_command("Charge Limit")
            wait_for(lambda: "<true>" in self.property(s, "ChargeThresholdEnabled"), timeout=5,
                     what="ChargeThresholdEnabled")
            self.assertEqual(s.world.sysfs_attribute(battery, "charge_control_start_threshold"), "75")
            self.assertEqual(s.world.sysfs_attribute(battery, "charge_control_end_threshold"), "80")

            # Charging toward it: the time to 80 %, not to full.
            s.world.set_battery(battery, status="Charging", percentage=61.0)
            wait_for(lambda: "Time to 80 % " in self.tooltip(s), timeout=8, what="the time to the limit")
            self.assertNotIn("Time to full", self.tooltip(s))

            # At the limit the kernel says "Not charging": held, no fault.
            s.world.set_battery(battery, status="Not charging", percentage=80.0, rate=0.0)
            wait_for(lambda: "<uint32 5>" in self.property(s, "State"), timeout=5, what="pending charge")
            text = wait_for(lambda: (lambda t: t if t.startswith("Plugged in, held at 80 %") else None)(
                self.tooltip(s)), timeout=5, what="held at 80 %")
            self.assertNotIn("Not charging", text)
            self.assertEqual(s.window_name(s.window), "Charging")

            # Refused by polkit: an error box, and the limit stays on.
            s.world.polkit_allow([])
            s.menu_command("Charge Limit")
            box = wait_for(lambda: [w for w in s.search(".") if w != s.window and (
                harness.TIME_TITLE.match(s.window_name(w) or "")
                or s.window_name(w) == "Plim ! (Battery Status)")], timeout=5, what="the error box")[0]
            self.assertTrue(harness.holds_for(s.plim_alive), "plim must keep running")
            s.activate(box)
            s.key("Return")
            self.assertIn("<true>", self.property(s, "ChargeThresholdEnabled"))
            self.assertEqual(s.world.sysfs_attribute(battery, "charge_control_end_threshold"), "80")


if __name__ == "__main__":
    harness.main()

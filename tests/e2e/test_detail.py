#!/usr/bin/python3
"""The detail tooltip over the status window: its text in each state of the
battery, that it is drawn where the pointer is, that a click closes it and
still opens the menu, and the key that switches it off.

The tooltip's window carries its text as its name (_NET_WM_NAME), which is
what these tests read; a screenshot shows that the text is drawn too.
"""

import os
import re
import subprocess
import tempfile
import time

import harness
from harness import Battery, Program
from harness import wait_for

UPOWER = harness.UPOWER
UPOWER_DEVICE = harness.UPOWER_DEVICE


def histogram(path, x, y, w, h):
    """{(r, g, b): count} of a region of a PNG."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                          "-format", "%c", "histogram:info:-"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    colours = {}
    for m in re.finditer(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
        colours[tuple(int(v) for v in m.group(2, 3, 4))] = int(m.group(1))
    return colours


class Tooltip(harness.PlimTest):

    def test_discharging(self):
        with self.session() as s:
            # The health comes from a battery's full and design energy.
            battery = s.add_battery("plim_bat0", 80.0, 7200)
            s.set_device("EnergyFull", "<87.5>", battery)
            s.add_device_property("EnergyFullDesign", "<100.0>", battery)
            s.hover(20, 20)
            pointer = s.xwininfo(s.window)
            t0 = time.monotonic()
            (wid, x, y, w, h), text = s.wait_tooltip()
            self.assertGreaterEqual(time.monotonic() - t0, 0.8, "FLTK's delay of a second")
            self.assertEqual(text, "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %")
            # Below the pointer, on the screen.
            self.assertGreaterEqual(y, pointer["y"] + 20 + 13)
            self.assertLessEqual(x + w, 1024)
            self.assertLessEqual(y + h, 768)

            # Drawn: a pale background with dark text on it.
            with tempfile.TemporaryDirectory() as d:
                shot = s.screenshot(os.path.join(d, "tip.png"))
                colours = histogram(shot, x, y, w, h)
            background, count = max(colours.items(), key=lambda c: c[1])
            self.assertTrue(all(v >= 180 for v in background), "background %s" % (background,))
            dark = sum(n for c, n in colours.items() if max(c) < 80)
            self.assertGreater(dark, w * h // 50, "text pixels")

            # A right click closes it and opens the menu, as before.
            s.xdotool("click", 3)
            s.wait_popups(1)
            self.assertEqual(s.tooltips(), [])
            s.key("Escape")
            s.wait_no_popups()
            # It stays closed while the pointer stays, past the tooltip's delay.
            self.assertTrue(harness.holds_for(lambda: s.tooltips() == [], 1.5), "the tooltip opened again")

            # Coming back, it opens again; a double click closes it and opens the menu.
            s.hover(20, 20)
            s.wait_tooltip()
            s.xdotool("click", "--repeat", 2, "--delay", 60, 1)
            s.wait_popups(1)
            self.assertEqual(s.tooltips(), [])
            s.key("Escape")
            s.wait_no_popups()

            # Leaving closes it too.
            s.hover(20, 20)
            s.wait_tooltip()
            s.leave()
            wait_for(lambda: not s.tooltips(), timeout=2, what="the tooltip to close")

    def test_an_open_tooltip_follows_the_detail(self):
        # UPower's own time left, so that its new figure shows at once.
        with self.session(program=Program(ini="[Display]\nSmoothTime=0\n")) as s:
            s.hover()
            (wid, _, _, _, _), text = s.wait_tooltip()
            self.assertEqual(text, "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W")
            # A new estimate alone (no power broadcast), then plugging in.
            s.set_device("TimeToEmpty", "<int64 5400>")
            wait_for(lambda: s.window_text(wid) == "Discharging: 80.0 %\nTime left 1:30\nPower 10.0 W",
                     timeout=3, what="the new time left in the open tooltip")
            s.set_device("EnergyRate", "<20.0>")
            s.set_on_battery(False)
            wait_for(lambda: s.window_text(wid) == "Charging: 80.0 %\nPower 20.0 W", timeout=3,
                     what="charging in the open tooltip")
            # Full: UPower keeps the last rate, which is no power of a full battery.
            s.set_device("State", "<uint32 4>")
            wait_for(lambda: s.window_text(wid) == "Fully charged: 80.0 %", timeout=3,
                     what="fully charged in the open tooltip")
            self.assertEqual([t[0] for t in s.tooltips()], [wid], "the same tooltip, still open")

    def test_charging(self):
        battery = Battery(on_battery=False, percentage=42.5, time_to_full=4530, energy_rate=25.3)
        with self.session(battery=battery) as s:
            s.hover()
            _, text = s.wait_tooltip()
            self.assertEqual(text, "Charging: 42.5 %\nTime to full 1:15\nPower 25.3 W")

    def test_two_batteries(self):
        with self.session(battery=Battery(percentage=50.3)) as s:
            s.add_battery("plim_bat0", 60.0, 3600)
            s.add_battery("plim_bat1", 40.5, 1800, charging=True)
            s.hover()
            _, text = s.wait_tooltip()
            self.assertEqual(text, "Discharging: 50.3 %\nTime left 2:00\nPower 10.0 W\n"
                                   "Battery 1: 60.0 %, discharging\nBattery 2: 40.5 %, charging")

    def test_after_a_resume(self):
        with self.session() as s:
            s.emit_sleep(True)
            s.emit_sleep(False)
            # UPower reads the battery again once the machine is up.
            before = s.pixels(s.window)
            s.set_device("Percentage", "<76.0>")
            wait_for(lambda: s.pixels(s.window) != before, timeout=3, what="the new charge on the window")
            s.hover()
            _, text = s.wait_tooltip()
            self.assertEqual(text, "Discharging: 76.0 %\nTime left 2:00\nPower 10.0 W\n"
                                   "Asleep 0 min: \u22124 %")

    def test_switched_off(self):
        with self.session(program=Program(ini="[Display]\nTooltip=0\n")) as s:
            s.hover()
            # Past the tooltip's delay of a second.
            self.assertTrue(harness.holds_for(lambda: s.tooltips() == [], 2), "a tooltip opened")
            s.open_menu()
            s.key("Escape")
            s.wait_no_popups()


# A week of discharging at 10 W as UPower's GetHistory gives it: (time,
# value, state), the first still the charger's rate; no charge history.
HISTORY_METHOD = (
    "ret = [(1767225600 + 30 * i, 45.0 if i == 0 else 10.0, 2) for i in range(40)] "
    "if args[0] == 'rate' else []")


class TimeLeftPrior(harness.PlimTest):
    """The usual power from UPower's rate history: asked at each unplug, and
    shown while the unplugged battery has no rate of its own yet."""

    def history_calls(self, s, battery):
        out = s.gdbus(UPOWER, battery, "org.freedesktop.DBus.Mock.GetMethodCalls", "GetHistory")
        return re.findall(r"\[<'(\w+)'>, <uint32 (\d+)>, <uint32 \d+>\]", out)

    def start_with_history(self, s):
        battery = s.add_battery("plim_bat0", 80.0, 0, charging=True)
        s.gdbus(UPOWER, battery, "org.freedesktop.DBus.Mock.AddMethod",
                UPOWER_DEVICE, "GetHistory", "suu", "a(udu)", HISTORY_METHOD)
        s.start()
        return battery

    def time_left(self, s, wid):
        m = re.search(r"Time left (\d+):(\d+)", s.window_text(wid) or "")
        return int(m.group(1)) * 60 + int(m.group(2)) if m else None

    def test_asked_once_an_unplug_and_shown(self):
        # On mains with 40 Wh and the charger's 45 W.
        battery_state = Battery(on_battery=False, energy_rate=45.0)
        with self.session(program=Program(start=False), battery=battery_state) as s:
            battery = self.start_with_history(s)
            s.hover()
            (wid, _, _, _, _), _ = s.wait_tooltip()
            self.assertEqual(self.history_calls(s, battery), [], "not asked on mains")

            # Unplugged: the charger's rate is no measurement, the usual 10 W is.
            s.set_on_battery(True)
            wait_for(lambda: self.time_left(s, wid) == 4 * 60, timeout=3, what="40 Wh at the usual 10 W")
            self.assertEqual(self.history_calls(s, battery), [("rate", str(7 * 24 * 3600))])

            # A burst as the first reading of the discharge hardly moves it.
            s.set_device("EnergyRate", "<40.0>")
            wait_for(lambda: "Power 40.0 W" in (s.window_text(wid) or ""), timeout=3, what="the burst")
            self.assertTrue(harness.holds_for(lambda: self.time_left(s, wid) >= 0.9 * 4 * 60, 3),
                            s.window_text(wid))
            self.assertEqual(len(self.history_calls(s, battery)), 1, "once a discharge")

            # On mains and unplugged again: asked again.
            s.set_on_battery(False)
            wait_for(lambda: (s.window_text(wid) or "").startswith("Charging"), timeout=3, what="charging")
            s.set_on_battery(True)
            wait_for(lambda: len(self.history_calls(s, battery)) == 2, timeout=3, what="the second request")

    def test_switched_off(self):
        with self.session(program=Program(ini="[Display]\nTimeLeftPrior=0\n", start=False),
                          battery=Battery(on_battery=False, energy_rate=45.0)) as s:
            battery = self.start_with_history(s)
            s.hover()
            (wid, _, _, _, _), _ = s.wait_tooltip()
            s.set_on_battery(True)
            wait_for(lambda: (s.window_text(wid) or "").startswith("Discharging"), timeout=3, what="discharging")
            # The charger's rate is no measurement, and nothing else is known.
            self.assertTrue(harness.holds_for(lambda: "Time left" not in (s.window_text(wid) or ""), 2),
                            s.window_text(wid))
            self.assertEqual(self.history_calls(s, battery), [])


if __name__ == "__main__":
    harness.main()

#!/usr/bin/python3
"""The battery history window against UPower's mock: what it asks of UPower
while it is open. It asks for the whole span when it opens and when the span
changes, then once a minute only for what came since; power changes ask
nothing."""

import re

import harness
from harness import Program, fake_clock_env, holds_for, wait_for

HISTORY = "^Battery History$"
WHOLE = [("charge", 8 * 3600), ("rate", 8 * 3600)]
# The time left's own ask of the rate history, once an unplug, is not the
# window's: it is switched off here (e2e_detail.TimeLeftPrior tests it).
ONLY_THE_WINDOW = "[Display]\nTimeLeftPrior=0\n"
# What GetHistory answers: the charge and the power of the last hour.
HISTORY_CODE = (
    "now = int(time.time()); "
    "ret = [(now - 3600 + 60 * i, 8.0 + i % 3, 2) for i in range(60)] if args[0] == 'rate' "
    "else [(now - 3600 + 60 * i, 90.0 - i / 4.0, 2) for i in range(60)]")


def history_calls(s, battery):
    """The GetHistory calls the battery saw, as (kind, span) in order."""
    out = s.gdbus(harness.UPOWER, battery, "org.freedesktop.DBus.Mock.GetMethodCalls", "GetHistory")
    calls = re.findall(r"\[<'(\w+)'>, <(?:uint32 )?(\d+)>, <(?:uint32 )?\d+>\]", out)
    return [(kind, int(span)) for kind, span in calls]


class HistoryWindow(harness.PlimTest):

    def open(self, s):
        """Adds a battery with a history, opens the window and waits for its
        first ask: the whole span. The battery's path."""
        battery = s.add_battery("plim_bat0", 80.0, 7200)
        s.gdbus(harness.UPOWER, battery, "org.freedesktop.DBus.Mock.AddMethod",
                harness.UPOWER_DEVICE, "GetHistory", "suu", "a(udu)", HISTORY_CODE)
        s.menu_command("Battery History")
        s.wait_stable(s.wait_window(HISTORY))
        wait_for(lambda: sorted(history_calls(s, battery)) == WHOLE, timeout=5,
                 what="the whole history asked once (%s)" % history_calls(s, battery))
        return battery

    def test_asks_whole_for_each_span_and_nothing_for_power_changes(self):
        with self.session(program=Program(ini=ONLY_THE_WINDOW)) as s:
            battery = self.open(s)
            window = s.wait_window(HISTORY)

            # Power changes, each shown, ask nothing more.
            for on_battery, caption in ((False, "Charging"), (True, "Battery")) * 5:
                s.set_on_battery(on_battery)
                wait_for(lambda: s.window_name(s.window) == caption, timeout=3, what=caption)
            for percentage in range(70, 60, -1):
                s.set_device("Percentage", "<%.1f>" % percentage)
            self.assertTrue(holds_for(lambda: len(history_calls(s, battery)) == 2),
                            "asked again: %s" % history_calls(s, battery))

            # A day: its whole span, once.
            s.click_window(window, 140, 17)  # "24 hours"
            day = WHOLE + [("charge", 24 * 3600), ("rate", 24 * 3600)]
            wait_for(lambda: sorted(history_calls(s, battery)) == sorted(day), timeout=5,
                     what="the day asked once (%s)" % history_calls(s, battery))
            s.activate(window)
            s.key("Escape")
            s.gone(HISTORY)
            self.assertTrue(s.plim_alive())

    def test_the_next_minute_asks_only_for_what_came_since(self):
        # Opened a few seconds before the minute turns.
        program = Program(env=fake_clock_env("2026-12-15 09:59:53"), ini=ONLY_THE_WINDOW)
        with self.session(program=program) as s:
            battery = self.open(s)
            wait_for(lambda: len(history_calls(s, battery)) == 4, timeout=15,
                     what="the next minute's ask (%s)" % history_calls(s, battery))
            later = history_calls(s, battery)[2:]
            self.assertEqual(sorted(kind for kind, _ in later), ["charge", "rate"])
            self.assertTrue(all(span < 60 for _, span in later), "asked for more than the last seconds: %s" % later)
            self.assertTrue(s.plim_alive())


if __name__ == "__main__":
    harness.main()

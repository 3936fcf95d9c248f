#!/usr/bin/python3
"""The low-battery notice, as the desktop's notification server receives it
(dbusmock's notification_daemon on a private session bus)."""


import harness
from harness import Options, Program, SessionBus
from harness import wait_for

UPOWER_DEVICE = harness.UPOWER_DEVICE


def notify(replaces, summary, body, urgency):
    return 'Notify "plim" %d "plim" "%s" "%s" [] {"urgency": %d} -1' % (replaces, summary, body, urgency)


class LowBatteryNotice(harness.PlimTest):

    def session_with_server(self, program=None):
        return self.session(program=program,
                            world=Options(session_bus=SessionBus({"notification_daemon": {}})))

    def run_down(self, s):
        """Discharging to 9 %, fourteen minutes left, with no warning yet."""
        s.gdbus(harness.UPOWER, harness.DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                UPOWER_DEVICE, "{'Percentage': <9.0>, 'TimeToEmpty': <int64 840>}")

    def level(self, s, level):
        s.set_device("WarningLevel", "<uint32 %d>" % level)

    def assertNotices(self, s, expected, settle=0.5):
        try:
            wait_for(lambda: len(s.notices()) >= len(expected), timeout=3, what="%d notices" % len(expected))
        except harness.HarnessError:
            pass
        harness.holds_for(lambda: len(s.notices()) <= len(expected), settle)  # and no more than those
        self.assertEqual(s.notices(), expected)

    def test_once_a_level_closed_on_plugging_in(self):
        with self.session_with_server() as s:
            self.run_down(s)
            self.assertNotices(s, [])
            low = notify(0, "Battery low", "9 % left (0:14)", 1)
            self.level(s, 3)
            self.assertNotices(s, [low])
            # The same level again, after falling back: no second notice.
            self.level(s, 1)
            self.level(s, 3)
            self.assertNotices(s, [low])
            # Critical takes the low notice's place.
            critical = notify(1, "Battery critical", "9 % left (0:14)", 2)
            self.level(s, 4)
            self.assertNotices(s, [low, critical])
            # Plugging in closes it...
            self.level(s, 1)
            s.set_on_battery(False)
            self.assertNotices(s, [low, critical, "CloseNotification 1"])
            # ...and the next discharge warns again.
            s.set_on_battery(True)
            self.level(s, 3)
            self.assertNotices(s, [low, critical, "CloseNotification 1",
                                   notify(0, "Battery low", "9 % left (0:14)", 1)])

    def test_switched_off(self):
        with self.session_with_server(program=Program(ini="[Notify]\nLowBattery=0\n")) as s:
            self.run_down(s)
            for level in (3, 4, 5):
                self.level(s, level)
            s.set_on_battery(False)
            self.assertNotices(s, [], settle=1.0)
            self.assertEqual(s.window_name(s.window), "Charging")

    def test_without_a_session_bus(self):
        # The world's session bus address names a socket nobody listens on.
        with self.session() as s:
            self.run_down(s)
            self.level(s, 3)
            s.set_on_battery(False)
            wait_for(lambda: s.window_name(s.window) == "Charging", timeout=3, what="Charging")
            self.assertTrue(s.plim_alive())
            self.assertEqual(s.plim_output(), "", "nothing reported")


if __name__ == "__main__":
    harness.main()
